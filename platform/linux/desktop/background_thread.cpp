#include "background_thread.h"

namespace platform::linux_desktop {

BackgroundThread::~BackgroundThread() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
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
    lock.unlock();
    work();
    lock.lock();
    // The loop outlives this object, which is torn down before it; once
    // stopping, nothing more is posted to it.
    if (stopping_) return;
    loop_.Post(std::move(done));
  }
}

}  // namespace platform::linux_desktop
