// How a process is named as a program: the executable, the script of an
// interpreter, or the Windows path under a compatibility loader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "platform/linux/watch/process_program.h"

namespace platform::linux_desktop {
namespace {

struct Case {
  const char* name;
  ProcessFacts facts;
  std::optional<ProgramPath> expected;
};

using K = ProgramPathKind;

class ProgramOfTest : public ::testing::TestWithParam<Case> {};

TEST_P(ProgramOfTest, NamesTheProgram) { EXPECT_EQ(ProgramOf(GetParam().facts), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Table, ProgramOfTest,
    ::testing::Values(
        Case{"compiled", {"/usr/bin/xterm", {"xterm", "-e", "sh"}, "/root"}, ProgramPath{K::kLinux, "/usr/bin/xterm"}},
        Case{"python_script",
             {"/usr/bin/python3.11", {"python3", "-u", "/opt/tool/app.py", "x"}, "/"},
             ProgramPath{K::kLinux, "/opt/tool/app.py"}},
        Case{"relative_script",
             {"/usr/bin/python3.11", {"python3", "../bin/./app.py"}, "/home/u/src"},
             ProgramPath{K::kLinux, "/home/u/bin/app.py"}},
        Case{"python_option_argument",
             {"/usr/bin/python3.11", {"python3", "-W", "ignore", "run.py"}, "/w"},
             ProgramPath{K::kLinux, "/w/run.py"}},
        Case{"python_module_is_the_interpreter",
             {"/usr/bin/python3.11", {"python3", "-m", "http.server"}, "/"},
             ProgramPath{K::kLinux, "/usr/bin/python3.11"}},
        Case{"shell_command_is_the_shell",
             {"/usr/bin/bash", {"bash", "-c", "echo hi"}, "/"},
             ProgramPath{K::kLinux, "/usr/bin/bash"}},
        Case{"shell_script",
             {"/usr/bin/dash", {"/bin/sh", "/usr/local/bin/start-it"}, "/"},
             ProgramPath{K::kLinux, "/usr/local/bin/start-it"}},
        Case{"windows_loader_first_word",
             {"/usr/lib/wine/wine64-preloader", {"C:\\Games\\Solitaire.exe"}, "/"},
             ProgramPath{K::kWindows, "C:\\Games\\Solitaire.exe"}},
        Case{"windows_loader_argument",
             {"/usr/bin/wine", {"wine", "start", "D:\\APPS\\WRITE.EXE"}, "/"},
             ProgramPath{K::kWindows, "D:\\APPS\\WRITE.EXE"}},
        // A Windows path given to an ordinary program names a document, not the program.
        Case{"windows_path_argument_of_a_linux_program",
             {"/usr/bin/file", {"file", "C:\\x\\setup.exe"}, "/"},
             ProgramPath{K::kLinux, "/usr/bin/file"}},
        Case{"unreadable_exe_uses_full_first_word",
             {"", {"/opt/app/run", "-x"}, ""},
             ProgramPath{K::kLinux, "/opt/app/run"}},
        Case{"unreadable_exe_and_bare_first_word", {"", {"run"}, ""}, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Every program module is named with an upper-case ".EXE", the engine's
// test for a program's window; a Windows loader's lower-case path would make
// the engine ignore the program.
TEST(ModulePathOfTest, EveryProgramEndsInUpperCaseExe) {
  const std::pair<ProgramPath, const char*> cases[] = {
      {{K::kLinux, "/usr/bin/xterm"}, "\\usr\\bin\\xterm.EXE"},
      {{K::kLinux, "/opt/w/tool.exe"}, "\\opt\\w\\tool.EXE"},
      {{K::kLinux, "/opt/w/Tool.Exe"}, "\\opt\\w\\Tool.EXE"},
      {{K::kLinux, "/opt/w.exe/run"}, "\\opt\\w.exe\\run.EXE"},
      {{K::kLinux, "/opt/w/.exe"}, "\\opt\\w\\.EXE"},
      {{K::kWindows, "C:\\windows\\system32\\notepad.exe"}, "C:\\windows\\system32\\notepad.EXE"},
      {{K::kWindows, "C:\\Games\\Sol.eXe"}, "C:\\Games\\Sol.EXE"},
      {{K::kWindows, "D:\\APPS\\WRITE.EXE"}, "D:\\APPS\\WRITE.EXE"},
  };
  for (const auto& [program, expected] : cases) {
    EXPECT_EQ(ModulePathOf(program), expected) << program.path;
    EXPECT_NE(ModulePathOf(program).find("EXE"), std::string::npos);
  }
}

// The facts come from the process's /proc entries: a folder laid out the same
// way stands in for a process.
TEST(ReadProcessFactsTest, ReadsExeCommandLineAndFolder) {
  namespace fs = std::filesystem;
  fs::path root = fs::temp_directory_path() / ("watch-proc-" + std::to_string(getpid()));
  fs::remove_all(root);
  fs::create_directories(root / "4242");
  fs::create_symlink("/usr/bin/python3.11 (deleted)", root / "4242" / "exe");
  fs::create_symlink("/srv/app", root / "4242" / "cwd");
  {
    std::ofstream cmdline(root / "4242" / "cmdline", std::ios::binary);
    cmdline.write("python3\0tool.py\0--flag\0", 23);
  }
  auto facts = ReadProcessFacts(4242, root.string());
  ASSERT_TRUE(facts);
  EXPECT_EQ(facts->exe, "/usr/bin/python3.11");
  EXPECT_EQ(facts->argv, (std::vector<std::string>{"python3", "tool.py", "--flag"}));
  EXPECT_EQ(facts->cwd, "/srv/app");
  EXPECT_EQ(ProgramOfProcess(4242, root.string()), (ProgramPath{K::kLinux, "/srv/app/tool.py"}));
  EXPECT_FALSE(ReadProcessFacts(4243, root.string()));
  EXPECT_FALSE(ReadProcessFacts(0, root.string()));
  fs::remove_all(root);
}

TEST(ReadProcessFactsTest, ThisProcessIsItsOwnExecutable) {
  auto program = ProgramOfProcess(getpid());
  ASSERT_TRUE(program);
  EXPECT_EQ(program->path, std::filesystem::read_symlink("/proc/self/exe").string());
}

// A /proc entry that cannot be read to its end is read as far as it goes:
// the process gone while it is read (ESRCH), or here a folder (EISDIR),
// whose read fails the same way. Nothing is thrown.
TEST(ReadProcEntryTest, AFailedReadIsTheEndOfTheTextNotAThrow) {
  EXPECT_EQ(ReadProcEntry("/proc/self"), std::optional<std::string>(""));
  EXPECT_EQ(ReadProcEntry("/proc/self/no-such-entry"), std::nullopt);
  EXPECT_NE(ReadProcEntry("/proc/self/stat").value_or("").find(std::to_string(getpid()) + " ("), std::string::npos);
}

// A process stopped by a signal is told from a running one and a gone one.
TEST(ReadProcEntryTest, AStoppedProcessIsToldByItsState) {
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    pause();
    _exit(0);
  }
  EXPECT_FALSE(ProcessStopped(child));
  kill(child, SIGSTOP);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  EXPECT_TRUE(ProcessStopped(child));
  kill(child, SIGKILL);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_FALSE(ProcessStopped(child));
}

}  // namespace
}  // namespace platform::linux_desktop
