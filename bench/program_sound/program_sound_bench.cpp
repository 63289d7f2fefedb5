// A program's start and end sounds end to end, on a private headless desktop
// with the laboratory's sound server: from a window's map (or destroy) to the
// first sample of its sound recorded at the null sink's monitor, the real
// quillet program against a bare xcb listener that plays the same decoded
// sound through a libpulse player it keeps connected, in alternating rounds
// of one run. Then storms of 1,000 windows shown and gone within two
// seconds, and the processor time each spent on them. Given an empty Qt 6
// program (EMPTY_QT), its processor time in the same storm is printed too:
// what a Qt program pays for its own X connection when that follows the
// root's property changes (a window manager makes several for every window
// it takes on), as Qt's does by default. Quillet's follows them only while
// a window of its own besides the icon is up.
//
// Usage (DISPLAY set, e.g. tests/support/desktop-session.sh run DIR [--wm] -- ...):
//   program_sound_bench QUILLET [ROUNDS [EMPTY_QT]]
// Targets: map and destroy to first sample within 1.3 x the bare listener's
// (medians); a storm's processor time within 1.5 x the bare listener's (the
// median of the storms' ratios).
#include <pthread.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "bare_player.h"
#include "bare_window_listener.h"
#include "quillet_program.h"
#include "sound_lab.h"
#include "sound_recording.h"

namespace {

using namespace std::chrono_literals;

constexpr double kSoundTarget = 1.3;
constexpr double kStormTarget = 1.5;
constexpr int kStormWindows = 1000;
constexpr int kStorms = 5;

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double ThreadCpuMs(pthread_t thread) {
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(thread, &clock) != 0 || clock_gettime(clock, &t) != 0) return 0;
  return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One thread's share: processor time in ms, and how often it was run.
struct ThreadShare {
  std::string name;
  double ms = 0;
  double runs = 0;
};

// The processor time of every thread of PID so far, from the scheduler's own
// nanosecond count.
// With QUILLET_BENCH_VERBOSE set, each thread's share is kept in *BY_THREAD.
double ProcessCpuMs(pid_t pid, std::vector<ThreadShare>* by_thread = nullptr) {
  double total = 0;
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::ifstream in(task.path() / "schedstat");
    double ns = 0, waited = 0, runs = 0;
    if (!(in >> ns >> waited >> runs)) continue;
    total += ns / 1e6;
    if (by_thread) {
      std::string name;
      std::getline(std::ifstream(task.path() / "comm"), name);
      by_thread->push_back({task.path().filename().string() + " " + name, ns / 1e6, runs});
    }
  }
  return total;
}

// The listener every figure is measured against: the root's structure events
// (and each new window's own, so that a managed window's map is seen), and
// for an armed window the sound, played at once. Its player plays each sound
// into a stream made for it.
class BareListener {
 public:
  BareListener(std::vector<int16_t> sound, int rate)
      : player_(std::move(sound), rate, bench_support::BarePlayer::Stream::kPerSound) {}
  bool ok() const { return player_.ok(); }
  void Arm(xcb_window_t window) { armed_ = window; }
  int seen_destroys() const { return destroys_; }
  double CpuMs() { return ThreadCpuMs(listener_.thread_handle()); }
  // How often its thread was run so far.
  double Runs() {
    std::ifstream in("/proc/self/task/" + std::to_string(listener_.tid()) + "/schedstat");
    double ns = 0, waited = 0, runs = 0;
    in >> ns >> waited >> runs;
    return runs;
  }

  // On the listener's thread: the first map or destroy of the armed window
  // plays the sound.
  void OnWindowEvent(uint8_t type, const xcb_generic_event_t& e) {
    xcb_window_t window = XCB_WINDOW_NONE;
    bool play = false;
    if (type == XCB_MAP_NOTIFY) {
      window = reinterpret_cast<const xcb_map_notify_event_t&>(e).window;
      play = shown_.insert(window).second;
    } else if (type == XCB_DESTROY_NOTIFY) {
      window = reinterpret_cast<const xcb_destroy_notify_event_t&>(e).window;
      play = gone_.insert(window).second;
      if (play) ++destroys_;
    }
    if (play && window == armed_) player_.Play();
  }

 private:
  bench_support::BarePlayer player_;
  std::atomic<xcb_window_t> armed_{XCB_WINDOW_NONE};
  std::atomic<int> destroys_{0};
  // Only the listener's thread uses these.
  std::unordered_set<xcb_window_t> shown_, gone_;
  bench_support::BareWindowListener<BareListener> listener_{this};
};

