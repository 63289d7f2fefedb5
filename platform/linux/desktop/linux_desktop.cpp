#include "linux_desktop.h"

#include <cstdio>

#include "background_thread.h"
#include "handle_table.h"
#include "platform/paths.h"
#include "platform/window_table.h"
#include "postbox.h"
#include "pulse_player.h"
#include "sound_file.h"
#include "sound_theme.h"
#include "startup.h"

namespace platform::linux_desktop {
namespace {

class PostboxPoster : public CrossProcessPoster {
 public:
  bool Post(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) override {
    return PostToWindow(hwnd, msg, wparam, lparam);
  }
};

class PlayerOutput : public SoundOutput {
 public:
  PlayerOutput(std::unique_ptr<PulsePlayer> player, std::string windows_directory)
      : player_(std::move(player)), windows_directory_(std::move(windows_directory)) {}

  void PlayAsync(const std::string& name) override {
    if (!player_) return;
    // The name is looked up without regard to case, as users' files were
    // named for a file system that did not tell case apart. A name that
    // finds no file may be an event of the desktop's sound theme ("bell");
    // anything else goes on as it is, and the player plays the default sound.
    auto path = SoundFileFor(name, windows_directory_, DesktopSoundThemePlaces);
    player_->Play(path ? *path : paths::ToLinux(name));
  }

  std::vector<std::string> PlayableExtensions() const override { return SoundFile::PlayableExtensions(); }
  std::string SoundFolder() const override { return ThemeSoundFolder(DesktopSoundThemePlaces()); }

