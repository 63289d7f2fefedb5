// A small event loop on poll(): posted work, timers and watched descriptors,
// for the tools and tests that run the Linux back-end without the forms
// layer's loop. Everything runs on the thread that calls Run(); Post() may be
// called from any thread and wakes the loop through an eventfd.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/backend.h"

namespace platform::linux_desktop {

class PollEventLoop : public EventLoop {
 public:
  // Fails only when the wake-up descriptor cannot be made.
  static Result<std::unique_ptr<PollEventLoop>> Create();
  ~PollEventLoop() override;

  void Post(std::function<void()> fn) override;
  TimerId StartTimer(int interval_ms, std::function<void()> fn) override;
  void StopTimer(TimerId id) override;
  void WatchFd(int fd, std::function<void()> on_readable) override;
  void UnwatchFd(int fd) override;
  std::int64_t NowMs() const override;
  // Runs until Quit; returns Quit's code.
  int Run() override;
  // Safe from any thread.
  void Quit(int code) override;

  // Runs whatever is ready, waiting at most TIMEOUT_MS for something to
  // become ready; for tests that drive the loop step by step.
  void RunOnce(int timeout_ms);

  // How many times poll() returned: lets the idle benchmark see wake-ups.
  std::uint64_t wakeups() const { return wakeups_; }

 private:
  explicit PollEventLoop(int wake_fd);
  void Wake();
  void DrainPosted();
  void RunDueTimers();
  int NextTimeoutMs(int cap_ms) const;

  struct Timer {
    int interval_ms;
    std::int64_t due_ms;
    std::function<void()> fn;
  };

  int wake_fd_;
  std::mutex mutex_;  // guards posted_ and the quit request
  std::vector<std::function<void()>> posted_;
  std::atomic<bool> quit_{false};
  int quit_code_ = 0;
  std::map<TimerId, Timer> timers_;
  TimerId next_timer_ = 1;
  // Shared so that a callback may unwatch its own descriptor while it runs.
  std::map<int, std::shared_ptr<std::function<void()>>> fds_;
  std::uint64_t wakeups_ = 0;
};

}  // namespace platform::linux_desktop
