// How a path from the settings finds a Linux file: letter case ignored for
// every letter, and "~/" as the home folder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "platform/paths.h"
#include "test_support.h"

namespace {

// Resolves paths against real files and checks which one, if any, is found. Before each case the
// fixture writes a small tree of mixed-case names into a scratch folder and points HOME at it, so
// that "~/" leads into the same tree. The test puts the scratch folder's path into the given
// string, resolves it and compares the result with the file's true spelling on disk. HOME is
// shared by the whole process, so it is put back after each case.
struct ResolveCase {
  const char* name;
  const char* given;     // "$D" stands for the scratch folder
  const char* expected;  // relative to the scratch folder; "" for nothing found
};

class ResolveTest : public ::testing::TestWithParam<ResolveCase> {
 protected:
  void SetUp() override {
    // The last name holds the bytes FF FE, which never occur in valid UTF-8, so it cannot be
    // compared as letters.
    for (const char* file : {"Ölfeld/Glöckchen.wav", "Звуки/Дзинь.wav", "plain/Tada.WAV", "bytes/\xff\xfe.wav"}) {
      std::filesystem::create_directories(std::filesystem::path(dir_.File(file)).parent_path());
      profile_test::WriteFile(dir_.File(file), "RIFF");
    }
    // The old value is copied into a string before setenv, which may invalidate the pointer getenv
    // returned.
    const char* home = std::getenv("HOME");
    if (home != nullptr) old_home_ = home;
    ::setenv("HOME", dir_.path().c_str(), 1);
  }
  // A HOME that was not set at the start is unset again rather than left as an empty string.
  void TearDown() override { old_home_ ? ::setenv("HOME", old_home_->c_str(), 1) : ::unsetenv("HOME"); }

  profile_test::ScratchDir dir_;
  std::optional<std::string> old_home_;
};

TEST_P(ResolveTest, FindsTheFileTheUserMeant) {
  const ResolveCase& c = GetParam();
  std::string given = c.given;
  // Replaces the two characters of the marker; the "~" cases that begin with the home folder have
  // no marker and go through unchanged.
  if (auto at = given.find("$D"); at != std::string::npos) given.replace(at, 2, dir_.path());
  auto found = platform::paths::Resolve(given);
  if (std::string(c.expected).empty()) {
    EXPECT_FALSE(found) << c.name << ": " << found.value_or("");
  } else {
    // The fallback text makes a miss fail with a readable message instead of dereferencing an
    // empty optional.
    EXPECT_EQ(found.value_or("(nothing)"), dir_.File(c.expected)) << c.name;
  }
}

// O does not match Ö, so folding ignores case but not accents. The bytes DF and FF differ only in
// bit 20 hex, the one that separates ASCII cases; a fold done byte by byte would wrongly match
// them.
INSTANTIATE_TEST_SUITE_P(
    Paths, ResolveTest,
    ::testing::Values(
        ResolveCase{"ascii letters in any case", "$D\\PLAIN\\tada.wav", "plain/Tada.WAV"},
        ResolveCase{"letters beyond A to Z in any case", "$D/ÖLFELD/GLÖCKCHEN.WAV", "Ölfeld/Glöckchen.wav"},
        ResolveCase{"lower-case form of an upper-case name", "$D/ölfeld/glöckchen.wav", "Ölfeld/Glöckchen.wav"},
        ResolveCase{"cyrillic", "$D/звуки/ДЗИНЬ.wav", "Звуки/Дзинь.wav"},
        ResolveCase{"a different letter is no match", "$D/Olfeld/Glöckchen.wav", ""},
        ResolveCase{"bytes that are not UTF-8 match exactly", "$D/BYTES/\xff\xfe.WAV", "bytes/\xff\xfe.wav"},
        ResolveCase{"bytes that are not UTF-8 are not folded", "$D/bytes/\xdf\xfe.wav", ""},
        ResolveCase{"~/ is the home folder", "~/plain/tada.wav", "plain/Tada.WAV"},
        ResolveCase{"~\\ is the home folder too", "~\\Ölfeld\\glöckchen.wav", "Ölfeld/Glöckchen.wav"},
        ResolveCase{"~ inside a path is a letter", "$D/~/plain/tada.wav", ""}));

}  // namespace
