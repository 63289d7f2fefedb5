#include "platform/runtime_dir.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

std::string Errno(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

Result<std::string> RuntimeDir() {
  const char* xdg = std::getenv("XDG_RUNTIME_DIR");
  std::string path;
  if (xdg && *xdg) {
    path = std::string(xdg) + "/quillet";
  } else {
    path = "/tmp/quillet-" + std::to_string(geteuid());
  }

  if (mkdir(path.c_str(), 0700) == 0) {
    // The umask may have taken bits away; the folder must be exactly 0700.
    if (chmod(path.c_str(), 0700) != 0) {
      return Error{Errno("cannot set the mode of", path, errno)};
    }
  } else if (errno != EEXIST) {
    return Error{Errno("cannot create the runtime folder", path, errno)};
  }

  // lstat, not stat: in a shared /tmp another user could have planted a link
  // to a folder of their choosing before us.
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
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    return Error{"the runtime folder " + path + " has mode " + mode + " instead of 0700"};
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
