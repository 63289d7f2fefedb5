#include "platform/linux/shell/linux_shell.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "platform/backend.h"
#include "platform/linux/shell/own_environment.h"
#include "platform/paths.h"
#include "runtime_dir.h"

namespace platform::linux_desktop {
namespace {

bool IsRegularFile(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool EndsWithNoCase(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         paths::EqualsNoCase(std::string_view(text).substr(text.size() - tail.size()), tail);
}

// The help viewer is asked for as "winhelp.exe", or by a path ending in it.
bool IsHelpViewer(const std::string& file) {
  std::string name = file;
  const std::size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  return paths::EqualsNoCase(name, "winhelp.exe") || paths::EqualsNoCase(name, "winhelp");
}

// The parameter string is the document's path as it stands; a path someone
// wrapped in double quotes, as a Windows command line would need, is taken
// without them.
std::string Unquote(const std::string& parameters) {
  if (parameters.size() >= 2 && parameters.front() == '"' && parameters.back() == '"')
    return parameters.substr(1, parameters.size() - 2);
  return parameters;
}

bool CopyFile(const std::string& from, const std::string& to) {
  const int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  const std::string temp = to + ".new";
  ::unlink(temp.c_str());
  const int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  bool ok = out >= 0;
  char buffer[65536];
  while (ok) {
    const ssize_t n = ::read(in, buffer, sizeof buffer);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      ok = false;
      break;
    }
    for (ssize_t done = 0; ok && done < n;) {
      const ssize_t w = ::write(out, buffer + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
  }
  ::close(in);
  if (out >= 0 && ::close(out) != 0) ok = false;
  // Renamed into place whole, so a viewer never reads half a document.
  if (ok && ::rename(temp.c_str(), to.c_str()) != 0) ok = false;
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

// The document as a viewer recognises it: an .html or .htm file is shown as
// it is; anything else is copied into the runtime folder under its own name
// with ".html" in place of its extension. Empty when no copy could be made.
std::string ViewableCopy(const std::string& document) {
  if (EndsWithNoCase(document, ".html") || EndsWithNoCase(document, ".htm")) return document;
  auto runtime = RuntimeDir();
  if (!runtime) return {};
  const std::string folder = *runtime + "/help";
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
  std::string name = document.substr(document.find_last_of('/') + 1);
  const std::size_t dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string copy = folder + "/" + name + ".html";
  return CopyFile(document, copy) ? copy : std::string();
}

// The document a Windows-form path names. A document in the program's own
// folder is looked for in that folder as it really is: in Windows form a "\"
// inside a folder name reads as a separator, so the folder "/opt/a\b" would
// otherwise lead to "/opt/a/b", a sibling anyone who can write "/opt/a" could
// plant a document in.
std::optional<std::string> FindDocument(const std::string& wanted) {
  if (platform::HasBackend()) {
    const std::string& folder = platform::CurrentBackend().places.program_folder;
    std::string prefix = paths::ToWindows(folder);
    if (prefix.empty() || prefix.back() != '\\') prefix += '\\';
    if (!folder.empty() && wanted.size() > prefix.size() &&
        paths::EqualsNoCase(std::string_view(wanted).substr(0, prefix.size()), prefix)) {
      const std::string name = wanted.substr(prefix.size());
      if (name.find_first_of("\\/") == std::string::npos) return paths::Resolve(name, folder);
    }
  }
  return paths::Resolve(wanted);
}

}  // namespace

std::vector<std::string> LinuxShell::DefaultViewers() {
  return {"xdg-open", "x-www-browser", "sensible-browser", "firefox-esr", "firefox", "chromium", "epiphany-browser"};
}

std::string LinuxShell::FindOnPath(const std::vector<std::string>& names, const std::string& path_variable) {
  for (const std::string& name : names) {
    if (name.empty() || name.find('/') != std::string::npos) continue;
    std::size_t start = 0;
    while (start <= path_variable.size()) {
      std::size_t colon = path_variable.find(':', start);
      if (colon == std::string::npos) colon = path_variable.size();
      const std::string folder = path_variable.substr(start, colon - start);
      start = colon + 1;
      // An empty entry would mean the working folder: never a place to take
      // a program from.
      if (folder.empty() || folder.front() != '/') continue;
      const std::string candidate = folder + "/" + name;
      if (IsRegularFile(candidate) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
  }
  return {};
}

int SpawnDetached(const std::string& program, const std::vector<std::string>& args, const std::string& directory) {
  std::vector<std::string> strings;
  strings.push_back(program);
  strings.insert(strings.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Only standard output and error are the viewer's to inherit.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (!directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
  // Its own session, so that it outlives us and our terminal's signals pass
  // it by; default signal handling and an empty mask, whatever ours are.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  // The user's environment, not the toolkit settings we made for ourselves.
  std::vector<std::string> environment = UsersEnvironment();
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(entry.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  const int error = ::posix_spawn(&pid, program.c_str(), &actions, &attr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  if (error != 0) return error;
  // Nobody waits for the viewer, but its end must still be collected so that
  // it leaves no zombie behind.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

std::string LinuxShell::FailureMessage(int result, const std::string& file, const std::string& parameters) const {
  const std::string wanted = Unquote(parameters);
  auto document = wanted.empty() ? std::nullopt : paths::Resolve(wanted);
  if (!document || !IsRegularFile(*document)) {
    return "The help file " + paths::ToLinux(wanted) + " is missing. Installing Quillet again puts it back.";
  }
  if (result == kFileNotFound) {
    std::string tried;
    for (std::size_t i = 0; i < viewers_.size(); ++i) {
      tried += (i == 0 ? "" : i + 1 == viewers_.size() ? " and " : ", ") + viewers_[i];
    }
    return "No help viewer was found. Quillet looked on PATH for " + tried + ". The help is the web page " + *document +
           "; open it in any web browser, or install one (for example " + "the package xdg-utils with a browser).";
  }
  return "The help viewer could not be started on " + *document + " (error " + std::to_string(result) +
         "); open that file in any web browser.";
}

int LinuxShell::Execute(win::HWND owner, const std::string& operation, const std::string& file,
                        const std::string& parameters, const std::string& directory, int show) {
  if (!operation.empty() && !paths::EqualsNoCase(operation, "open")) return kNoAssociation;
  if (!IsHelpViewer(file)) return kNoAssociation;

  // The document named in Windows form, found without regard to letter case.
  const std::string wanted = Unquote(parameters);
  auto document = wanted.empty() ? std::nullopt : FindDocument(wanted);
  if (!document || !IsRegularFile(*document)) return kFileNotFound;

  const char* path_variable = std::getenv("PATH");
  const std::string viewer = FindOnPath(viewers_, path_variable && *path_variable ? path_variable : "/usr/bin:/bin");
  if (viewer.empty()) return kFileNotFound;

  const std::string shown = ViewableCopy(*document);
  if (shown.empty()) return kOutOfMemory;

  std::string folder;
  if (!directory.empty()) {
    auto resolved = paths::Resolve(directory);
    if (resolved) folder = *resolved;
  }
  return SpawnDetached(viewer, {shown}, folder) == 0 ? kStarted : kOutOfMemory;
}

}  // namespace platform::linux_desktop
