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

void SetError(std::string* error, std::string text) {
  if (error) *error = std::move(text);
}

std::string Errno(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

std::optional<std::string> RuntimeDir(std::string* error) {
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
      SetError(error, Errno("cannot set the mode of", path, errno));
      return std::nullopt;
    }
  } else if (errno != EEXIST) {
    SetError(error, Errno("cannot create the runtime folder", path, errno));
    return std::nullopt;
  }

  // lstat, not stat: in a shared /tmp another user could have planted a link
  // to a folder of their choosing before us.
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) {
    SetError(error, Errno("cannot examine the runtime folder", path, errno));
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    SetError(error, "the runtime folder " + path + " is not a directory");
    return std::nullopt;
  }
  if (st.st_uid != geteuid()) {
    SetError(error, "the runtime folder " + path + " belongs to another user");
    return std::nullopt;
  }
  if ((st.st_mode & 07777) != 0700) {
    char mode[8];
    std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
    SetError(error, "the runtime folder " + path + " has mode " + mode + " instead of 0700");
    return std::nullopt;
  }
  return path;
}

int OpenRuntimeFile(const std::string& dir, const std::string& name, IfMissing if_missing,
                    std::string* error) {
  if (name.empty() || name.find('/') != std::string::npos) {
    SetError(error, "not a plain file name: " + name);
    return -1;
  }
  const std::string path = dir + "/" + name;
  int flags = O_RDWR | O_NOFOLLOW | O_CLOEXEC;
  if (if_missing == IfMissing::kCreate) flags |= O_CREAT;
  const int fd = open(path.c_str(), flags, 0600);
  if (fd < 0) {
    SetError(error, Errno("cannot open", path, errno));
    return -1;
  }
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != geteuid()) {
    SetError(error, path + " is not a regular file of this user");
    close(fd);
    return -1;
  }
  if ((st.st_mode & 07777) != 0600 && fchmod(fd, 0600) != 0) {
    SetError(error, Errno("cannot set the mode of", path, errno));
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace platform
