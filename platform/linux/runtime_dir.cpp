#include "runtime_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace platform {
namespace {

std::string Errno(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

std::string ModeText(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

bool IsAbsolute(const char* path) { return path && path[0] == '/'; }

// XDG_RUNTIME_DIR as the XDG base directory rules want it to be: a
// folder of this user that only this user may enter (mode 0700). Anything
// else is not used, and nothing is created in it: root running with a user's
// variable (sudo -E) would otherwise leave a folder of its own there that the
// user's copies then refuse.
std::optional<std::string> XdgRuntimeProblem(const std::string& base) {
  struct stat st {};
  if (stat(base.c_str(), &st) != 0) return Errno("cannot use XDG_RUNTIME_DIR", base, errno);
  if (!S_ISDIR(st.st_mode)) return "XDG_RUNTIME_DIR " + base + " is not a directory";
  if (st.st_uid != geteuid()) return "XDG_RUNTIME_DIR " + base + " belongs to another user";
  if ((st.st_mode & 07777) != 0700) {
    return "XDG_RUNTIME_DIR " + base + " has mode " + ModeText(st.st_mode) + " instead of 0700";
  }
  return std::nullopt;
}

// A folder in which no other user can create or rename anything: this user's,
// writable by nobody else.
std::optional<std::string> ClosedFolderProblem(const std::string& path) {
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) return Errno("cannot examine", path, errno);
  if (!S_ISDIR(st.st_mode)) return path + " is not a directory";
  if (st.st_uid != geteuid()) return path + " belongs to another user";
  if ((st.st_mode & 022) != 0) return path + " has mode " + ModeText(st.st_mode) + ", writable by others";
  return std::nullopt;
}

// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache), made 0700 when it
// is missing. Unlike a name in the shared /tmp, nobody but the user can create
// anything there first.
Result<std::string> CacheHome() {
  const char* cache = std::getenv("XDG_CACHE_HOME");
  if (IsAbsolute(cache)) {
    std::string path = cache;
    if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
      return Error{Errno("cannot create", path, errno)};
    }
    if (auto closed = ClosedFolderProblem(path)) {
      return Error{*closed};
    }
    return path;
  }
  const char* home = std::getenv("HOME");
  if (!IsAbsolute(home)) {
    return Error{"neither XDG_CACHE_HOME nor HOME names a folder"};
  }
  // The home folder is checked first: a missing ~/.cache is created in it.
  if (auto closed = ClosedFolderProblem(home)) {
    return Error{*closed};
  }
  std::string path = std::string(home) + "/.cache";
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    return Error{Errno("cannot create", path, errno)};
  }
  if (auto closed = ClosedFolderProblem(path)) {
    return Error{*closed};
  }
  return path;
}

// Where the runtime folder goes.
Result<std::string> RuntimeFolderPath() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string xdg_problem;
  if (xdg && *xdg) {
    auto refused = XdgRuntimeProblem(xdg);
    if (!refused) return std::string(xdg) + "/quillet";
    xdg_problem = *refused + "; ";
  }
  Result<std::string> cache = CacheHome();
  if (cache) return *cache + "/quillet-runtime";
  return Error{xdg_problem + "no private runtime folder: " + cache.error()};
}

}  // namespace

Result<std::string> RuntimeDir() {
  Result<std::string> found = RuntimeFolderPath();
  if (!found) return found;
  const std::string path = *found;

  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the folder must be exactly 0700.
    if (chmod(path.c_str(), 0700) != 0) {
      return Error{Errno("cannot set the mode of", path, errno)};
    }
  } else if (errno != EEXIST) {
    return Error{Errno("cannot create the runtime folder", path, errno)};
  }

  // lstat, not stat: a link planted before us would lead to a folder of
  // someone else's choosing.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    return Error{Errno("cannot examine the runtime folder", path, errno)};
  }
  if (!S_ISDIR(st.st_mode)) {
    return Error{"the runtime folder " + path + " is not a directory"};
  }
  if (st.st_uid != geteuid()) {
    return Error{"the runtime folder " + path + " belongs to another user"};
  }
  if ((st.st_mode & 07777) != 0700) {
    return Error{"the runtime folder " + path + " has mode " + ModeText(st.st_mode) + " instead of 0700"};
  }
  return path;
}

Result<int> OpenRuntimeFile(const std::string& dir, const std::string& name, IfMissing if_missing) {
  if (name.empty() || name.find('/') != std::string::npos) {
    return Error{"not a plain file name: " + name};
  }
  const std::string path = dir + "/" + name;
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (if_missing == IfMissing::kCreate) flags |= O_CREAT;
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    return Error{Errno("cannot open", path, errno)};
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    close(fd);
    return Error{path + " is not a regular file of this user"};
  }
  if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    Error error{Errno("cannot set the mode of", path, errno)};
    close(fd);
    return error;
  }
  return fd;
}

}  // namespace platform
