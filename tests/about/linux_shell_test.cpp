// ShellExecute's help viewer on Linux, started for real: a stand-in viewer on
// PATH records the arguments and the circumstances it was started in.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/shell/linux_shell.h"
#include "platform/linux/shell/own_environment.h"
#include "platform/paths.h"
#include "temp_dir.h"

namespace {

using platform::linux_desktop::LinuxShell;

// The stand-in viewer writes its arguments (one a line), then its pid, its
// session, what its standard input is and whether descriptor 77 reached it.
constexpr char kStubViewer[] = R"SH(#!/bin/sh
PATH=/usr/bin:/bin
out="$QL_RECORD"
{
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  printf 'pid=%s\n' "$$"
  printf 'sid=%s\n' "$(cut -d' ' -f6 /proc/$$/stat)"
  printf 'stdin=%s\n' "$(readlink /proc/$$/fd/0)"
  if [ -e /proc/$$/fd/77 ]; then echo leaked=yes; else echo leaked=no; fi
  printf 'cwd=%s\n' "$(pwd)"
  printf 'no_glib=%s\n' "${QT_NO_GLIB-unset}"
  printf 'a11y_on=%s\n' "${QT_LINUX_ACCESSIBILITY_ALWAYS_ON-unset}"
} > "$out.tmp"
mv "$out.tmp" "$out"
)SH";

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

class LinuxShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_path_ = std::getenv("PATH") ? std::getenv("PATH") : "";
    saved_runtime_ = std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "";
    bin_ = dir_.Join("bin");
    std::filesystem::create_directories(bin_);
    runtime_ = dir_.Join("runtime");
    std::filesystem::create_directories(runtime_);
    ::chmod(runtime_.c_str(), 0700);
    record_ = dir_.Join("record");
    ::setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
    ::setenv("PATH", bin_.c_str(), 1);
    ::setenv("QL_RECORD", record_.c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    if (saved_runtime_.empty())
      ::unsetenv("XDG_RUNTIME_DIR");
    else
      ::setenv("XDG_RUNTIME_DIR", saved_runtime_.c_str(), 1);
    ::unsetenv("QL_RECORD");
  }

  void InstallViewer(const std::string& name) {
    const std::string path = dir_.Write("bin/" + name, kStubViewer);
    ::chmod(path.c_str(), 0755);
  }

  // Waits for the stand-in viewer's record; a start that never comes fails
  // after a generous while rather than hanging the suite.
  std::vector<std::string> WaitForRecord() {
    for (int i = 0; i < 1000 && !std::filesystem::exists(record_); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    auto lines = Lines(ReadAll(record_));
    std::filesystem::remove(record_);
    return lines;
  }

  static std::vector<std::string> Args(const std::vector<std::string>& record) {
    std::vector<std::string> args;
    for (const std::string& line : record)
      if (line.rfind("arg=", 0) == 0) args.push_back(line.substr(4));
    return args;
  }
  static std::string Field(const std::vector<std::string>& record, const std::string& key) {
    for (const std::string& line : record)
      if (line.rfind(key + "=", 0) == 0) return line.substr(key.size() + 1);
    return "(missing " + key + ")";
  }

  // Children of this process that have ended but were not collected.
  static int Zombies() {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string name = entry.path().filename();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      std::string stat = ReadAll(entry.path().string() + "/stat");
      const std::size_t close = stat.rfind(')');
      if (close == std::string::npos) continue;
      std::istringstream rest(stat.substr(close + 2));
      std::string state;
      long ppid = 0;
      rest >> state >> ppid;
      if (ppid == ::getpid() && state == "Z") ++count;
    }
    return count;
  }

  testing_support::TempDir dir_;
  std::string bin_, runtime_, record_, saved_path_, saved_runtime_;
};

