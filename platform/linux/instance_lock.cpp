#include "instance_lock.h"

#include <errno.h>
#include <sys/file.h>
#include <unistd.h>

#include <cstring>

#include "platform/runtime_dir.h"

namespace platform::linux_desktop {

std::unique_ptr<InstanceLock> InstanceLock::Acquire(std::string* problem) {
  std::string error;
  auto dir = RuntimeDir(&error);
  int fd = -1;
  if (dir) fd = OpenRuntimeFile(*dir, "instance.lock", IfMissing::kCreate, &error);
  if (fd < 0) {
    if (problem) *problem = "cannot tell whether Quillet already runs: " + error;
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  int rc;
  do {
    rc = flock(fd, LOCK_EX | LOCK_NB);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    const int err = errno;
    close(fd);
    if (err == EWOULDBLOCK) return nullptr;
    if (problem) {
      *problem = std::string("cannot tell whether Quillet already runs: ") + std::strerror(err);
    }
    return std::unique_ptr<InstanceLock>(new InstanceLock(-1));
  }
  return std::unique_ptr<InstanceLock>(new InstanceLock(fd));
}

InstanceLock::~InstanceLock() {
  if (fd_ >= 0) close(fd_);
}

}  // namespace platform::linux_desktop