 private:
  std::unique_ptr<PulsePlayer> player_;
  std::string windows_directory_;
};

class NoSound : public SoundOutput {
 public:
  void PlayAsync(const std::string&) override {}
};

}  // namespace

class LinuxDesktop::Parts {
 public:
  std::unique_ptr<InstanceTest> instance = MakeLockInstanceTest();
  std::unique_ptr<LibraryLoader> libraries = MakeLibraryLoader();
  PostboxPoster poster;
  std::unique_ptr<SoundOutput> sound;
  std::unique_ptr<Postbox> postbox;
  std::unique_ptr<BackgroundThread> background;
  // Before the sources, which use it to its end.
  ProgramClaims claims;
  std::unique_ptr<X11Watch> watch;
  std::unique_ptr<ClaimingWatch> claiming_x11;
  std::unique_ptr<RegistryWatch> registry;
  std::unique_ptr<ToplevelListWatch> toplevel_list;
  std::unique_ptr<PlasmaWindowWatch> plasma_windows;
  std::unique_ptr<SessionWatch> session;
  EventLoop* loop = nullptr;
};

Result<std::unique_ptr<LinuxDesktop>> LinuxDesktop::Install(LinuxDesktopParts given) {
  if (!given.loop) return Error{"the Linux desktop needs an event loop"};
  std::unique_ptr<LinuxDesktop> desktop(new LinuxDesktop());
  auto parts = std::make_unique<Parts>();
  parts->loop = given.loop;
  parts->background = std::make_unique<BackgroundThread>(*given.loop);
  ProgramPlaces places = LinuxProgramPlaces();

  if (given.watch) {
    Result<std::unique_ptr<X11Watch>> made = X11Watch::Create(*given.loop, *given.watch);
    if (made) {
      parts->watch = std::move(*made);
    } else {
      desktop->watch_problem_ = made.error();
    }
  }
  if (given.window_lists) {
    ToplevelListWatchOptions options;
    options.claims = &parts->claims;
    if (auto made = ToplevelListWatch::Create(*given.loop, std::move(options))) parts->toplevel_list = std::move(*made);
  }
  // KWin's list knows each window's process: the X server's clients are
  // left to the X11 watch by asking the X server, as the registry does.
  if (given.window_lists && !parts->toplevel_list) {
    PlasmaWindowWatchOptions options;
    options.claims = &parts->claims;
    if (X11Watch* x11 = parts->watch.get()) {
      options.reported_elsewhere = [x11](pid_t pid) { return x11->IsClientProcess(pid); };
    }
    if (auto made = PlasmaWindowWatch::Create(*given.loop, std::move(options))) parts->plasma_windows = std::move(*made);
  }
  const bool window_list = parts->toplevel_list || parts->plasma_windows;
  // The X11 watch's programs are claimed for the window lists' sake only:
  // a compositor's list shows Xwayland's windows too.
  if (parts->watch && parts->toplevel_list) {
    parts->claiming_x11 = std::make_unique<ClaimingWatch>(*parts->watch, ProgramSource::kX11, parts->claims);
  }
  if (given.registry) {
    RegistryWatchOptions options = *given.registry;
    if (!options.reported_elsewhere) {
      X11Watch* x11 = parts->watch.get();
      ProgramClaims* claims = window_list ? &parts->claims : nullptr;
      if (x11 || claims) {
        options.reported_elsewhere = [x11, claims](pid_t pid) {
          return (x11 && x11->IsClientProcess(pid)) || (claims && claims->RegistryReportedElsewhere(pid));
        };
      }
    }
    parts->registry = RegistryWatch::Create(*given.loop, std::move(options));
  }
  if (parts->watch || parts->registry || window_list) {
    MessageWatch* x11 = parts->watch.get();
    if (parts->claiming_x11) x11 = parts->claiming_x11.get();
    parts->session = std::make_unique<SessionWatch>(std::vector<MessageWatch*>{
        x11, parts->registry.get(), parts->toplevel_list.get(), parts->plasma_windows.get()});
  }

  if (given.sound == Sound::kServer) {
    PulsePlayer::Options options;
    options.on_unreachable = [] {
      std::fputs(
          "quillet: no sound server answers, so no sound is heard; Quillet plays through PulseAudio or PipeWire's "
          "PulseAudio service at $PULSE_SERVER, else $XDG_RUNTIME_DIR/pulse/native (\"pactl info\" tells whether "
          "one runs) and keeps trying\n",
          stderr);
    };
    parts->sound = std::make_unique<PlayerOutput>(PulsePlayer::Create(std::move(options)), places.windows_directory);
  } else {
    parts->sound = std::make_unique<NoSound>();
  }

  // Messages from the user's other processes, such as the wake-up from a
  // second copy, arrive here and are handled on the program's thread.
  if (given.inbox == Inbox::kPostbox) {
    Result<std::unique_ptr<Postbox>> made = Postbox::Create();
    if (made) {
      parts->postbox = std::move(*made);
      Postbox* postbox = parts->postbox.get();
      given.loop->WatchFd(postbox->fd(), [postbox] {
        postbox->Drain([](win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
          Windows().Deliver(hwnd, msg, wparam, lparam);
        });
      });
    } else {
      desktop->problems_ += "no wake-up from a second copy: " + made.error() + "\n";
    }
  }

  Backend backend;
  backend.name = "linux";
  backend.places = places;
  backend.loop = given.loop;
  backend.sound = parts->sound.get();
  backend.shell = given.shell;
  backend.system = given.system;
  backend.poster = &parts->poster;
  backend.libraries = parts->libraries.get();
  backend.instance = given.instance ? given.instance : parts->instance.get();
  backend.watch = parts->session.get();
  backend.background = parts->background.get();
  backend.release_capture = given.release_capture;
  // Private handles come from the window table's own counter.
  if (given.handles == HandleScope::kShared) {
    backend.allocate_handle = [] { return AllocateHandle(); };
    backend.release_handle = [](win::HWND hwnd) { ReleaseHandle(hwnd); };
  }
  desktop->parts_ = std::move(parts);
  desktop->installed_ = InstallBackend(std::move(backend));
  return desktop;
}

LinuxDesktop::~LinuxDesktop() {
  if (!parts_) return;
  // The watch hands its records' handles back while the back-end answers.
  if (parts_->session) parts_->session->Stop();
  if (parts_->postbox) parts_->loop->UnwatchFd(parts_->postbox->fd());
  installed_.Remove();
}

X11Watch* LinuxDesktop::watch() const { return parts_ ? parts_->watch.get() : nullptr; }
RegistryWatch* LinuxDesktop::registry_watch() const { return parts_ ? parts_->registry.get() : nullptr; }
ToplevelListWatch* LinuxDesktop::toplevel_list() const { return parts_ ? parts_->toplevel_list.get() : nullptr; }
PlasmaWindowWatch* LinuxDesktop::plasma_windows() const { return parts_ ? parts_->plasma_windows.get() : nullptr; }
MessageWatch* LinuxDesktop::message_watch() const { return parts_ ? parts_->session.get() : nullptr; }

}  // namespace platform::linux_desktop