TEST_F(LinuxShellTest, OpensTheHelpDocumentWithNoShellBetween) {
  InstallViewer("xdg-open");
  struct Case {
    std::string folder;
    std::string file;
  } cases[] = {
      {"plain", "quillet5.hlp"},
      {"with spaces/and more", "quillet5.hlp"},
      {"quotes 'single' \"double\"", "quillet5.hlp"},
      {"$(touch pwned) `touch pwned2`; touch pwned3 &", "it's \"odd\" $(id);.hlp"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder + "/" + c.file);
    const std::string text = "<html><body>help for " + c.folder + "</body></html>\n";
    const std::string document = dir_.Write("prog/" + c.folder + "/" + c.file, text);
    const std::string parameters = platform::paths::ToWindows(document);

    EXPECT_GT(LinuxShell().Execute(0, "open", "winhelp.exe", parameters, "", 1), 32);
    const auto record = WaitForRecord();
    const auto args = Args(record);
    ASSERT_EQ(args.size(), 1u);
    std::string stem = c.file.substr(0, c.file.rfind('.'));
    EXPECT_EQ(args[0], runtime_ + "/quillet/help/" + stem + ".html");
    EXPECT_EQ(ReadAll(args[0]), text);
    EXPECT_EQ(Field(record, "stdin"), "/dev/null");
    EXPECT_EQ(Field(record, "sid"), Field(record, "pid")) << "the viewer leads a session of its own";
  }
  for (const char* planted : {"pwned", "pwned2", "pwned3"}) {
    EXPECT_FALSE(std::filesystem::exists(planted));
    EXPECT_FALSE(std::filesystem::exists(dir_.Join(planted)));
  }
}

TEST_F(LinuxShellTest, DoesNotWaitAndLeavesNoZombie) {
  InstallViewer("xdg-open");
  const std::string document = dir_.Write("prog/quillet5.hlp", "<p>help</p>");
  const int leak = ::open("/dev/null", O_RDONLY);  // inheritable on purpose
  ASSERT_GE(::dup2(leak, 77), 0);
  ::close(leak);
  EXPECT_GT(LinuxShell().Execute(0, "open", "winhelp.exe", platform::paths::ToWindows(document), "", 1), 32);
  const auto record = WaitForRecord();
  ::close(77);
  EXPECT_EQ(Field(record, "leaked"), "no");
  // The viewer has ended; its end is collected without anyone waiting for it.
  int zombies = Zombies();
  for (int i = 0; i < 500 && zombies > 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    zombies = Zombies();
  }
  EXPECT_EQ(zombies, 0);
}

TEST_F(LinuxShellTest, FindsTheDocumentWithoutRegardToCaseAndQuotes) {
  InstallViewer("x-www-browser");  // the first viewer of the list is missing
  const std::string document = dir_.Write("Prog Files/Quillet5.HLP", "<p>help</p>");
  std::string parameters = platform::paths::ToWindows(dir_.path()) + "\\PROG FILES\\quillet5.hlp";
  EXPECT_GT(LinuxShell().Execute(0, "open", "WINHELP.EXE", parameters, "", 1), 32);
  auto args = Args(WaitForRecord());
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], runtime_ + "/quillet/help/Quillet5.html");

  EXPECT_GT(LinuxShell().Execute(0, "", "winhelp.exe", "\"" + parameters + "\"", "", 1), 32);
  args = Args(WaitForRecord());
  ASSERT_EQ(args.size(), 1u);
}

// A "\\" in the program folder's name reads as a separator in Windows form;
// the document is still the one in the real folder, not one planted in the
// sibling path that the separator would name.
TEST_F(LinuxShellTest, TheProgramsOwnDocumentComesFromItsRealFolder) {
  InstallViewer("xdg-open");
  const std::string real = dir_.Write("opt/a\\b/quillet5.hlp", "<p>the real help</p>");
  dir_.Write("opt/a/b/quillet5.hlp", "<p>planted</p>");
  platform::Backend backend;
  backend.places.program_folder = dir_.Join("opt/a\\b");
  platform::BackendInstall installed = platform::InstallBackend(std::move(backend));
  const std::string parameters = platform::paths::ToWindows(dir_.Join("opt/a\\b")) + "\\quillet5.hlp";
  const int result = LinuxShell().Execute(0, "open", "winhelp.exe", parameters, "", 1);
  installed.Remove();
  EXPECT_GT(result, 32);
  auto args = Args(WaitForRecord());
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(ReadAll(args[0]), "<p>the real help</p>");
}

