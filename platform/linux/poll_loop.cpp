#include "platform/linux/poll_loop.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

namespace platform::linux_desktop {

Result<std::unique_ptr<PollEventLoop>> PollEventLoop::Create() {
  int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) return Error{std::string("cannot make the event loop's wake-up descriptor: ") + std::strerror(errno)};
  return std::unique_ptr<PollEventLoop>(new PollEventLoop(fd));
}

PollEventLoop::PollEventLoop(int wake_fd) : wake_fd_(wake_fd) {}

PollEventLoop::~PollEventLoop() { close(wake_fd_); }

void PollEventLoop::Wake() {
  std::uint64_t one = 1;
  // A full counter already means a wake-up is pending; nothing is lost.
  ssize_t ignored = write(wake_fd_, &one, sizeof one);
  (void)ignored;
}

void PollEventLoop::Post(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    posted_.push_back(std::move(fn));
  }
  Wake();
}

EventLoop::TimerId PollEventLoop::StartTimer(int interval_ms, std::function<void()> fn) {
  if (interval_ms < 1) interval_ms = 1;
  TimerId id = next_timer_++;
  timers_[id] = Timer{interval_ms, NowMs() + interval_ms, std::move(fn)};
  return id;
}

void PollEventLoop::StopTimer(TimerId id) { timers_.erase(id); }

void PollEventLoop::WatchFd(int fd, std::function<void()> on_readable) {
  fds_[fd] = std::make_shared<std::function<void()>>(std::move(on_readable));
}

void PollEventLoop::UnwatchFd(int fd) { fds_.erase(fd); }

std::int64_t PollEventLoop::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void PollEventLoop::Quit(int code) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    quit_code_ = code;
  }
  quit_.store(true);
  Wake();
}

int PollEventLoop::Run() {
  quit_.store(false);
  while (!quit_.load()) RunOnce(-1);
  std::lock_guard<std::mutex> lock(mutex_);
  return quit_code_;
}

void PollEventLoop::DrainPosted() {
  std::vector<std::function<void()>> batch;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.swap(posted_);
  }
  for (auto& fn : batch) fn();
}

void PollEventLoop::RunDueTimers() {
  const std::int64_t now = NowMs();
  std::vector<TimerId> due;
  for (auto& [id, timer] : timers_) {
    if (timer.due_ms <= now) due.push_back(id);
  }
  for (TimerId id : due) {
    auto it = timers_.find(id);
    if (it == timers_.end()) continue;  // stopped by an earlier timer
    // Fixed beats: the next tick is due a whole interval after the last due
    // time, not after the moment the callback ran.
    it->second.due_ms += it->second.interval_ms;
    if (it->second.due_ms <= now) it->second.due_ms = now + it->second.interval_ms;
    auto fn = it->second.fn;
    fn();
  }
}

int PollEventLoop::NextTimeoutMs(int cap_ms) const {
  int timeout = cap_ms;
  const std::int64_t now = NowMs();
  for (const auto& [id, timer] : timers_) {
    std::int64_t left = timer.due_ms - now;
    if (left < 0) left = 0;
    if (timeout < 0 || left < timeout) timeout = static_cast<int>(left);
  }
  return timeout;
}

void PollEventLoop::RunOnce(int timeout_ms) {
  std::vector<pollfd> fds;
  fds.push_back({wake_fd_, POLLIN, 0});
  for (const auto& [fd, fn] : fds_) fds.push_back({fd, POLLIN, 0});
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (!posted_.empty()) timeout_ms = 0;
  }
  int n = poll(fds.data(), fds.size(), NextTimeoutMs(timeout_ms));
  ++wakeups_;
  if (n < 0 && errno != EINTR) return;
  if (n > 0 && (fds[0].revents & POLLIN)) {
    std::uint64_t count;
    ssize_t ignored = read(wake_fd_, &count, sizeof count);
    (void)ignored;
  }
  DrainPosted();
  for (size_t i = 1; i < fds.size() && n > 0; ++i) {
    if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
    auto it = fds_.find(fds[i].fd);
    if (it == fds_.end()) continue;  // unwatched by an earlier callback
    auto fn = it->second;
    (*fn)();
  }
  RunDueTimers();
}

}  // namespace platform::linux_desktop
