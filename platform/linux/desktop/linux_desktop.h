// The Linux desktop back-end, put together: files and folders, the instance
// test, the library loader, window handles shared with the user's other
// processes, posted messages between them, the sound player, and whatever
// watch, shell and system figures the program hands in. It installs itself as
// the platform's back-end; the event loop is the forms toolkit's.
#pragma once

#include <memory>
#include <string>

#include "platform/backend.h"
#include "startup.h"

namespace platform::linux_desktop {

class Postbox;
class PulsePlayer;

enum class Sound { kServer, kSilent };

struct LinuxDesktopParts {
  EventLoop* loop = nullptr;          // required
  MessageWatch* watch = nullptr;      // may be null
  Shell* shell = nullptr;             // may be null
  SystemInfo* system = nullptr;       // may be null
  std::function<void()> release_capture;
  Sound sound = Sound::kServer;
  // The previous-instance test. Null: the instance lock is taken at the first
  // question. A program whose launcher took the lock already passes one that
  // answers false.
  InstanceTest* instance = nullptr;
};

class LinuxDesktop {
 public:
  // Fails only when the loop is missing; everything else degrades and says
  // so through problems().
  static Result<std::unique_ptr<LinuxDesktop>> Install(LinuxDesktopParts parts);
  ~LinuxDesktop();

  // One line per part that could not be had (no runtime folder, no postbox…).
  const std::string& problems() const { return problems_; }

  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  class Parts;

 private:
  LinuxDesktop() = default;
  std::unique_ptr<Parts> parts_;
  std::string problems_;
};

}  // namespace platform::linux_desktop
