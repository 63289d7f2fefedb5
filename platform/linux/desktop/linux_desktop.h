// The Linux desktop back-end, put together in one place for every program
// that runs on it (Quillet itself, quillet-watch, the watch's benchmark and
// desktop tests): files and folders, the instance test, the library loader,
// window handles, posted messages from the user's other processes, the sound
// player, the message watch, and whatever shell and system figures the
// program hands in. It installs itself as the platform's back-end for as long
// as it lives; the event loop is the caller's.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/backend.h"
#include "platform/linux/watch/plasma_window_watch.h"
#include "platform/linux/watch/registry_watch.h"
#include "platform/linux/watch/toplevel_list_watch.h"
#include "platform/linux/watch/watch_sources.h"
#include "platform/linux/watch/x11_watch.h"
#include "platform/result.h"
#include "startup.h"

namespace platform::linux_desktop {

enum class Sound { kServer, kSilent };

// Whose window handles: shared with the user's other processes (so that a
// posted handle names the same window everywhere), or this process's own,
// for a program that posts to no other.
enum class HandleScope { kShared, kPrivate };

// Whether messages posted by the user's other processes (a second copy's
// wake-up) are received.
enum class Inbox { kPostbox, kNone };

// When the message watch's sources and the sound player connect: when they
// are asked for, or on the event loop's next turn after that, for a program
// that shows its window first. Started late, the X11 watch still counts every
// window made after Install as new, so a program started in between is heard.
enum class Connect { kAtOnce, kNextTurn };

struct LinuxDesktopParts {
  EventLoop* loop = nullptr;  // required
  // The message watch to make on the X server; nothing: no watch.
  std::optional<X11WatchOptions> watch;
  // Programs from the accessibility registry, for a Wayland session; beside
  // an X11 watch it leaves the X server's clients to that watch. Nothing: none.
  // Its buttons setting is for the session's native programs, whose buttons
  // the X11 watch hears when there is one.
  std::optional<RegistryWatchOptions> registry;
  // The compositor's window list (wlroots', or KWin's where KWin trusts this
  // program), for a Wayland session; where the compositor offers none,
  // nothing. Beside the registry and the X11 watch, a program is reported
  // by the first of them that sees it.
  bool window_lists = false;
  // Who makes the sources above: the code linked into the program
  // (MakeWatchSources, library ql_watch_sources), for a tool or test that
  // uses the sources' own calls; or, null, libquillet-watch.so, loaded on a
  // worker on the event loop's turn after the watch starts (module_watch.h),
  // for the desktop program, which links none of the watch's libraries. The
  // sources of the module are there only once it is loaded.
  WatchSourcesMaker sources = nullptr;
  // Runs on the program's thread once the X server of the X11 watch has gone
  // away; the watch has stopped by then.
  std::function<void()> on_display_lost;
  Shell* shell = nullptr;        // may be null
  SystemInfo* system = nullptr;  // may be null
  std::function<void()> release_capture;
  Sound sound = Sound::kServer;
  HandleScope handles = HandleScope::kShared;
  Inbox inbox = Inbox::kPostbox;
  Connect connect = Connect::kAtOnce;
  // The previous-instance test. Null: the instance lock is taken at the first
  // question. A program whose launcher took the lock already passes one that
  // answers false.
  InstanceTest* instance = nullptr;
};

class LinuxDesktop {
 public:
  // Fails only when the loop is missing; everything else degrades and says
  // so through problems() (and watch_problem() for the watch).
  static Result<std::unique_ptr<LinuxDesktop>> Install(LinuxDesktopParts parts);
  // Stops the watch, takes the back-end out and empties the tables.
  ~LinuxDesktop();

  // Ends the desktop's workers for a program about to end without this
  // object's end (_exit), so that none is left ended and not joined. The
  // modules' loads under way (the sound player's, the watch's) are waited
  // for and their workers joined: what a load made is kept, as if the
  // program went on, and a load not begun yet is not begun. The background
  // thread ends as BackgroundThread::End says: joined when idle, and not
  // waited for while at a piece of work, which can block without end.
  void EndWorkers();

  // The sources' accessors are null until the sources are made: at once
  // when they are linked, once the module is loaded otherwise.
  // The X11 message watch, when one was asked for and the X server answered.
  X11Watch* watch() const;
  // The registry's program watch, when one was asked for.
  RegistryWatch* registry_watch() const;
  // The wlroots window list, when one was asked for and the compositor has it.
  ToplevelListWatch* toplevel_list() const;
  // KWin's window list, when one was asked for and KWin lets this program read it.
  PlasmaWindowWatch* plasma_windows() const;
  // What the back-end reports through: every source above; null when there is none.
  MessageWatch* message_watch() const;
  // Why there is no X11 watch; empty when there is one or none was asked
  // for. The module's sources say it themselves, when they are made.
  const std::string& watch_problem() const;
  // One line per part that could not be had (no runtime folder, no postbox…).
  const std::string& problems() const { return problems_; }

  LinuxDesktop(const LinuxDesktop&) = delete;
  LinuxDesktop& operator=(const LinuxDesktop&) = delete;

  class Parts;

 private:
  LinuxDesktop() = default;
  std::unique_ptr<Parts> parts_;
  std::string problems_;
  BackendInstall installed_;  // last, so that it ends before the parts
};

}  // namespace platform::linux_desktop
