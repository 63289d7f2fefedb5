// A timer control: a tick every Interval milliseconds while it is enabled and
// its form is loaded, on the program's thread.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/backend.h"

namespace forms {

class Timer {
 public:
  explicit Timer(int interval_ms);
  ~Timer();
  Timer(const Timer&) = delete;
  Timer& operator=(const Timer&) = delete;

  // Enabling starts the beats: every Interval from this moment on.
  void SetEnabled(bool enabled);
  bool Enabled() const { return enabled_; }
  int Interval() const { return interval_ms_; }

  // For a handler whose ticks would change nothing for a while: asleep, the
  // timer stays enabled but delivers no ticks and so never wakes the program.
  // Wake brings the ticks back on the beats they had, the next one at the
  // first beat after now, as if the timer had never slept.
  void Sleep();
  void Wake();

  std::function<void()> on_timer;

 private:
  void Stop();
  // Arms a single tick for the beat at BEAT_MS on the loop's clock; each tick
  // arms the next, so the beats stay on their grid however late one comes.
  void ArmBeat(std::int64_t beat_ms);
  void Tick();

  int interval_ms_;
  bool enabled_ = false;
  bool asleep_ = false;
  std::int64_t next_beat_ms_ = 0;
  platform::EventLoop::TimerId id_ = -1;
};

}  // namespace forms
