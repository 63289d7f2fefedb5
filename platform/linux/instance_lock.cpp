#include "instance_lock.h"

#include <errno.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "runtime_dir.h"

namespace platform::linux_desktop {

std::unique_ptr<InstanceLock> InstanceLock::Acquire() {
  constexpr const char* kUnknown = "cannot tell whether Quillet already runs: ";
  Result<std::string> dir = RuntimeDir();
  if (!dir) return std::unique_ptr<InstanceLock>(new InstanceLock(-1, kUnknown + dir.error()));
  Result<int> opened = OpenRuntimeFile(*dir, "instance.lock", IfMissing::kCreate);
  if (!opened) return std::unique_ptr<InstanceLock>(new InstanceLock(-1, kUnknown + opened.error()));
  const int fd = *opened;
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1, kUnknown + std::string(std::strerror(err))));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform::linux_desktop