// Makes and removes the windows; a window "for quillet" is a main window of
// this program, one for the bare listener is owned (WM_TRANSIENT_FOR), which
// Quillet never sounds for.
class Driver {
 public:
  Driver() {
    c_ = xcb_connect(nullptr, nullptr);
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  ~Driver() { xcb_disconnect(c_); }

  xcb_window_t Make(bool owned) {
    xcb_window_t w = xcb_generate_id(c_);
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen_->root, 10, 10, 60, 40, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen_->root_visual, 0, nullptr);
    const char title[] = "bench window";
    xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, sizeof title - 1, title);
    if (owned) {
      xcb_window_t owner = screen_->root;
      xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW, 32, 1, &owner);
    }
    Sync();
    return w;
  }
  void Map(xcb_window_t w) {
    xcb_map_window(c_, w);
    xcb_flush(c_);
  }
  void Destroy(xcb_window_t w) {
    xcb_destroy_window(c_, w);
    xcb_flush(c_);
  }
  void Sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }
  xcb_connection_t* connection() const { return c_; }

 private:
  xcb_connection_t* c_;
  xcb_screen_t* screen_;
};

// Time from ACT to the first sample of the sound it sets off, in ms.
template <typename Act>
std::optional<double> ToFirstSample(sound_lab::Recorder& rec, Act act) {
  const size_t mark = rec.Mark();
  const double t0 = sound_lab::NowSeconds();
  act();
  auto first = rec.WaitForSound(mark, 2s);
  if (!first) return std::nullopt;
  return (rec.TimeOfSample(*first) - t0) * 1000.0;
}

// Every time measured, in order, when QUILLET_BENCH_VERBOSE is set.
void Show(const char* who, std::vector<double> v) {
  if (!std::getenv("QUILLET_BENCH_VERBOSE")) return;
  std::sort(v.begin(), v.end());
  std::printf("  %s:", who);
  for (double x : v) std::printf(" %.2f", x);
  std::printf("\n");
}

void Report(const char* what, const std::vector<double>& quillet, const std::vector<double>& bare) {
  Show("quillet", quillet);
  Show("bare", bare);
  const double q = Median(quillet), b = Median(bare);
  std::printf("%s: quillet %.2f ms, bare listener %.2f ms (medians of %zu, %zu)\n", what, q, b, quillet.size(),
              bare.size());
  if (q > 0 && b > 0) {
    std::printf("%s, quillet against the bare listener: %.2fx (target <= %.1fx) %s\n", what, q / b, kSoundTarget,
                q / b <= kSoundTarget ? "met" : "MISSED");
  }
}

// What one storm cost each, in ms of processor time.
struct StormCost {
  double quillet_ms = 0, bare_ms = 0, empty_qt_ms = 0;
};

// Each thread's share of a storm, from its counts before and after.
void ShowThreads(const char* who, const std::vector<ThreadShare>& before, const std::vector<ThreadShare>& after) {
  for (const ThreadShare& a : after) {
    ThreadShare b;
    for (const ThreadShare& candidate : before) {
      if (candidate.name == a.name) b = candidate;
    }
    std::printf("  storm, %s thread %s: %.1f ms, run %.0f times\n", who, a.name.c_str(), a.ms - b.ms, a.runs - b.runs);
  }
}

// A storm: a window shown every millisecond for a second, then each gone in
// the next second. With QUILLET_BENCH_VERBOSE set and VERBOSE, each thread's
// share is printed.
StormCost Storm(Driver& driver, BareListener& bare, pid_t quillet, pid_t empty_qt, bool verbose) {
  StormCost cost;
  std::vector<ThreadShare> threads_before, threads_after, empty_qt_threads_before, empty_qt_threads_after;
  const double empty_qt_before = empty_qt > 0 ? ProcessCpuMs(empty_qt, &empty_qt_threads_before) : 0;
  const double quillet_before = ProcessCpuMs(quillet, &threads_before), bare_before = bare.CpuMs();
  const double bare_runs_before = bare.Runs();
  const int destroys_before = bare.seen_destroys();
  std::vector<xcb_window_t> storm;
  auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kStormWindows; ++i) {
    storm.push_back(driver.Make(false));
    driver.Map(storm.back());
    if (i % 10 == 9) std::this_thread::sleep_until(start + std::chrono::microseconds(1000 * (i + 1)));
  }
  for (int i = 0; i < kStormWindows; ++i) {
    driver.Destroy(storm[i]);
    if (i % 10 == 9) std::this_thread::sleep_until(start + 1s + std::chrono::microseconds(1000 * (i + 1)));
  }
  for (int i = 0; i < 100 && bare.seen_destroys() - destroys_before < kStormWindows; ++i)
    std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);  // Quillet's reports and sounds done too
  cost.quillet_ms = ProcessCpuMs(quillet, &threads_after) - quillet_before;
  cost.bare_ms = bare.CpuMs() - bare_before;
  cost.empty_qt_ms = empty_qt > 0 ? ProcessCpuMs(empty_qt, &empty_qt_threads_after) - empty_qt_before : 0;
  if (verbose && std::getenv("QUILLET_BENCH_VERBOSE")) {
    std::printf("  storm, bare listener: run %.0f times\n", bare.Runs() - bare_runs_before);
    ShowThreads("quillet", threads_before, threads_after);
    ShowThreads("empty Qt 6 program", empty_qt_threads_before, empty_qt_threads_after);
  }
  return cost;
}

