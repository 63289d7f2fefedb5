// The message watch of libquillet-watch.so (watch_module.h), for the desktop
// program, which links none of the watch's libraries. Start loads the module
// on a worker, on the event loop's next turn, then makes the sources on the
// program's thread and starts them; until then the watch is simply not yet
// running. Without the module (missing, broken, or without its entry point)
// one line says so, and the program goes on without program and button
// sounds.
#pragma once

#include <future>
#include <memory>
#include <string>

#include "platform/backend.h"
#include "platform/linux/watch/watch_sources.h"

namespace platform::linux_desktop {

class ModuleWatch : public MessageWatch {
 public:
  // OPTIONS are what the module makes. An X11 watch asked for is given its
  // connection now (the one in the options, else one made here), listening
  // on the root from now on, so that a window made before the module is
  // loaded still counts as new. LOOP and LIBRARIES must outlive the watch.
  ModuleWatch(EventLoop& loop, LibraryLoader& libraries, WatchSourcesOptions options);
  ~ModuleWatch() override;

  void Start(Report report) override;
  void Stop() override;
  // Waits for a load under way, which joins its worker; the sources are
  // still made on the program's thread, at the turn the load posted.
  void EndLoad();

  // The sources, once the module made them; null before and without it.
  WatchSources* sources() const { return sources_.get(); }

  ModuleWatch(const ModuleWatch&) = delete;
  ModuleWatch& operator=(const ModuleWatch&) = delete;

 private:
  struct Loaded {
    void* entry = nullptr;
    std::string problem;  // why there is no entry point
  };

  void BeginLoad();
  void MakeSources();
  // Closes the X connection the module was to take over, if it is still here.
  void DropConnection();

  EventLoop& loop_;
  LibraryLoader& libraries_;
  WatchSourcesOptions options_;
  Report report_;
  bool wanted_ = false;   // started and not stopped since
  bool running_ = false;  // the sources run
  bool load_begun_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<WatchSources> sources_;
  // Last, so that it ends first: a load still under way is waited for while
  // everything it posts its end to is still there.
  std::future<Loaded> loading_;
};

}  // namespace platform::linux_desktop
