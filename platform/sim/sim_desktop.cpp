#include "sim/sim_desktop.h"

#include <algorithm>
#include <atomic>
#include <tuple>

#include "platform/paths.h"
#include "platform/user.h"

namespace sim {

void SimEventLoop::Post(std::function<void()> fn) {
  std::lock_guard lock(mutex_);
  posted_.push_back(std::move(fn));
  posted_count_.store(posted_.size());
  ++posts_;
}

platform::EventLoop::TimerId SimEventLoop::StartTimer(int interval_ms, std::function<void()> fn) {
  if (interval_ms <= 0) interval_ms = 1;
  TimerId id = next_timer_++;
  // Made in place: a timer is started at every beat, and each move of its
  // callback costs a call.
  timers_.emplace_back(std::piecewise_construct, std::forward_as_tuple(id),
                       std::forward_as_tuple(interval_ms, now_ms_ + interval_ms, std::move(fn)));
  ++timer_changes_;
  return id;
}

void SimEventLoop::StopTimer(TimerId id) {
  auto found = FindTimer(id);
  if (found != timers_.end()) timers_.erase(found);
  ++timer_changes_;
}

std::vector<std::pair<platform::EventLoop::TimerId, SimEventLoop::TimerEntry>>::iterator SimEventLoop::FindTimer(
    TimerId id) {
  return std::find_if(timers_.begin(), timers_.end(), [id](const auto& timer) { return timer.first == id; });
}

bool SimEventLoop::Idle(const TimerEntry& timer) const { return timer.quiet_since == Happenings(); }

bool SimEventLoop::SkipIdleBeats(std::int64_t target) {
  // Up to the first beat that is not idle, or past the target.
  std::int64_t horizon = target + 1;
  for (const auto& [id, timer] : timers_) {
    if (!Idle(timer)) horizon = std::min(horizon, timer.next_due);
  }
  const std::int64_t last = std::min(horizon - 1, target);
  bool skipped = false;
  for (auto& [id, timer] : timers_) {
    if (!Idle(timer) || timer.next_due > last) continue;
    const std::int64_t beats = (last - timer.next_due) / timer.interval_ms + 1;
    timer.next_due += beats * timer.interval_ms;
    beats_skipped_ += static_cast<std::uint64_t>(beats);
    skipped = true;
  }
  return skipped;
}

int SimEventLoop::Run() {
  RunPending();
  return exit_code_;
}

void SimEventLoop::RunPending() {
  while (posted_count_.load() != 0) {
    std::function<void()> fn;
    {
      std::lock_guard lock(mutex_);
      if (posted_.empty()) return;
      fn = std::move(posted_.front());
      posted_.pop_front();
      posted_count_.store(posted_.size());
    }
    fn();
  }
}

void SimEventLoop::AdvanceBy(std::int64_t ms) {
  std::int64_t target = now_ms_ + (ms > 0 ? ms : 0);
  RunPending();
  for (;;) {
    // The earliest due timer; ties go to the one started first.
    auto due = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it) {
      if (it->second.next_due <= target && (due == timers_.end() || it->second.next_due < due->second.next_due))
        due = it;
    }
    if (due == timers_.end()) break;
    if (Idle(due->second) && SkipIdleBeats(target)) continue;
    const TimerId id = due->first;
    now_ms_ = due->second.next_due;
    due->second.next_due += due->second.interval_ms;
    const std::uint64_t before = Happenings();
    // The tick may stop its own timer: call a copy.
    auto fn = due->second.fn;
    if (fn) fn();
    RunPending();
    ++beats_run_;
    // A beat that caused nothing leaves its timer idle until something
    // happens; one that did may find things changed at its next beat.
    auto still = FindTimer(id);
    if (still != timers_.end()) still->second.quiet_since = Happenings() == before ? before : kNeverQuiet;
  }
  now_ms_ = target;
  RunPending();
}

void RecordingSound::PlayAsync(const std::string& name) {
  if (keep_requests) {
    requests.push_back(PlayRequest{loop_.NowMs(), name});
    if (on_play) on_play(requests.back());
    return;
  }
  last_.time_ms = loop_.NowMs();
  last_.name.assign(name);
  if (on_play) on_play(last_);
}