// The empty Qt 6 program, its window shown; -1 when it did not start.
pid_t StartEmptyQt(const char* path, xcb_connection_t* c) {
  pid_t pid = -1;
  char title[] = "Empty Qt 6";
  char* args[] = {const_cast<char*>(path), title, nullptr};
  if (posix_spawn(&pid, path, nullptr, nullptr, args, environ) != 0) return -1;
  for (int i = 0; i < 500 && !bench_support::HasTitled(c, title); ++i) std::this_thread::sleep_for(10ms);
  std::this_thread::sleep_for(200ms);  // its start-up's own work done
  return pid;
}

void EndEmptyQt(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status;
  ::waitpid(pid, &status, 0);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::getenv("DISPLAY")) {
    std::fprintf(stderr,
                 "usage: program_sound_bench QUILLET [ROUNDS [EMPTY_QT]], with DISPLAY set (desktop-session.sh run)\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
  sound_lab::Recorder rec;
  if (!bench_support::StartRecording(rec, "program_sound_bench: ")) return 2;
  const bench_support::EndToEndFolder folder = bench_support::MakeEndToEndFolder("quillet-program-sound-bench");
  const std::string& tone = folder.tone;

  // Quillet's settings: this very program's windows make the tone.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::ofstream(folder.home + "/quillet.ini") << "[" << self << ".exe]\nWave=" << tone << "\nEndWave=" << tone << "\n";

  Driver driver;
  const pid_t quillet = bench_support::StartQuillet(argv[1]);
  bench_support::AwaitIcon(driver.connection(), quillet);

  BareListener bare(bench_support::BarePlayer::Decode(tone), 48000);
  if (!bare.ok() || quillet <= 0) {
    bench_support::EndQuillet(quillet);
    return 2;
  }
  std::vector<double> map_quillet, map_bare, destroy_quillet, destroy_bare;
  for (int round = 0; round < rounds; ++round) {
    for (int k = 0; k < 2; ++k) {
      const bool for_bare = (k == 0) == (round % 2 == 0);
      xcb_window_t w = driver.Make(for_bare);
      bare.Arm(for_bare ? w : xcb_window_t{XCB_WINDOW_NONE});
      auto shown = ToFirstSample(rec, [&] { driver.Map(w); });
      // Past the sound and past a beat of Quillet's repeat filter, so the end counts.
      std::this_thread::sleep_for(700ms);
      auto gone = ToFirstSample(rec, [&] { driver.Destroy(w); });
      std::this_thread::sleep_for(300ms);
      if (shown) (for_bare ? map_bare : map_quillet).push_back(*shown);
      if (gone) (for_bare ? destroy_bare : destroy_quillet).push_back(*gone);
    }
  }
  bare.Arm(XCB_WINDOW_NONE);
  Report("window map to first sample", map_quillet, map_bare);
  Report("window destroy to first sample", destroy_quillet, destroy_bare);

  // The storms, a few seconds apart; the figure is the median of their
  // ratios, as one storm's share of a shared machine varies much.
  const pid_t empty_qt = argc > 3 ? StartEmptyQt(argv[3], driver.connection()) : -1;
  std::vector<double> ratios, empty_qt_ratios;
  for (int s = 0; s < kStorms; ++s) {
    const StormCost cost = Storm(driver, bare, quillet, empty_qt, s == kStorms - 1);
    std::printf("storm %d of %d windows in 2 s: processor time quillet %.1f ms, bare listener %.1f ms", s + 1,
                kStormWindows, cost.quillet_ms, cost.bare_ms);
    if (empty_qt > 0) std::printf(", empty Qt 6 program %.1f ms", cost.empty_qt_ms);
    std::printf("\n");
    if (cost.bare_ms <= 0) continue;
    ratios.push_back(cost.quillet_ms / cost.bare_ms);
    empty_qt_ratios.push_back(cost.empty_qt_ms / cost.bare_ms);
  }
  EndEmptyQt(empty_qt);
  if (!ratios.empty()) {
    const double ratio = Median(ratios);
    std::printf("storm, quillet against the bare listener: %.2fx, median of %zu (target <= %.1fx) %s\n", ratio,
                ratios.size(), kStormTarget, ratio <= kStormTarget ? "met" : "MISSED");
    if (empty_qt > 0) {
      std::printf(
          "storm, an empty Qt 6 program against the bare listener: %.2fx, median of %zu (no target: what a Qt "
          "program pays whose X connection follows the root's property changes, as Qt's does unless told)\n",
          Median(empty_qt_ratios), empty_qt_ratios.size());
    }
  }
  bench_support::EndQuillet(quillet);
  bench_support::EndRecording(rec, folder.dir);
  return 0;
}
