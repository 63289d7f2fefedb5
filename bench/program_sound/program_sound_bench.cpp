// A program's start and end sounds end to end, on a private headless desktop
// with the laboratory's sound server: from a window's map (or destroy) to the
// first sample of its sound recorded at the null sink's monitor, the real
// quillet program against a bare xcb listener that plays the same decoded
// sound through a libpulse player it keeps connected, in alternating rounds
// of one run. Then a storm of 1,000 windows shown and gone within two
// seconds, and the processor time each spent on it.
//
// Usage (DISPLAY set, e.g. tests/support/desktop-session.sh run DIR [--wm] -- ...):
//   program_sound_bench QUILLET [ROUNDS]
// Targets: map and destroy to first sample within 1.3 x the bare listener's
// (medians); the storm's processor time within 1.5 x the bare listener's.
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <pulse/pulseaudio.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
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

#include "sound_lab.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;

constexpr double kSoundTarget = 1.3;
constexpr double kStormTarget = 1.5;
constexpr int kStormWindows = 1000;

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

// A player as lean as libpulse allows: connected to the server from the start,
// and for each sound a new stream that is handed the decoded samples whole.
class BarePlayer {
 public:
  BarePlayer(std::vector<int16_t> sound, int rate) : sound_(std::move(sound)) {
    spec_ = {PA_SAMPLE_S16LE, static_cast<uint32_t>(rate), 1};
    loop_ = pa_threaded_mainloop_new();
    context_ = pa_context_new(pa_threaded_mainloop_get_api(loop_), "bare listener");
    pa_context_set_state_callback(context_, &BarePlayer::Signal, this);
    pa_threaded_mainloop_lock(loop_);
    pa_threaded_mainloop_start(loop_);
    if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
      for (;;) {
        pa_context_state_t state = pa_context_get_state(context_);
        if (state == PA_CONTEXT_READY) ready_ = true;
        if (state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state)) break;
        pa_threaded_mainloop_wait(loop_);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }
  ~BarePlayer() {
    pa_threaded_mainloop_lock(loop_);
    DropStream();
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    pa_threaded_mainloop_unlock(loop_);
    pa_threaded_mainloop_stop(loop_);
    pa_threaded_mainloop_free(loop_);
  }
  bool ok() const { return ready_; }

  void Play() {
    pa_threaded_mainloop_lock(loop_);
    DropStream();
    stream_ = pa_stream_new(context_, "event sound", &spec_, nullptr);
    pa_stream_set_state_callback(stream_, &BarePlayer::Signal, this);
    // The buffer Quillet's player asks for too: 40 ms, so a sound starts once that much is in.
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(40000, &spec_));
    attr.prebuf = static_cast<uint32_t>(-1);
    attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(-1);
    if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) >= 0) {
      while (pa_stream_get_state(stream_) == PA_STREAM_CREATING) pa_threaded_mainloop_wait(loop_);
      if (pa_stream_get_state(stream_) == PA_STREAM_READY) {
        pa_stream_write(stream_, sound_.data(), sound_.size() * sizeof(int16_t), nullptr, 0, PA_SEEK_RELATIVE);
      }
    }
    pa_threaded_mainloop_unlock(loop_);
  }

 private:
  static void Signal(pa_context*, void* self) { pa_threaded_mainloop_signal(static_cast<BarePlayer*>(self)->loop_, 0); }
  static void Signal(pa_stream*, void* self) { pa_threaded_mainloop_signal(static_cast<BarePlayer*>(self)->loop_, 0); }
  void DropStream() {
    if (!stream_) return;
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }

  std::vector<int16_t> sound_;
  pa_sample_spec spec_{};
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  bool ready_ = false;
};

// The listener every figure is measured against: the root's structure events
// (and each new window's own, so that a managed window's map is seen), and
// for an armed window the sound, played at once.
class BareListener {
 public:
  BareListener(std::vector<int16_t> sound, int rate) : player_(std::move(sound), rate) {
    c_ = xcb_connect(nullptr, nullptr);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    thread_ = std::thread([this] { Run(); });
  }
  ~BareListener() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(c_);
  }
  bool ok() const { return player_.ok(); }
  void Arm(xcb_window_t window) { armed_ = window; }
  int seen_destroys() const { return destroys_; }
  double CpuMs() { return ThreadCpuMs(thread_.native_handle()); }
  // How often its thread was run so far.
  double Runs() {
    std::ifstream in("/proc/self/task/" + std::to_string(tid_.load()) + "/schedstat");
    double ns = 0, waited = 0, runs = 0;
    in >> ns >> waited >> runs;
    return runs;
  }

 private:
  void Run() {
    tid_ = static_cast<pid_t>(::gettid());
    pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
    std::unordered_set<xcb_window_t> shown, gone;
    while (!stop_) {
      bool selected = false;
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        uint8_t type = e->response_type & 0x7f;
        xcb_window_t window = XCB_WINDOW_NONE;
        bool play = false;
        if (type == XCB_CREATE_NOTIFY) {
          auto* c = reinterpret_cast<xcb_create_notify_event_t*>(e);
          if (c->parent == root_) {
            const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
            xcb_change_window_attributes(c_, c->window, XCB_CW_EVENT_MASK, &mask);
            selected = true;
          }
        } else if (type == XCB_MAP_NOTIFY) {
          window = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
          play = shown.insert(window).second;
        } else if (type == XCB_DESTROY_NOTIFY) {
          window = reinterpret_cast<xcb_destroy_notify_event_t*>(e)->window;
          play = gone.insert(window).second;
          if (play) ++destroys_;
        }
        std::free(e);
        if (play && window == armed_) player_.Play();
      }
      // A flush may read events into xcb's queue, where poll() cannot see them.
      if (selected) {
        xcb_flush(c_);
        continue;
      }
      ::poll(&fd, 1, 50);
    }
  }

  BarePlayer player_;
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  std::atomic<xcb_window_t> armed_{XCB_WINDOW_NONE};
  std::atomic<int> destroys_{0};
  std::atomic<bool> stop_{false};
  std::atomic<pid_t> tid_{0};
  std::thread thread_;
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
  // Whether a top-level window titled TITLE exists.
  bool HasTitled(const char* title) {
    auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, screen_->root), nullptr);
    if (!tree) return false;
    bool found = false;
    xcb_window_t* children = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
      auto* p = xcb_get_property_reply(
          c_, xcb_get_property(c_, 0, children[i], XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 64), nullptr);
      if (p) {
        found = std::string(static_cast<char*>(xcb_get_property_value(p)),
                            static_cast<size_t>(xcb_get_property_value_length(p))) == title;
      }
      std::free(p);
    }
    std::free(tree);
    return found;
  }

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

