// The simulated desktop: windows, modules, posted messages, a clock that
// drives timers and a sound player that records each request, all in memory
// and deterministic. Tests and quillet-replay drive the logic through it.
// Files are real: the Windows directory is a folder the caller names.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/window_table.h"

namespace sim {

class SimEventLoop : public platform::EventLoop {
 public:
  void Post(std::function<void()> fn) override;
  TimerId StartTimer(int interval_ms, std::function<void()> fn) override;
  void StopTimer(TimerId id) override;
  void WatchFd(int fd, std::function<void()> on_readable) override {}
  void UnwatchFd(int fd) override {}
  std::int64_t NowMs() const override { return now_ms_; }
  // Runs what is pending and returns; the simulated desktop has no idle wait.
  int Run() override;
  void Quit(int code) override {
    quit_ = true;
    exit_code_ = code;
  }

  // Runs every posted callback, including those posted while running.
  void RunPending();
  // Whether a posted callback waits to run.
  bool HasPending() const { return posted_count_.load() != 0; }
  // Moves the clock on by MS, running each timer tick that falls due on the
  // way (a tick due exactly at the new time runs too), with the posted
  // callbacks it causes, in time order.
  //
  // Idle beats are skipped in one step, so that a long wait costs what
  // happens in it rather than its length: a beat is idle when its timer's
  // previous beat caused nothing (posted nothing, started or stopped no timer)
  // and nothing has happened since. Such a beat finds the program as the
  // previous one left it, and every timer of the program does the same thing
  // for the same state (Timer1 empties a name), so it would change nothing.
  void AdvanceBy(std::int64_t ms);
  bool QuitRequested() const { return quit_; }
  int ExitCode() const { return exit_code_; }
  std::size_t TimerCount() const { return timers_.size(); }
  // The timer beats run and those skipped as idle, since the loop was made.
  std::uint64_t BeatsRun() const { return beats_run_; }
  std::uint64_t BeatsSkipped() const { return beats_skipped_; }

 private:
  static constexpr std::uint64_t kNeverQuiet = ~std::uint64_t{0};
  struct TimerEntry {
    // A constructor of its own, so that emplace can build one in place with
    // every compiler the project builds with (clang 14 has no parenthesised
    // aggregate initialisation).
    TimerEntry(int interval, std::int64_t due, std::function<void()>&& callback)
        : interval_ms(interval), next_due(due), fn(std::move(callback)) {}
    int interval_ms;
    std::int64_t next_due;
    std::function<void()> fn;
    // The count of happenings after its last beat when that beat caused
    // nothing; kNeverQuiet otherwise.
    std::uint64_t quiet_since = kNeverQuiet;
  };
  std::uint64_t Happenings() const { return posts_.load() + timer_changes_; }
  bool Idle(const TimerEntry& timer) const;
  // Moves every idle timer past its beats before the first beat that is not
  // idle (or the target). False when no beat could be skipped.
  bool SkipIdleBeats(std::int64_t target);

  // Posts may come from other threads. Every timer beat and report asks
  // whether anything is pending or has happened, so those two counts are
  // read without taking the lock.
  mutable std::mutex mutex_;                  // guards posted_
  std::atomic<std::size_t> posted_count_{0};  // posted_.size(), changed under mutex_
  // The happenings, in two counts: posts may come from any thread, while
  // timers are started and stopped on the loop's own, so that count needs no
  // atomic step (which would cost more than the rest of a start or stop).
  std::atomic<std::uint64_t> posts_{0};
  std::uint64_t timer_changes_ = 0;
  std::uint64_t beats_run_ = 0;
  std::uint64_t beats_skipped_ = 0;
  std::deque<std::function<void()>> posted_;
  // In the order started (ids only grow), so ties go to the first started.
  // A program has a timer or two, and a timer is re-armed at every beat: a
  // vector keeps its room between beats where a map would allocate a node.
  std::vector<std::pair<TimerId, TimerEntry>> timers_;
  std::vector<std::pair<TimerId, TimerEntry>>::iterator FindTimer(TimerId id);
  TimerId next_timer_ = 1;
  std::int64_t now_ms_ = 0;
  bool quit_ = false;
  int exit_code_ = 0;
};

struct PlayRequest {
  std::int64_t time_ms;
  std::string name;
};

class RecordingSound : public platform::SoundOutput {
 public:
  explicit RecordingSound(const SimEventLoop& loop) : loop_(loop) {}
  void PlayAsync(const std::string& name) override;
  std::vector<std::string> PlayableExtensions() const override { return extensions; }
  std::string SoundFolder() const override { return sound_folder; }
  // Every request, unless keep_requests is false: a long replay that prints
  // each request as it comes has no use for the list and would only grow it.
  std::vector<PlayRequest> requests;
  bool keep_requests = true;
  // What the file dialog is told the player plays, and where it opens.
  std::vector<std::string> extensions{"wav"};
  std::string sound_folder;
  // Called for each request after it is recorded (quillet-replay --play
  // hands it on to the real player).
  std::function<void(const PlayRequest&)> on_play;

