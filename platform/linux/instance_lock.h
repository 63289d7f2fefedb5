// The previous-instance test: of all copies of Quillet that this user runs,
// the one holding the instance lock is the first copy.
//
// The lock is an flock on "instance.lock" in the runtime folder. The kernel
// drops it when the holder ends in any way, SIGKILL included, so a crashed
// first copy never blocks the next start; and of copies started at the same
// moment exactly one gets it.
#pragma once

#include <memory>
#include <string>

namespace platform::linux_desktop {

class InstanceLock {
 public:
  // The lock, held until the object is destroyed (normally: for the life of
  // the process). nullptr when another copy holds it.
  //
  // When the runtime folder cannot be used there is no way to find another
  // copy: the result is then a lock that holds nothing (held() is false), the
  // program runs as the first copy, and problem() says why.
  static std::unique_ptr<InstanceLock> Acquire();

  ~InstanceLock();
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  bool held() const { return fd_ >= 0; }
  // Why a lock that holds nothing could not be taken; empty when held().
  const std::string& problem() const { return problem_; }

 private:
  explicit InstanceLock(int fd, std::string problem = {}) : fd_(fd), problem_(std::move(problem)) {}
  int fd_;
  std::string problem_;
};

}  // namespace platform::linux_desktop
