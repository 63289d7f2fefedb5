#include "linux_desktop.h"

#include <cstdio>
#include <future>
#include <memory>

#include "background_thread.h"
#include "handle_table.h"
#include "module_watch.h"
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

  // Waits for a load under way and takes what it made, which joins its
  // worker. Starts no load of its own.
  void EndLoad() {
    if (!loaded_ && loading_.valid()) Output();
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
  ModuleSound* module_sound = nullptr;  // the sound, when it is the module's
  std::unique_ptr<Postbox> postbox;
  std::unique_ptr<BackgroundThread> background;
  // The watch's sources when linked, and what starts them on the next turn;
  // or the module's watch, which makes its own.
  std::unique_ptr<WatchSources> sources;
  std::unique_ptr<NextTurnWatch> next_turn;
  std::unique_ptr<ModuleWatch> module_watch;
  EventLoop* loop = nullptr;
  // Lets a task posted for the next turn know that the parts still live.
  std::shared_ptr<bool> alive = std::make_shared<bool>(true);

  WatchSources* current_sources() const {
    if (module_watch) return module_watch->sources();
    return sources.get();
  }
  // What the back-end reports through; null when no source was asked for
  // or none could be had.
  MessageWatch* front() const {
    if (module_watch) return module_watch.get();
    if (next_turn) return next_turn.get();
    return sources ? sources->watch() : nullptr;
  }
};

namespace {

// What the parts ask of the watch's sources; nothing when no source is asked for.
std::optional<WatchSourcesOptions> WatchAsked(LinuxDesktopParts& given) {
  if (!given.watch && !given.registry && !given.window_lists) return std::nullopt;
  WatchSourcesOptions options;
  options.x11 = std::move(given.watch);
  options.registry = std::move(given.registry);
  options.window_lists = given.window_lists;
  options.on_display_lost = std::move(given.on_display_lost);
  // Started late, the X11 watch still counts every window made from now on
  // as new, so a program started in between is heard.
  if (options.x11 && given.connect == Connect::kNextTurn) options.x11->new_from = NewWindowsFrom::kCreate;
  return options;
}

}  // namespace

Result<std::unique_ptr<LinuxDesktop>> LinuxDesktop::Install(LinuxDesktopParts given) {
  if (!given.loop) return Error{"the Linux desktop needs an event loop"};
  std::unique_ptr<LinuxDesktop> desktop(new LinuxDesktop());
  auto parts = std::make_unique<Parts>();
  parts->loop = given.loop;
  parts->background = std::make_unique<BackgroundThread>(*given.loop);
  ProgramPlaces places = LinuxProgramPlaces();

  const bool next_turn = given.connect == Connect::kNextTurn;
  if (std::optional<WatchSourcesOptions> asked = WatchAsked(given)) {
    if (given.sources) {
      parts->sources = given.sources(*given.loop, std::move(*asked));
      desktop->problems_ += parts->sources->problems();
      if (next_turn && parts->sources->watch()) {
        parts->next_turn = std::make_unique<NextTurnWatch>(*given.loop, *parts->sources->watch());
      }
    } else {
      parts->module_watch = std::make_unique<ModuleWatch>(*given.loop, *parts->libraries, std::move(*asked));
    }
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
    parts->module_sound = player.get();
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
  backend.watch = parts->front();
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
  if (MessageWatch* watch = parts_->front()) watch->Stop();
  if (parts_->postbox) parts_->loop->UnwatchFd(parts_->postbox->fd());
  installed_.Remove();
}

void LinuxDesktop::EndWorkers() {
  if (!parts_) return;
  if (parts_->module_sound) parts_->module_sound->EndLoad();
  if (parts_->module_watch) parts_->module_watch->EndLoad();
  parts_->background->End();
}

X11Watch* LinuxDesktop::watch() const {
  WatchSources* sources = parts_ ? parts_->current_sources() : nullptr;
  return sources ? sources->x11() : nullptr;
}
RegistryWatch* LinuxDesktop::registry_watch() const {
  WatchSources* sources = parts_ ? parts_->current_sources() : nullptr;
  return sources ? sources->registry() : nullptr;
}
ToplevelListWatch* LinuxDesktop::toplevel_list() const {
  WatchSources* sources = parts_ ? parts_->current_sources() : nullptr;
  return sources ? sources->toplevel_list() : nullptr;
}
PlasmaWindowWatch* LinuxDesktop::plasma_windows() const {
  WatchSources* sources = parts_ ? parts_->current_sources() : nullptr;
  return sources ? sources->plasma_windows() : nullptr;
}
MessageWatch* LinuxDesktop::message_watch() const { return parts_ ? parts_->front() : nullptr; }
const std::string& LinuxDesktop::watch_problem() const {
  static const std::string none;
  WatchSources* sources = parts_ ? parts_->current_sources() : nullptr;
  return sources ? sources->x11_problem() : none;
}

}  // namespace platform::linux_desktop
