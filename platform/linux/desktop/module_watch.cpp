#include "module_watch.h"

#include <xcb/xcb.h>

#include <cstdio>
#include <utility>

#include "platform/linux/watch/watch_module.h"
#include "platform/process_state.h"

namespace platform::linux_desktop {
namespace {

// From now on the X server queues a CreateNotify for every window made on
// the root, which the X11 watch finds waiting when it starts and takes as
// new. The watch sets its own mask on the root when it is made; what else
// the root sees in between it reads afresh when it starts.
void ListenForNewWindows(xcb_connection_t* c) {
  const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
  xcb_change_window_attributes(c, screen->root, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(c);
}

// The connection the X11 watch will take over: the one handed in, else one
// of its own. Null when the server does not answer; the watch then makes
// its own attempt, and says why it failed.
xcb_connection_t* WatchConnection(X11WatchOptions& x11) {
  xcb_connection_t* c = x11.connection;
  if (!c) c = xcb_connect(x11.display.empty() ? nullptr : x11.display.c_str(), nullptr);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return nullptr;
  }
  return c;
}

}  // namespace

ModuleWatch::ModuleWatch(EventLoop& loop, LibraryLoader& libraries, WatchSourcesOptions options)
    : loop_(loop), libraries_(libraries), options_(std::move(options)) {
  if (options_.x11) {
    options_.x11->connection = WatchConnection(*options_.x11);
    if (options_.x11->connection) {
      ListenForNewWindows(options_.x11->connection);
      options_.x11->new_from = NewWindowsFrom::kCreate;
    }
  }
}

ModuleWatch::~ModuleWatch() {
  *alive_ = false;
  if (loading_.valid()) loading_.wait();
  Stop();
  DropConnection();
}

// wait() returns once the worker's thread has ended: std::async's thread is
// joined by the first wait for its result, and get() still has it after.
void ModuleWatch::EndLoad() {
  if (loading_.valid()) loading_.wait();
}

void ModuleWatch::DropConnection() {
  if (!options_.x11 || !options_.x11->connection) return;
  xcb_disconnect(options_.x11->connection);
  options_.x11->connection = nullptr;
}

void ModuleWatch::Start(Report report) {
  if (wanted_) return;
  wanted_ = true;
  report_ = std::move(report);
  if (sources_) {
    if (MessageWatch* watch = sources_->watch()) {
      running_ = true;
      watch->Start(report_);
    }
    return;
  }
  if (load_begun_) return;
  load_begun_ = true;
  // On the next turn, so that what the program shows first goes to the
  // display server before the loader takes its lock.
  loop_.Post([this, alive = std::weak_ptr<bool>(alive_)] {
    if (auto still = alive.lock(); still && *still) BeginLoad();
  });
}

void ModuleWatch::Stop() {
  wanted_ = false;
  if (!running_) return;
  running_ = false;
  if (sources_ && sources_->watch()) sources_->watch()->Stop();
}

void ModuleWatch::BeginLoad() {
  loading_ = std::async(std::launch::async, [this, alive = std::weak_ptr<bool>(alive_)] {
    Loaded loaded;
    Result<void*> library = libraries_.Load(kWatchModuleFile);
    if (library) loaded.entry = libraries_.Symbol(*library, kWatchModuleEntry);
    if (!library) {
      loaded.problem = library.error();
    } else if (!loaded.entry) {
      loaded.problem = std::string(kWatchModuleFile) + " has no entry point " + kWatchModuleEntry;
    }
    loop_.Post([this, alive] {
      if (auto still = alive.lock(); still && *still) MakeSources();
    });
    return loaded;
  });
}

void ModuleWatch::MakeSources() {
  Loaded loaded = loading_.get();
  if (!loaded.entry) {
    std::fprintf(stderr, "quillet: no program or button sounds: %s\n", loaded.problem.c_str());
    // Nothing will read what the X server queues on the root's account: a
    // connection kept would have it hold every window's events from now on.
    DropConnection();
    return;
  }
  WatchModuleCall call;
  call.state = ThisProcessState();
  call.loop = &loop_;
  call.options = std::move(options_);
  options_ = {};
  sources_.reset(reinterpret_cast<WatchModuleEntry>(loaded.entry)(call));
  if (!sources_) return;
  if (!sources_->x11_problem().empty()) {
    std::fprintf(stderr, "quillet: no program or button sounds: %s\n", sources_->x11_problem().c_str());
  }
  if (!sources_->problems().empty()) std::fprintf(stderr, "quillet: %s", sources_->problems().c_str());
  if (wanted_ && sources_->watch()) {
    running_ = true;
    sources_->watch()->Start(report_);
  }
}

}  // namespace platform::linux_desktop
