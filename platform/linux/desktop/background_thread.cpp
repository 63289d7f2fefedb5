#include "background_thread.h"

namespace platform::linux_desktop {

BackgroundThread::~BackgroundThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    destroying_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void BackgroundThread::End() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
    if (busy_ || !thread_.joinable()) return;
  }
  // Idle, the thread sees the stop as soon as it is woken, so the join
  // cannot wait on any work.
  wake_.notify_all();
  thread_.join();
}

void BackgroundThread::Run(std::function<void()> work, std::function<void()> done) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    queue_.emplace_back(std::move(work), std::move(done));
    // Started on first use, so a program that never needs it has no thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }
  wake_.notify_one();
}

void BackgroundThread::Serve() {
  std::unique_lock lock(mutex_);
  while (true) {
    wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    auto [work, done] = std::move(queue_.front());
    queue_.pop_front();
    busy_ = true;
    lock.unlock();
    work();
    lock.lock();
    busy_ = false;
    // The loop outlives this object, which is torn down before it; once
    // stopping, nothing more is posted to it. End did not join a thread
    // that was at its work, so the thread stays until the destructor does.
    if (stopping_) {
      wake_.wait(lock, [this] { return destroying_; });
      return;
    }
    loop_.Post(std::move(done));
  }
}

}  // namespace platform::linux_desktop