void SimBackground::Run(std::function<void()> work, std::function<void()> done) {
  if (hold) {
    held_.emplace_back(std::move(work), std::move(done));
    return;
  }
  work();
  done();
}

void SimBackground::ReleaseHeld() {
  while (!held_.empty()) {
    auto [work, done] = std::move(held_.front());
    held_.pop_front();
    work();
    done();
  }
}

int RecordingShell::Execute(win::HWND owner, const std::string& operation, const std::string& file,
                            const std::string& parameters, const std::string& directory, int show) {
  requests.push_back(ShellRequest{owner, operation, file, parameters, directory, show});
  return result;
}

win::COLORREF SimSystemInfo::SysColor(int index) {
  if (index == win::COLOR_ACTIVECAPTION) return active_caption;
  if (index == win::COLOR_CAPTIONTEXT) return caption_text;
  return win::RGB(192, 192, 192);
}

void SimWatch::Emit(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  queued_.push_back(Queued{hwnd, msg, wparam, lparam});
  loop_.Post([this] { DeliverNext(); });
}

void SimWatch::DeliverNext() {
  Queued report = queued_.front();
  queued_.pop_front();
  Deliver(report.hwnd, report.msg, report.wparam, report.lparam);
}

void SimWatch::Deliver(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  if (report_) report_(hwnd, msg, wparam, lparam);
}

namespace {

// The shared values of the simulated instance link library.
std::atomic<std::uint16_t> g_first_window{0};
std::atomic<std::int16_t> g_last_post_result{0};

std::int16_t SimInitQl(std::int16_t handle) {
  std::uint16_t expected = 0;
  std::uint16_t h = static_cast<std::uint16_t>(handle);
  g_first_window.compare_exchange_strong(expected, h);
  return g_first_window.load() == h ? 1 : 0;
}

std::int16_t SimMessageBottle(std::int16_t flag) {
  if (flag != 0) g_last_post_result = win::PostMessage(g_first_window.load(), win::WM_MOUSEMOVE, 0, 0);
  return g_last_post_result.load();
}

std::int16_t SimWep(std::int16_t) { return 1; }

int g_library_tag = 0;

}  // namespace

platform::Result<void*> SimLibraries::Load(const std::string& file_name) {
  ++loads;
  if (fail_load || !platform::paths::EqualsNoCase(file_name, "qllink.dll")) {
    return platform::Error{"cannot load " + file_name};
  }
  return static_cast<void*>(&g_library_tag);
}

void* SimLibraries::Symbol(void* library, const std::string& name) {
  if (library != &g_library_tag) return nullptr;
  using Fn = std::int16_t (*)(std::int16_t);
  Fn fn = nullptr;
  if (platform::paths::EqualsNoCase(name, "INITQL")) fn = &SimInitQl;
  if (platform::paths::EqualsNoCase(name, "MESSAGEBOTTLE")) fn = &SimMessageBottle;
  if (platform::paths::EqualsNoCase(name, "WEP")) fn = &SimWep;
  return reinterpret_cast<void*>(fn);
}

win::HWND SimLibraries::FirstWindow() { return g_first_window.load(); }
win::BOOL SimLibraries::LastPostResult() { return g_last_post_result.load(); }
void SimLibraries::ResetShared() {
  g_first_window = 0;
  g_last_post_result = 0;
}

SimDesktop::SimDesktop(Options options) {
  SimLibraries::ResetShared();
  platform::Backend backend;
  backend.name = "simulated";
  backend.places.program_folder = options.program_folder;
  backend.places.windows_directory = options.windows_directory;
  backend.loop = &loop_;
  backend.sound = &sound_;
  backend.shell = &shell_;
  backend.system = &system_;
  backend.libraries = &libraries_;
  backend.instance = &instance_;
  backend.watch = &watch_;
  backend.background = &background_;
  backend.release_capture = [this] { captures_.push_back("release"); };
  installed_ = platform::InstallBackend(std::move(backend));
}

void SimDesktop::AddModule(win::HMODULE module, const std::string& path) { platform::Modules().Insert(module, path); }

void SimDesktop::AddWindow(win::HWND hwnd, platform::WindowRecord record) {
  platform::Windows().Insert(hwnd, std::move(record));
}

void SimDesktop::RemoveWindow(win::HWND hwnd) { platform::Windows().Destroy(hwnd); }

}  // namespace sim
