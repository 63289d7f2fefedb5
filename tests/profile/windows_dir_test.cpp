// Which folder stands in for the Windows directory, and how bare names are
// found in it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/kernel.h"
#include "platform/windows_dir.h"
#include "test_support.h"

namespace {

using platform::profile::EnsureWindowsDirectory;
using platform::profile::PathInWindowsDirectory;
using platform::profile::WindowsDirectoryPath;

// Sets or clears an environment variable for one test and restores it after.
class EnvVar {
 public:
  // A null value unsets the variable, while "" sets it to an empty string; the
  // EmptyQuilletHomeIgnored case needs that difference.
  EnvVar(const char* name, const char* value) : name_(name) {
    // Copied before the change, because setenv may invalidate the pointer that getenv returned.
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  ~EnvVar() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive this object. The tests pass string
  // literals.
  const char* name_;
  // No value means the variable was not set at all, so the destructor unsets it instead of leaving
  // it empty.
  std::optional<std::string> old_;
};

struct DirCase {
  const char* name;
  const char* quillet_home;
  const char* xdg_config_home;
  const char* home;
  std::string expected;
};

void PrintTo(const DirCase& c, std::ostream* os) { *os << c.name; }

class WindowsDirectory : public testing::TestWithParam<DirCase> {};

TEST_P(WindowsDirectory, FollowsEnvironment) {
  const DirCase& c = GetParam();
  // All three variables are pinned, the null ones too, so nothing from the environment of whoever
  // runs the tests can decide a case.
  EnvVar quillet("QUILLET_HOME", c.quillet_home);
  EnvVar xdg("XDG_CONFIG_HOME", c.xdg_config_home);
  EnvVar home("HOME", c.home);
  EXPECT_EQ(WindowsDirectoryPath(), c.expected);
}

// QUILLET_HOME is taken as the folder itself, less a trailing slash: "/q/" gives "/q". The other
// two are only bases: "/x" gives "/x/quillet" and "/h/" gives "/h/.config/quillet".
INSTANTIATE_TEST_SUITE_P(Store, WindowsDirectory,
                         testing::Values(DirCase{"QuilletHomeFirst", "/q/", "/x", "/h", "/q"},
                                         DirCase{"ThenXdgConfigHome", nullptr, "/x", "/h", "/x/quillet"},
                                         DirCase{"EmptyQuilletHomeIgnored", "", "/x", "/h", "/x/quillet"},
                                         DirCase{"RelativeXdgIgnored", nullptr, "rel", "/h", "/h/.config/quillet"},
                                         DirCase{"ThenHome", nullptr, nullptr, "/h/", "/h/.config/quillet"}),
                         [](const testing::TestParamInfo<DirCase>& info) { return std::string(info.param.name); });

TEST(WindowsDirectoryFiles, CreatedPrivateAndNamesMatchedWithoutCase) {
  profile_test::ScratchDir dir;
  std::string home = dir.File("a/b/windows");
  EnvVar quillet("QUILLET_HOME", home.c_str());
  ASSERT_TRUE(EnsureWindowsDirectory().ok());
  struct stat info {};
  ASSERT_EQ(::stat(home.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(EnsureWindowsDirectory().ok()) << "a second call finds it made";

  // This lookup has to come before win.ini is written, since afterwards the same name resolves to
  // the lower-case file.
  EXPECT_EQ(PathInWindowsDirectory("Win.ini"), home + "/Win.ini") << "nothing there yet: the name as given";
  profile_test::WriteFile(home + "/win.ini", "");
  EXPECT_EQ(PathInWindowsDirectory("Win.ini"), home + "/win.ini");
  EXPECT_EQ(PathInWindowsDirectory("win.ini"), home + "/win.ini");
}

TEST(WindowsDirectoryFiles, FileInTheWayIsAnError) {
  profile_test::ScratchDir dir;
  // A plain file sits where the folder should be, so the path exists but still cannot serve.
  // Success must not be reported just because something is there.
  profile_test::WriteFile(dir.File("file"), "");
  EnvVar quillet("QUILLET_HOME", dir.File("file").c_str());
  platform::Result<> status = EnsureWindowsDirectory();
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "cannot create " + dir.File("file") + ": Not a directory");
}

// The program makes the folder through the same code as the tool, and says
// why it could not rather than failing later on the file.
TEST(WindowsDirectoryFiles, ProgramWriteSaysWhyTheFolderCannotBeMade) {
  profile_test::ScratchDir dir;
  profile_test::WriteFile(dir.File("file"), "");
  platform::Backend backend;
  backend.name = "test";
  // The parent is a plain file, so making the folder fails with ENOTDIR. The expected error names
  // the folder, not quillet.ini inside it.
  backend.places.windows_directory = dir.File("file") + "/windows";
  // Held in a named variable so that it lives until the test ends, past the write below.
  platform::BackendInstall installed = platform::InstallBackend(std::move(backend));
  platform::Result<> written = platform::WritePrivateProfileStringChecked("ok", "Sound", "x.wav", "quillet.ini");
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(written.error(), "cannot create " + dir.File("file") + "/windows: Not a directory");
}

}  // namespace
