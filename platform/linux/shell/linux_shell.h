// ShellExecute on Linux. The program asks for one thing: the help viewer
// "winhelp.exe" opened on its help document. The document is HTML under the
// name the program looks for (quillet5.hlp), which no viewer recognises by
// that name, so a copy named ....html is made in the user's runtime folder and
// the first HTML viewer found on PATH is started on it. The viewer is started
// directly, never through a shell, with the path as its one argument, in a
// session of its own; the call does not wait for it.
#pragma once

#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::linux_desktop {

class LinuxShell : public platform::Shell {
 public:
  // The viewers tried in turn: the desktop's own choice first, then the
  // Debian alternatives, then common browsers by name.
  static std::vector<std::string> DefaultViewers();

  LinuxShell() : viewers_(DefaultViewers()) {}
  explicit LinuxShell(std::vector<std::string> viewers) : viewers_(std::move(viewers)) {}

  // Results as the Windows call gives them: greater than 32 when the viewer
  // was started; 2 when the document or every viewer is missing; 31 for a
  // program or operation this shell has no way to run; 8 when the start itself
  // failed.
  int Execute(win::HWND owner, const std::string& operation, const std::string& file, const std::string& parameters,
              const std::string& directory, int show) override;

  // Names the viewers tried and the help file, so that the user can open it
  // some other way; or says the help file is missing.
  std::string FailureMessage(int result, const std::string& file, const std::string& parameters) const override;

  static constexpr int kStarted = 42;
  static constexpr int kFileNotFound = 2;
  static constexpr int kOutOfMemory = 8;
  static constexpr int kNoAssociation = 31;

  // The full path of the first of NAMES that is an executable file in one of
  // PATH's folders; empty when none is.
  static std::string FindOnPath(const std::vector<std::string>& names, const std::string& path_variable);

 private:
  std::vector<std::string> viewers_;
};

// Starts PROGRAM (a full path) with ARGS as argv[1...], in a session of its
// own, with the user's environment (UsersEnvironment), standard input from
// /dev/null and no descriptor of ours but 1 and 2 inherited, and without
// waiting: a thread of its own reaps it when it ends.
// DIRECTORY, when not empty, is its working folder. Returns 0 or the errno of
// the failed start.
int SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& directory);

}  // namespace platform::linux_desktop