// The viewer gets the user's environment, not the toolkit settings the
// program made for itself at start.
TEST_F(LinuxShellTest, TheViewerStartsWithoutTheProgramsOwnSettings) {
  InstallViewer("xdg-open");
  ::unsetenv("QT_NO_GLIB");
  ::setenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "users", 1);
  platform::linux_desktop::SetOwnVariable("QT_NO_GLIB", "1", true);
  platform::linux_desktop::SetOwnVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", true);
  const std::string document = dir_.Write("prog/quillet5.hlp", "<p>help</p>");
  const int result = LinuxShell().Execute(0, "open", "winhelp.exe", platform::paths::ToWindows(document), "", 1);
  ::unsetenv("QT_NO_GLIB");
  ::unsetenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON");
  EXPECT_GT(result, 32);
  const auto record = WaitForRecord();
  EXPECT_EQ(Field(record, "no_glib"), "unset");
  EXPECT_EQ(Field(record, "a11y_on"), "users");
  EXPECT_EQ(Args(record).size(), 1u) << "and everything else as it was: PATH, QL_RECORD";
}

TEST_F(LinuxShellTest, AnHtmlDocumentIsShownWhereItIs) {
  InstallViewer("xdg-open");
  const std::string document = dir_.Write("doc/guide.html", "<p>guide</p>");
  EXPECT_GT(LinuxShell().Execute(0, "open", "winhelp.exe", document, "", 1), 32);
  auto args = Args(WaitForRecord());
  ASSERT_EQ(args.size(), 1u);
  EXPECT_EQ(args[0], document);
}

TEST_F(LinuxShellTest, FailuresAreResultsNotStarts) {
  const std::string document = dir_.Write("prog/quillet5.hlp", "<p>help</p>");
  const std::string parameters = platform::paths::ToWindows(document);
  // No viewer on PATH at all: the message names each viewer tried and the
  // help file, so the user can open it another way.
  EXPECT_EQ(LinuxShell().Execute(0, "open", "winhelp.exe", parameters, "", 1), 2);
  const std::string told = LinuxShell({"xdg-open", "firefox", "chromium"}).FailureMessage(2, "winhelp.exe", parameters);
  EXPECT_NE(told.find("xdg-open, firefox and chromium"), std::string::npos) << told;
  EXPECT_NE(told.find(document), std::string::npos) << told;
  const std::string missing = platform::paths::ToWindows(dir_.Join("prog/missing.hlp"));
  EXPECT_NE(LinuxShell().FailureMessage(2, "winhelp.exe", missing).find(dir_.Join("prog/missing.hlp") + " is missing"),
            std::string::npos);
  InstallViewer("xdg-open");
  struct Case {
    const char* operation;
    const char* file;
    std::string parameters;
    int result;
  } cases[] = {
      {"open", "winhelp.exe", platform::paths::ToWindows(dir_.Join("prog/missing.hlp")), 2},
      {"open", "winhelp.exe", platform::paths::ToWindows(dir_.Join("prog")), 2},  // a folder
      {"open", "winhelp.exe", "", 2},
      {"print", "winhelp.exe", parameters, 31},
      {"open", "notepad.exe", parameters, 31},
  };
  for (const Case& c : cases)
    EXPECT_EQ(LinuxShell().Execute(0, c.operation, c.file, c.parameters, "", 1), c.result)
        << c.operation << " " << c.file << " " << c.parameters;
  EXPECT_FALSE(std::filesystem::exists(record_)) << "no viewer may start for a failed request";
}

TEST(LinuxShellPath, FindOnPathSkipsRelativeAndMissingEntries) {
  testing_support::TempDir dir;
  const std::string tool = dir.Write("b/viewer", "#!/bin/sh\n");
  ::chmod(tool.c_str(), 0755);
  dir.Write("a/viewer", "not executable");
  const std::string path = "::.:relative:" + dir.Join("a") + ":" + dir.Join("b");
  EXPECT_EQ(LinuxShell::FindOnPath({"missing", "viewer"}, path), tool);
  EXPECT_EQ(LinuxShell::FindOnPath({"../b/viewer", "/bin/sh"}, path), "");
}

}  // namespace