std::vector<int16_t> Decode(const std::string& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  std::vector<int16_t> samples;
  if (!file) return samples;
  samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_short(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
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

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !std::getenv("DISPLAY")) {
    std::fprintf(stderr, "usage: program_sound_bench QUILLET [ROUNDS], with DISPLAY set (desktop-session.sh run)\n");
    return 2;
  }
  const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 15;
  std::string why = sound_lab::SoundServer::Ensure();
  if (!why.empty()) {
    std::fprintf(stderr, "program_sound_bench: no sound server: %s\n", why.c_str());
    return 2;
  }
  sound_lab::Recorder rec;
  why = rec.Start(1);
  if (!why.empty()) {
    std::fprintf(stderr, "program_sound_bench: cannot record: %s\n", why.c_str());
    return 2;
  }
  const std::string dir = sound_lab::MakeTempDir("quillet-program-sound-bench");
  const std::string tone = dir + "/tone.wav";
  sound_lab::WriteTone(tone, {{{880.0, 0.12}}, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});

  // Quillet's settings: this very program's windows make the tone.
  const std::string home = dir + "/home";
  std::filesystem::create_directories(home);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  std::ofstream(home + "/quillet.ini") << "[" << self << ".exe]\nWave=" << tone << "\nEndWave=" << tone << "\n";
  ::setenv("QUILLET_HOME", home.c_str(), 1);

  Driver driver;
  pid_t quillet = -1;
  {
    std::vector<char*> args = {argv[1], nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (posix_spawn(&quillet, argv[1], &actions, nullptr, args.data(), environ) != 0) quillet = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  auto end_quillet = [&] {
    if (quillet <= 0) return;
    ::kill(quillet, SIGTERM);
    int status;
    for (int i = 0; i < 300; ++i) {
      if (::waitpid(quillet, &status, WNOHANG) == quillet) return;
      std::this_thread::sleep_for(10ms);
    }
    ::kill(quillet, SIGKILL);
    ::waitpid(quillet, &status, 0);
  };
  for (int i = 0; i < 400 && quillet > 0 && !driver.HasTitled("Quillet"); ++i) std::this_thread::sleep_for(50ms);
  std::this_thread::sleep_for(1s);  // its watch and player connected

  BareListener bare(Decode(tone), 48000);
  if (!bare.ok() || quillet <= 0) {
    end_quillet();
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

  // The storm: a window shown every millisecond for a second, then each gone
  // in the next second.
  std::vector<ThreadShare> threads_before, threads_after;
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
  const double quillet_cpu = ProcessCpuMs(quillet, &threads_after) - quillet_before;
  const double bare_cpu = bare.CpuMs() - bare_before;
  if (std::getenv("QUILLET_BENCH_VERBOSE")) {
    std::printf("  storm, bare listener: run %.0f times\n", bare.Runs() - bare_runs_before);
    for (const ThreadShare& after : threads_after) {
      ThreadShare before;
      for (const ThreadShare& b : threads_before) {
        if (b.name == after.name) before = b;
      }
      std::printf("  storm, quillet thread %s: %.1f ms, run %.0f times\n", after.name.c_str(), after.ms - before.ms,
                  after.runs - before.runs);
    }
  }
  std::printf("storm of %d windows in 2 s: processor time quillet %.1f ms, bare listener %.1f ms\n", kStormWindows,
              quillet_cpu, bare_cpu);
  if (bare_cpu > 0) {
    std::printf("storm, quillet against the bare listener: %.2fx (target <= %.1fx) %s\n", quillet_cpu / bare_cpu,
                kStormTarget, quillet_cpu / bare_cpu <= kStormTarget ? "met" : "MISSED");
  }
  end_quillet();
  rec.Stop();
  sound_lab::RemoveTree(dir);
  sound_lab::SoundServer::Shutdown();
  return 0;
}
