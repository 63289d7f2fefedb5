// The Linux desktop's background work: one thread, started at the first piece
// of work, that does each piece in turn and posts its completion to the
// program's event loop.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/backend.h"

namespace platform::linux_desktop {

class BackgroundThread : public BackgroundWork {
 public:
  explicit BackgroundThread(EventLoop& loop) : loop_(loop) {}
  // Waits for the piece of work under way; what is still queued is dropped.
  ~BackgroundThread() override;
  BackgroundThread(const BackgroundThread&) = delete;
  BackgroundThread& operator=(const BackgroundThread&) = delete;

  void Run(std::function<void()> work, std::function<void()> done) override;

 private:
  void Serve();

  EventLoop& loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> queue_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace platform::linux_desktop
