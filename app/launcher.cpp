// quillet: the program. This small launcher does the start-up's first step,
// the hand-off to a copy that runs already, before any desktop library is
// loaded, so that a second start wakes the first and ends within a few
// milliseconds. Only the first copy goes on to load the desktop program,
// libquillet-desktop.so, from its own folder.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "engine/main_form.h"
#include "forms/runtime.h"
#include "platform/backend.h"
#include "startup.h"

namespace {

// Nothing here runs an event loop; the hand-off needs none.
class NoLoop : public platform::EventLoop {
 public:
  void Post(std::function<void()>) override {}
  TimerId StartTimer(int, std::function<void()>) override { return -1; }
  void StopTimer(TimerId) override {}
  void WatchFd(int, std::function<void()>) override {}
  void UnwatchFd(int) override {}
  std::int64_t NowMs() const override { return 0; }
  int Run() override { return 0; }
  void Quit(int) override {}
};

// Why this is no desktop session Quillet can run in; empty when it is one.
// Quillet runs on X11 and on Wayland (where it uses Xwayland too, if the
// session has it).
std::string MissingDesktopSession() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value && *value) return {};
  }
  return "no desktop session here (neither DISPLAY nor WAYLAND_DISPLAY is set); start Quillet from an X11 or "
         "Wayland desktop";
}

// The back-end the hand-off runs on: the instance lock, the library loader
// and the program's places, no more.
struct StartupDesktop {
  NoLoop loop;
  std::unique_ptr<platform::InstanceTest> instance = platform::linux_desktop::MakeLockInstanceTest();
  std::unique_ptr<platform::LibraryLoader> libraries = platform::linux_desktop::MakeLibraryLoader();
  platform::BackendInstall installed;

  StartupDesktop() {
    platform::Backend backend;
    backend.name = "linux";
    backend.places = platform::linux_desktop::LinuxProgramPlaces();
    backend.loop = &loop;
    backend.instance = instance.get();
    backend.libraries = libraries.get();
    installed = platform::InstallBackend(std::move(backend));
  }
};

}  // namespace

int main(int argc, char** argv) {
  // Lives until main ends, and holds the instance lock as long: the kernel
  // lets go of it however this process ends.
  StartupDesktop startup;

  if (engine::MainForm::WakeRunningCopy()) return 0;

  if (std::string missing = MissingDesktopSession(); !missing.empty()) {
    std::fprintf(stderr, "quillet: %s\n", missing.c_str());
    return 1;
  }

  std::string library = platform::CurrentBackend().places.program_folder + "/libquillet-desktop.so";
  // The desktop program puts its own back-end in place; the lock stays held.
  startup.installed.Remove();
  // Lazy binding: the desktop library and the libraries it brings call only a
  // part of what they import before the icon shows, and binding all of it up
  // front costs the first start about a millisecond.
  void* desktop = ::dlopen(library.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!desktop) {
    std::fprintf(stderr, "quillet: cannot load %s: %s\n", library.c_str(), ::dlerror());
    return 1;
  }
  using DesktopMain = int (*)(int, char**);
  auto desktop_main = reinterpret_cast<DesktopMain>(::dlsym(desktop, "quillet_desktop_main"));
  if (!desktop_main) {
    std::fprintf(stderr, "quillet: %s has no entry point quillet_desktop_main\n", library.c_str());
    return 1;
  }
  return desktop_main(argc, argv);
}
