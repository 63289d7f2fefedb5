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

  // For a program about to end without this object's end (_exit): what is
  // queued is dropped and no more work is taken. An idle thread ends and is
  // joined. A thread at a piece of work is not waited for, as the work can
  // block without end (a folder on a network mount that no longer answers);
  // once the work returns it waits for this object's end, so that it is
  // never a thread that ended and was not joined.
  void End();

 private:
  void Serve();

  EventLoop& loop_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::pair<std::function<void()>, std::function<void()>>> queue_;
  bool stopping_ = false;    // no more work is taken
  bool destroying_ = false;  // the thread is to end whatever it found
  bool busy_ = false;        // the thread is at a piece of work
  std::thread thread_;
};

}  // namespace platform::linux_desktop
