// Plays sound files through the desktop's sound server (PulseAudio, or
// PipeWire's PulseAudio service). This is what stands behind an asynchronous
// sndPlaySound on Linux: the caller hands over a path and goes on at once,
// a new request cuts off the sound still playing, and a file that cannot be
// played is replaced by the desktop's default sound.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace platform::linux_desktop {

class PulsePlayer {
 public:
  struct Options {
    std::string default_sound = "/usr/share/sounds/freedesktop/stereo/dialog-error.oga";
    std::string client_name = "Quillet";
    // Called once, on the player's own thread, the first time no sound server
    // can be reached, so that the program can tell the user where to look.
    std::function<void()> on_unreachable;
  };

  // Never fails because the server is missing: it connects asynchronously and keeps trying.
  static std::unique_ptr<PulsePlayer> Create(Options options);
  ~PulsePlayer();

  PulsePlayer(const PulsePlayer&) = delete;
  PulsePlayer& operator=(const PulsePlayer&) = delete;

  // Starts playing the file at PATH (a Linux path) and returns at once. A sound still playing is cut off.
  // A path that cannot be played (missing, not a sound, corrupt, a directory) plays the default sound.
  // With no server reachable it returns at once and plays nothing.
  void Play(const std::string& path);

  // Blocks until nothing is playing or queued, or the timeout passes; true when idle. For tools and tests only.
  bool WaitIdle(std::chrono::milliseconds timeout);

  // How many Play requests were made / started / fell back to the default sound (for tests and the soak).
  // started counts sounds handed to the server, the default sound included; defaulted is the part of
  // those that were the default sound; dropped_no_server counts requests dropped for want of a
  // connection. A request superseded by the next before the player took it up counts only in requests.
  struct Counters {
    uint64_t requests, started, defaulted, dropped_no_server;
  };
  Counters counters() const;

 private:
  class Impl;
  explicit PulsePlayer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace platform::linux_desktop