 private:
  const SimEventLoop& loop_;
  PlayRequest last_{0, {}};  // the request handed to on_play when none are kept
};

// Background work on the simulated desktop: done at once, in place, so runs
// stay deterministic, unless a test holds it to see what happens while the
// work is under way.
class SimBackground : public platform::BackgroundWork {
 public:
  void Run(std::function<void()> work, std::function<void()> done) override;
  // Does the held work with its completions, in the order given.
  void ReleaseHeld();
  std::size_t HeldCount() const { return held_.size(); }
  bool hold = false;

 private:
  std::deque<std::pair<std::function<void()>, std::function<void()>>> held_;
};

struct ShellRequest {
  win::HWND owner;
  std::string operation, file, parameters, directory;
  int show;
};

class RecordingShell : public platform::Shell {
 public:
  int Execute(win::HWND owner, const std::string& operation, const std::string& file, const std::string& parameters,
              const std::string& directory, int show) override;
  std::vector<ShellRequest> requests;
  int result = 42;
};

class SimSystemInfo : public platform::SystemInfo {
 public:
  std::uint64_t FreeMemoryBytes() override { return free_memory_bytes; }
  int FreeResourcesPercent() override { return free_resources_percent; }
  win::COLORREF SysColor(int index) override;
  std::uint64_t free_memory_bytes = 8u * 1024 * 1024;
  int free_resources_percent = 80;
  win::COLORREF active_caption = win::RGB(0, 0, 128);
  win::COLORREF caption_text = win::RGB(255, 255, 255);
};

// The message watch of the simulated desktop: the script says what it reports.
class SimWatch : public platform::MessageWatch {
 public:
  explicit SimWatch(SimEventLoop& loop) : loop_(loop) {}
  void Start(Report report) override { report_ = std::move(report); }
  void Stop() override { report_ = nullptr; }
  bool Started() const { return static_cast<bool>(report_); }
  // Queues a report; it is delivered when the loop runs its pending work.
  // Called on the loop's thread, as the script runs there.
  void Emit(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  // Delivers a report at once: what Emit and running the loop do when
  // nothing else is pending, for a caller that knows nothing is.
  void Deliver(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

 private:
  struct Queued {
    win::HWND hwnd;
    win::UINT msg;
    win::WPARAM wparam;
    win::LPARAM lparam;
  };
  // Delivers the oldest queued report. The reports wait here rather than in
  // the callbacks posted for them, which then carry nothing but the watch and
  // so need no memory of their own.
  void DeliverNext();

  SimEventLoop& loop_;
  Report report_;
  std::deque<Queued> queued_;
};

// The instance link library of the simulated desktop: the same two shared
// values and entry points, living in this process.
class SimLibraries : public platform::LibraryLoader {
 public:
  platform::Result<void*> Load(const std::string& file_name) override;
  void* Symbol(void* library, const std::string& name) override;
  static win::HWND FirstWindow();
  static win::BOOL LastPostResult();
  static void ResetShared();
  bool fail_load = false;
  int loads = 0;
};

class SimInstanceTest : public platform::InstanceTest {
 public:
  bool PreviousInstance() override { return previous_instance; }
  bool previous_instance = false;
};

class SimDesktop {
 public:
  struct Options {
    std::string windows_directory;  // Linux path of an existing or creatable folder
    std::string program_folder = "/opt/quillet";
  };
  // Installs itself as the platform's back-end, until it is destroyed.
  explicit SimDesktop(Options options);
  SimDesktop(const SimDesktop&) = delete;
  SimDesktop& operator=(const SimDesktop&) = delete;

  SimEventLoop& loop() { return loop_; }
  RecordingSound& sound() { return sound_; }
  RecordingShell& shell() { return shell_; }
  SimSystemInfo& system() { return system_; }
  SimWatch& watch() { return watch_; }
  SimLibraries& libraries() { return libraries_; }
  SimInstanceTest& instance() { return instance_; }
  SimBackground& background() { return background_; }
  std::vector<std::string>& released_captures() { return captures_; }

  // Scripting the desktop's other programs.
  void AddModule(win::HMODULE module, const std::string& path);
  void AddWindow(win::HWND hwnd, platform::WindowRecord record);
  void RemoveWindow(win::HWND hwnd);

 private:
  SimEventLoop loop_;
  RecordingSound sound_{loop_};
  RecordingShell shell_;
  SimSystemInfo system_;
  SimWatch watch_{loop_};
  SimLibraries libraries_;
  SimInstanceTest instance_;
  SimBackground background_;
  std::vector<std::string> captures_;
  // Last, so that it ends first, while everything the back-end names lives.
  platform::BackendInstall installed_;
};

}  // namespace sim
