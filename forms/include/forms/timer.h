// A timer control: a tick every Interval milliseconds while it is enabled and
// its form is loaded, on the program's thread.
#pragma once

#include <functional>

#include "platform/backend.h"

namespace forms {

class Timer {
 public:
  explicit Timer(int interval_ms);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  void SetEnabled(bool enabled);
  bool Enabled() const { return id_ >= 0; }
  int Interval() const { return interval_ms_; }

  std::function<void()> on_timer;

 private:
  int interval_ms_;
  platform::EventLoop::TimerId id_ = -1;
};

}  // namespace forms
