// The quillet-ini tool, run as a script would: its output and exit status
// for each command, in one sequence against one Windows directory.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "test_support.h"

namespace {

using profile_test::ScratchDir;

// The defaults mark a run that never produced a status: real exit statuses lie between 0 and 255,
// so -1 matches no expected code in any test here.
struct ToolRun {
  int exit_code = -1;
  std::string out;
  std::string err;
};

// Reads until end of file, which a pipe reports only when every write end is closed. RunTool
// therefore closes its own copies of the write ends first; otherwise this loop would never finish.
// It takes ownership of fd and closes it.
std::string Drain(int fd) {
  std::string text;
  char chunk[4096];
  ssize_t n;
  while ((n = ::read(fd, chunk, sizeof chunk)) > 0) text.append(chunk, static_cast<size_t>(n));
  ::close(fd);
  return text;
}

// Runs the tool with ARGS and QUILLET_HOME set to HOME.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& home) {
  int out[2];
  int err[2];
  if (::pipe(out) != 0 || ::pipe(err) != 0) return {};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(out[1], 1);
    ::dup2(err[1], 2);
    ::close(out[0]);
    ::close(err[0]);
    // The array borrows the characters of args, which stay alive until execv replaces the process.
    // By convention the program's own path comes first, and execv finds the end by the null
    // pointer.
    std::vector<char*> argv{const_cast<char*>(QUILLET_INI_BINARY)};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::setenv("QUILLET_HOME", home.c_str(), 1);
    ::execv(QUILLET_INI_BINARY, argv.data());
    ::_exit(127);
  }
  ::close(out[1]);
  ::close(err[1]);
  ToolRun run;
  // Outputs are small, well under a pipe's buffer, so draining one after the
  // other cannot block the child.
  run.out = Drain(out[0]);
  run.err = Drain(err[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // WEXITSTATUS has meaning only after a normal exit, so death by a signal is reported as -1. A
  // failed execv arrives here as 127, which no test expects either.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

struct Step {
  std::vector<std::string> args;  // "@DIR@" stands for the scratch folder
  std::string out;
  int exit_code;
};

// Each step is a new process, so state passes between steps only through the files on disk. The
// order matters: deleting WAVE empties only that key, and the section is still there for the next
// delete to remove whole.
TEST(QuilletIni, CommandsOutputAndExitStatus) {
  ScratchDir dir;
  std::string home = dir.File("windows");  // made by the first write
  // For get, status 0 means the key exists, even with an empty value, and 1 means the default was
  // printed. A size counts the terminating zero: 5 leaves four characters of c:\tada.wav, which
  // are c:\t.
  const std::vector<Step> steps = {
      {{"get", "quillet.ini", "notepad.exe", "wave"}, "\n", 1},
      {{"get", "quillet.ini", "notepad.exe", "wave", "none"}, "none\n", 1},
      {{"delete", "quillet.ini", "notepad.exe"}, "", 0},
      {{"set", "quillet.ini", "notepad.exe", "Wave", "c:\\tada.wav"}, "", 0},
      {{"get", "quillet.ini", "NOTEPAD.EXE", "wave"}, "c:\\tada.wav\n", 0},
      {{"get", "Quillet.INI", "notepad.exe", "Wave"}, "c:\\tada.wav\n", 0},
      {{"get", "--size", "5", "quillet.ini", "notepad.exe", "wave"}, "c:\\t\n", 0},
      {{"get", "--size", "0", "quillet.ini", "notepad.exe", "wave"}, "\n", 0},
      {{"set", "quillet.ini", "notepad.exe", "EndWave", ""}, "", 0},
      {{"get", "quillet.ini", "notepad.exe", "endwave", "none"}, "\n", 0},
      {{"set", "quillet.ini", "ok", "Sound", "ding.wav"}, "", 0},
      {{"sections", "quillet.ini"}, "notepad.exe\nok\n", 0},
      {{"delete", "quillet.ini", "notepad.exe", "WAVE"}, "", 0},
      {{"get", "quillet.ini", "notepad.exe", "wave", "gone"}, "gone\n", 1},
      {{"delete", "quillet.ini", "NOTEPAD.exe"}, "", 0},
      {{"sections", "quillet.ini"}, "ok\n", 0},
      {{"sections", "missing.ini"}, "", 0},
      {{"set", "@DIR@/other.ini", "s", "k", "v"}, "", 0},
      {{"get", "@DIR@/other.ini", "s", "k"}, "v\n", 0},
      {{"get", "other.ini", "s", "k"}, "\n", 1},
  };
  for (const Step& step : steps) {
    std::vector<std::string> args;
    std::string shown;
    for (std::string arg : step.args) {
      // The rfind call with position 0 tests for a prefix. The marker is five characters long, so
      // substr(5) keeps "/other.ini". The loop variable is a copy, which leaves the table
      // unchanged.
      if (arg.rfind("@DIR@", 0) == 0) arg = dir.path() + arg.substr(5);
      shown += " " + arg;
      args.push_back(arg);
    }
    ToolRun run = RunTool(args, home);
    EXPECT_EQ(run.exit_code, step.exit_code) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, step.out) << shown;
    EXPECT_EQ(run.err, "") << shown;
  }
  // Deleting a section removes its header too, and Sound keeps the case it was written with.
  EXPECT_EQ(profile_test::ReadFile(home + "/quillet.ini"), "[ok]\nSound=ding.wav\n");
}

TEST(QuilletIni, UsageAndIoErrorsExitTwoWithOneLine) {
  ScratchDir dir;
  const std::vector<std::vector<std::string>> failing = {
      {},
      {"frobnicate"},
      {"get", "quillet.ini", "s"},
      {"get", "--size", "x", "quillet.ini", "s", "k"},
      {"get", "--size", "-1", "quillet.ini", "s", "k"},
      {"set", "quillet.ini", "s", "k"},
      {"delete", "quillet.ini"},
      {"sections"},
      {"get", dir.path(), "s", "k"},             // a folder is no file
      {"set", dir.path() + "/", "s", "k", "v"},  // nor is a path ending in "/"
      {"set", "quillet.ini", "s", "k", "a\nb"},
  };
  for (const std::vector<std::string>& args : failing) {
    ToolRun run = RunTool(args, dir.File("windows"));
    std::string shown;
    for (const std::string& arg : args) shown += " " + arg;
    EXPECT_EQ(run.exit_code, 2) << shown;
    EXPECT_EQ(run.out, "") << shown;
    // This must stop the test: for an empty text, find gives npos and size() - 1 wraps to the same
    // number, so the one-line check below would pass.
    ASSERT_FALSE(run.err.empty()) << shown;
    EXPECT_EQ(run.err.rfind("quillet-ini: ", 0), 0u) << run.err;
    // The first line end is also the last byte, which proves exactly one complete line.
    EXPECT_EQ(run.err.find('\n'), run.err.size() - 1) << run.err;
  }
}

TEST(QuilletIni, HelpPrintsUsage) {
  ScratchDir dir;
  ToolRun run = RunTool({"--help"}, dir.path());
  EXPECT_EQ(run.exit_code, 0);
  EXPECT_EQ(run.out.rfind("Usage: quillet-ini get", 0), 0u) << run.out;
}

}  // namespace
