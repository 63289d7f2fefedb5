#include "linux_desktop.h"

#include <cstdio>
#include <future>
#include <memory>

#include "background_thread.h"
#include "handle_table.h"
#include "platform/paths.h"
#include "platform/window_table.h"
#include "postbox.h"
#include "sound_module.h"
#include "startup.h"

namespace platform::linux_desktop {
namespace {

class PostboxPoster : public CrossProcessPoster {
 public:
  bool Post(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) override {
    return PostToWindow(hwnd, msg, wparam, lparam);
  }
};

// The sound output of its module (sound_module.h). Connect loads the module
// and makes the player on a worker, so that the program's thread goes on;
// whatever is asked of the output waits for that, and loads the module
// itself when nothing started it. Without the module no sound is heard,
// which is said once, and the dialog offers what any player plays.
class ModuleSound : public SoundOutput {
 public:
  ModuleSound(LibraryLoader& libraries, SoundModuleOptions options)
      : libraries_(libraries), options_(std::move(options)) {}

  void Connect() {
    if (loading_.valid() || loaded_) return;
    loading_ = std::async(std::launch::async, [this] { return Load(); });
  }

  void PlayAsync(const std::string& name) override {
    if (SoundOutput* output = Output()) output->PlayAsync(name);
  }

  std::vector<std::string> PlayableExtensions() const override {
    SoundOutput* output = Output();
    return output ? output->PlayableExtensions() : SoundOutput::PlayableExtensions();
  }

  std::string SoundFolder() const override {
    SoundOutput* output = Output();
    return output ? output->SoundFolder() : SoundOutput::SoundFolder();
  }

 private:
  std::unique_ptr<SoundOutput> Load() const {
    Result<void*> library = libraries_.Load(kSoundModuleFile);
    void* entry = library ? libraries_.Symbol(*library, kSoundModuleEntry) : nullptr;
    if (!entry) {
      std::string why =
          library ? std::string(kSoundModuleFile) + " has no entry point " + kSoundModuleEntry : library.error();
      std::fprintf(stderr, "quillet: no sound is heard: %s\n", why.c_str());
      return nullptr;
    }
    return std::unique_ptr<SoundOutput>(reinterpret_cast<SoundModuleEntry>(entry)(options_));
  }

  SoundOutput* Output() const {
    if (!loaded_) {
      output_ = loading_.valid() ? loading_.get() : Load();
      loaded_ = true;
    }
    return output_.get();
  }

  LibraryLoader& libraries_;
  SoundModuleOptions options_;
  // Before the output: a load still running when this ends is waited for
  // while what it uses is there.
  mutable std::future<std::unique_ptr<SoundOutput>> loading_;
  mutable bool loaded_ = false;
  mutable std::unique_ptr<SoundOutput> output_;
};

// Starts the sources on the event loop's turn after the one that asked, so
// that the window the program shows first goes to the display server before
// the sources' connections and round trips.
class NextTurnWatch : public MessageWatch {
 public:
  NextTurnWatch(EventLoop& loop, MessageWatch& sources) : loop_(loop), sources_(sources) {}
  ~NextTurnWatch() override { *alive_ = false; }

  void Start(Report report) override {
    if (pending_ || started_) return;
    pending_ = true;
    loop_.Post([this, alive = std::weak_ptr<bool>(alive_), report = std::move(report)]() mutable {
      auto still = alive.lock();
      if (!still || !*still || !pending_) return;
      pending_ = false;
      started_ = true;
      sources_.Start(std::move(report));
    });
  }

  void Stop() override {
    pending_ = false;
    if (!started_) return;
    started_ = false;
    sources_.Stop();
  }

 private:
  EventLoop& loop_;
  MessageWatch& sources_;
  bool pending_ = false;
  bool started_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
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
  std::unique_ptr<NextTurnWatch> next_turn;
  EventLoop* loop = nullptr;
  // Lets a task posted for the next turn know that the parts still live.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);
};

Result<std::unique_ptr<LinuxDesktop>> LinuxDesktop::Install(LinuxDesktopParts given) {
  if (!given.loop) return Error{"the Linux desktop needs an event loop"};
  std::unique_ptr<LinuxDesktop> desktop(new LinuxDesktop());
  auto parts = std::make_unique<Parts>();
  parts->loop = given.loop;
  parts->background = std::make_unique<BackgroundThread>(*given.loop);
  ProgramPlaces places = LinuxProgramPlaces();

  const bool next_turn = given.connect == Connect::kNextTurn;
  // One button watch runs in a process: on a Wayland session with Xwayland
  // the X11 watch's hears the native programs too; without an X server the
  // registry's hears them all.
  const bool wayland_buttons = given.registry && given.registry->buttons == ButtonSounds::kOn;
  if (given.watch) {
    X11WatchOptions options = *given.watch;
    if (next_turn) options.new_from = NewWindowsFrom::kCreate;
    if (wayland_buttons && options.buttons == ButtonSounds::kOn) options.wayland_buttons = true;
    Result<std::unique_ptr<X11Watch>> made = X11Watch::Create(*given.loop, options);
    if (made) {
      parts->watch = std::move(*made);
      if (options.wayland_buttons) given.registry->buttons = ButtonSounds::kOff;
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
    if (auto made = PlasmaWindowWatch::Create(*given.loop, std::move(options))) {
      parts->plasma_windows = std::move(*made);
    } else {
      desktop->problems_ += made.error() + "\n";
    }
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
    if (next_turn) parts->next_turn = std::make_unique<NextTurnWatch>(*given.loop, *parts->session);
  }

  if (given.sound == Sound::kServer) {
    SoundModuleOptions options;
    options.windows_directory = places.windows_directory;
    options.on_unreachable = [] {
      std::fputs(
          "quillet: no sound server answers, so no sound is heard; Quillet plays through PulseAudio or PipeWire's "
          "PulseAudio service at $PULSE_SERVER, else $XDG_RUNTIME_DIR/pulse/native (\"pactl info\" tells whether "
          "one runs) and keeps trying\n",
          stderr);
    };
    auto player = std::make_unique<ModuleSound>(*parts->libraries, std::move(options));
    if (next_turn) {
      given.loop->Post([output = player.get(), alive = std::weak_ptr<bool>(parts->alive)] {
        if (auto still = alive.lock(); still && *still) output->Connect();
      });
    } else {
      player->Connect();
    }
    parts->sound = std::move(player);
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
  backend.watch = parts->next_turn ? static_cast<MessageWatch*>(parts->next_turn.get()) : parts->session.get();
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
  *parts_->alive = false;
  // The watch hands its records' handles back while the back-end answers.
  if (parts_->next_turn) parts_->next_turn->Stop();
  if (parts_->session) parts_->session->Stop();
  if (parts_->postbox) parts_->loop->UnwatchFd(parts_->postbox->fd());
  installed_.Remove();
}

X11Watch* LinuxDesktop::watch() const { return parts_ ? parts_->watch.get() : nullptr; }
RegistryWatch* LinuxDesktop::registry_watch() const { return parts_ ? parts_->registry.get() : nullptr; }
ToplevelListWatch* LinuxDesktop::toplevel_list() const { return parts_ ? parts_->toplevel_list.get() : nullptr; }
PlasmaWindowWatch* LinuxDesktop::plasma_windows() const { return parts_ ? parts_->plasma_windows.get() : nullptr; }
MessageWatch* LinuxDesktop::message_watch() const {
  if (!parts_) return nullptr;
  return parts_->next_turn ? static_cast<MessageWatch*>(parts_->next_turn.get()) : parts_->session.get();
}

}  // namespace platform::linux_desktop
