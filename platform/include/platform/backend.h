// The contract between the platform calls the logic makes and the desktop that
// answers them. A back-end (the simulated desktop, or the Linux desktop) fills
// a Backend at start-up and installs it; the free functions of user.h,
// kernel.h, mmsystem.h and shell.h then answer from it. The logic includes only
// those headers and never learns which back-end runs. Installing returns a
// guard, and the back-end stays installed exactly as long as it lives.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/win16.h"

namespace platform {

class WindowTable;
class ModuleTable;
class MenuTable;

// The program's one thread and its event queue. Everything the logic does runs
// inside callbacks of this loop, one at a time.
class EventLoop {
 public:
  using TimerId = int;
  virtual ~EventLoop() = default;
  // Runs FN later on the program's thread. Safe to call from any thread.
  virtual void Post(std::function<void()> fn) = 0;
  // Calls FN every INTERVAL_MS milliseconds of this loop's clock until stopped.
  virtual TimerId StartTimer(int interval_ms, std::function<void()> fn) = 0;
  virtual void StopTimer(TimerId id) = 0;
  // Calls ON_READABLE on the program's thread whenever FD can be read.
  virtual void WatchFd(int fd, std::function<void()> on_readable) = 0;
  virtual void UnwatchFd(int fd) = 0;
  // Milliseconds on this loop's clock (monotonic; the simulated clock in tests).
  virtual std::int64_t NowMs() const = 0;
  virtual int Run() = 0;
  virtual void Quit(int code) = 0;
};

// Work that can take long, such as reading a folder of many files, done away
// from the program's thread so that its events go on being handled.
class BackgroundWork {
 public:
  virtual ~BackgroundWork() = default;
  // Runs WORK away from the program's thread, one piece of work after
  // another in the order given, then DONE on the program's thread.
  virtual void Run(std::function<void()> work, std::function<void()> done) = 0;
};

// What sndPlaySound hands on: NAME exactly as the logic passed it.
class SoundOutput {
 public:
  virtual ~SoundOutput() = default;
  virtual void PlayAsync(const std::string& name) = 0;
  // What the file dialog offers as "Sound Files": the extensions (lower case,
  // no dot) of the formats the player plays.
  virtual std::vector<std::string> PlayableExtensions() const { return {"wav"}; }
  // The folder (Linux path) where the desktop keeps its sounds, where the file
  // dialog opens when the box names no folder; empty when there is none.
  virtual std::string SoundFolder() const { return {}; }
};

// ShellExecute: starts a program on a document and does not wait for it.
class Shell {
 public:
  virtual ~Shell() = default;
  // Returns a value greater than 32 on success, as the Windows call does.
  virtual int Execute(win::HWND owner, const std::string& operation, const std::string& file,
                      const std::string& parameters, const std::string& directory, int show) = 0;
  // What to tell the user when Execute gave RESULT (32 or less) for these
  // arguments: what was tried and where the document is.
  virtual std::string FailureMessage(int result, const std::string& file, const std::string& parameters) const {
    return "\"" + file + "\" could not be started on " + parameters + " (error " + std::to_string(result) + ").";
  }
};

// The figures the About box shows and the colours of the window system.
class SystemInfo {
 public:
  virtual ~SystemInfo() = default;
  // Memory available to programs, in bytes. Wider than the 32 bits of old so
  // that a machine with more than 4 GB free shows the right figure.
  virtual std::uint64_t FreeMemoryBytes() = 0;
  // A percentage from 0 to 100 of what limits a desktop program here.
  virtual int FreeResourcesPercent() = 0;
  virtual win::COLORREF SysColor(int index) = 0;
};

// Messages posted to windows that live in another process.
class CrossProcessPoster {
 public:
  virtual ~CrossProcessPoster() = default;
  virtual bool Post(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) = 0;
};

// Loads a library by its Windows file name and finds its entry points.
class LibraryLoader {
 public:
  virtual ~LibraryLoader() = default;
  virtual Result<void*> Load(const std::string& file_name) = 0;
  // Names match without regard to letter case.
  virtual void* Symbol(void* library, const std::string& name) = 0;
};

// The message watch: reports chosen messages of the windows of all programs.
class MessageWatch {
 public:
  using Report = std::function<void(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam)>;
  virtual ~MessageWatch() = default;
  // Starts reporting window creation (WM_CREATE), destruction (WM_DESTROY) and
  // commands (WM_COMMAND). REPORT runs on the program's thread, one report at a
  // time; the window handles it names are in Windows() while it runs.
  virtual void Start(Report report) = 0;
  virtual void Stop() = 0;
};

// The previous-instance test of the forms run-time.
class InstanceTest {
 public:
  virtual ~InstanceTest() = default;
  // True when another copy of this program is running. Asked once, at start.
  virtual bool PreviousInstance() = 0;
};

// Where the program file lives and which folder plays the Windows directory.
struct ProgramPlaces {
  std::string program_folder;     // Linux path of the folder holding the program
  std::string windows_directory;  // Linux path; quillet.ini and win.ini live here
};

struct Backend {
  std::string name;  // "simulated" or "linux"
  ProgramPlaces places;
  EventLoop* loop = nullptr;
  SoundOutput* sound = nullptr;
  Shell* shell = nullptr;
  SystemInfo* system = nullptr;
  CrossProcessPoster* poster = nullptr;  // may be null: no other processes
  LibraryLoader* libraries = nullptr;
  InstanceTest* instance = nullptr;
  MessageWatch* watch = nullptr;          // may be null: no watch on this desktop
  BackgroundWork* background = nullptr;   // may be null: such work runs at once, in place
  std::function<void()> release_capture;  // may be empty
  // Hands out window handles; the Linux desktop shares them with other processes.
  std::function<win::HWND()> allocate_handle;
  std::function<void(win::HWND)> release_handle;
};

// What InstallBackend put in place, for as long as this guard lives. Its end
// (or Remove) empties the tables, handing the back-end's window handles back
// while it still answers, and takes the back-end out, so that nothing is left
// pointing at a desktop that is gone. The desktop that fills the Backend owns
// the guard: the simulated desktop and the Linux desktop each keep theirs.
class [[nodiscard]] BackendInstall {
 public:
  BackendInstall() = default;  // holds no install
  BackendInstall(BackendInstall&& other) noexcept : serial_(other.serial_) { other.serial_ = 0; }
  BackendInstall& operator=(BackendInstall&& other) noexcept;
  ~BackendInstall() { Remove(); }

  void Remove();
  bool active() const { return serial_ != 0; }

 private:
  friend BackendInstall InstallBackend(Backend backend);
  explicit BackendInstall(std::uint64_t serial) : serial_(serial) {}
  std::uint64_t serial_ = 0;
};

// Installs BACKEND, with empty tables, until the returned guard ends. One
// back-end is installed at a time: a second install while one is in place
// is a programming error, and ends the program with a message.
[[nodiscard]] BackendInstall InstallBackend(Backend backend);
const Backend& CurrentBackend();
bool HasBackend();
// A number of its own for each install, 0 while none is in place: what was
// bound to one back-end (the instance link library's entry points) is known
// to be stale when it changes.
std::uint64_t BackendSerial();

// Hands WORK to the back-end's BackgroundWork, or runs WORK and DONE at once
// when it has none.
void RunInBackground(std::function<void()> work, std::function<void()> done);

WindowTable& Windows();
ModuleTable& Modules();
MenuTable& Menus();

}  // namespace platform
