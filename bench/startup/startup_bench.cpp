// The real program's first start, from exec until its icon's window is on the
// X server, beside an empty Qt 6 program's first window, interleaved round by
// round in one run; then each one's wake-ups while idle, its X connections
// and its memory, and the real program's wake-ups while idle with no sound
// server to be reached.
//
// Usage (with DISPLAY set, e.g. under tests/support/desktop-session.sh run):
//   startup_bench QUILLET EMPTY_QT [--rounds N] [--idle-seconds S]
// Targets: first start within 1.2 x the empty program's first window; no
// wake-ups at all while nothing happens, with a sound server or without one.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/res.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Sees every window made on the root and tells when one of a given title is there.
class WindowSpy {
 public:
  WindowSpy() {
    c_ = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c_)) {
      std::fprintf(stderr, "startup_bench: cannot connect to the X server\n");
      std::exit(2);
    }
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    net_wm_name_ = Atom("_NET_WM_NAME");
    xcb_flush(c_);
  }
  ~WindowSpy() { xcb_disconnect(c_); }

  // Waits until a top-level window titled TITLE exists; false after TIMEOUT.
  bool WaitForTitle(const std::string& title, std::chrono::milliseconds timeout) {
    auto deadline = Clock::now() + timeout;
    for (;;) {
      while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
        bool found = false;
        uint8_t type = e->response_type & 0x7f;
        if (type == XCB_CREATE_NOTIFY) {
          xcb_window_t w = reinterpret_cast<xcb_create_notify_event_t*>(e)->window;
          const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
          xcb_change_window_attributes(c_, w, XCB_CW_EVENT_MASK, &mask);
          found = HasTitle(w, title);  // a title set before the selection took hold
        } else if (type == XCB_PROPERTY_NOTIFY) {
          auto* p = reinterpret_cast<xcb_property_notify_event_t*>(e);
          if (p->atom == XCB_ATOM_WM_NAME || p->atom == net_wm_name_) found = HasTitle(p->window, title);
        }
        std::free(e);
        if (found) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return false;
      pollfd fd{xcb_get_file_descriptor(c_), POLLIN, 0};
      ::poll(&fd, 1, static_cast<int>(left));
    }
  }

  // How many clients the X server has now.
  int Clients() {
    xcb_res_query_clients_reply_t* reply = xcb_res_query_clients_reply(c_, xcb_res_query_clients(c_), nullptr);
    int n = reply ? static_cast<int>(reply->num_clients) : -1;
    std::free(reply);
    return n;
  }

  // Forgets the events of windows that came and went between measurements.
  void Drain() {
    xcb_aux_sync();
    while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
  }

 private:
  void xcb_aux_sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  xcb_atom_t Atom(const char* name) {
    auto* reply = xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, std::strlen(name), name), nullptr);
    xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
  }

  bool HasTitle(xcb_window_t w, const std::string& title) {
    auto legacy = xcb_get_property(c_, 0, w, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    auto modern = xcb_get_property(c_, 0, w, net_wm_name_, XCB_GET_PROPERTY_TYPE_ANY, 0, 256);
    bool match = false;
    for (auto cookie : {legacy, modern}) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, cookie, nullptr);
      if (reply) {
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<size_t>(xcb_get_property_value_length(reply)));
        match = match || value == title;
      }
      std::free(reply);
    }
    return match;
  }

  xcb_connection_t* c_;
  xcb_window_t root_;
  xcb_atom_t net_wm_name_;
};

// ENVIRONMENT, each "NAME=value", in place of the same names of this process's.
pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& environment = {}) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = std::any_of(environment.begin(), environment.end(), [&](const std::string& given) {
      return given.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) envp.push_back(*e);
  }
  for (const auto& given : environment) envp.push_back(const_cast<char*>(given.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 500; ++i) {
    if (::waitpid(pid, &status, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
}

// A number from a "Name:  value" line of /proc/PID/status or a task's status.
long StatusField(const std::string& file, const char* name) {
  std::ifstream in(file);
  std::string line;
  size_t n = std::strlen(name);
  while (std::getline(in, line)) {
    if (line.compare(0, n, name) == 0 && line.size() > n && line[n] == ':') return std::atol(line.c_str() + n + 1);
  }
  return 0;
}

// Every time a thread of PID went to sleep or was put off the processor.
long ContextSwitches(pid_t pid) {
  long total = 0;
  std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code ec;
  for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
    std::string status = task.path().string() + "/status";
    total += StatusField(status, "voluntary_ctxt_switches") + StatusField(status, "nonvoluntary_ctxt_switches");
  }
  return total;
}

struct Program {
  const char* label;
  std::vector<std::string> args;
  std::string title;
  std::vector<double> first_window_ms;
};

// What the idle rows count after: what the start set going has settled.
struct Settle {
  int seconds = 2;
  std::vector<std::string> environment;
};

struct Idle {
  double wakeups_per_second = -1;
  int x_connections = -1;
  long rss_kb = -1;
};

Idle MeasureIdle(WindowSpy& spy, Program& program, int seconds, const Settle& settle = {}) {
  Idle idle;
  spy.Drain();
  int clients_before = spy.Clients();
  pid_t pid = Spawn(program.args, settle.environment);
  if (!spy.WaitForTitle(program.title, std::chrono::seconds(20))) {
    End(pid);
    return idle;
  }
  // Let whatever the start set going settle before counting.
  std::this_thread::sleep_for(std::chrono::seconds(settle.seconds));
  idle.x_connections = spy.Clients() - clients_before;
  long before = ContextSwitches(pid);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  long after = ContextSwitches(pid);
  idle.wakeups_per_second = static_cast<double>(after - before) / seconds;
  idle.rss_kb = StatusField("/proc/" + std::to_string(pid) + "/status", "VmRSS");
  End(pid);
  return idle;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || !std::getenv("DISPLAY")) {
    std::fprintf(stderr,
                 "usage: startup_bench QUILLET EMPTY_QT [--rounds N] [--idle-seconds S]\n"
                 "  with DISPLAY set: run it under tests/support/desktop-session.sh run DIR -- ...\n");
    return 2;
  }
  int rounds = 15, idle_seconds = 10;
  for (int i = 3; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--idle-seconds") == 0) idle_seconds = std::max(1, std::atoi(argv[i + 1]));
  }
  // The program's settings in a folder of its own, so that nothing the user
  // has hides the icon or sets sounds going.
  std::string home = (std::filesystem::temp_directory_path() / "startup-bench-XXXXXX").string();
  if (!::mkdtemp(home.data())) return 2;
  ::setenv("QUILLET_HOME", home.c_str(), 1);

  WindowSpy spy;
  Program quillet{"quillet", {argv[1]}, "Quillet", {}};
  Program empty{"empty Qt 6", {argv[2], "Empty Qt 6"}, "Empty Qt 6", {}};
  for (int round = 0; round < rounds; ++round) {
    // The order changes every round, so neither always runs on a cache the other warmed.
    Program* order[2] = {&quillet, &empty};
    if (round % 2) std::swap(order[0], order[1]);
    for (Program* program : order) {
      spy.Drain();
      auto t0 = Clock::now();
      pid_t pid = Spawn(program->args);
      bool shown = spy.WaitForTitle(program->title, std::chrono::seconds(20));
      auto t1 = Clock::now();
      if (shown) program->first_window_ms.push_back(Ms(t1 - t0));
      End(pid);
    }
  }
  Idle quillet_idle = MeasureIdle(spy, quillet, idle_seconds);
  Idle empty_idle = MeasureIdle(spy, empty, idle_seconds);
  // No sound server to be reached: the player tries again less and less
  // often (0.1 s doubling to 3.2 s, 6.3 s in all from the first try, made
  // once the icon is shown) and then waits for a sound to be asked for.
  // Counted from 8 s after the icon, when the tries are over.
  Settle no_server;
  no_server.seconds = 8;
  no_server.environment = {"PULSE_SERVER=unix:" + home + "/no-sound-server"};
  Idle silent_idle = MeasureIdle(spy, quillet, idle_seconds, no_server);
  std::filesystem::remove_all(home);

  double q = Median(quillet.first_window_ms), e = Median(empty.first_window_ms);
  std::printf("first window, median of %zu and %zu rounds: quillet %.2f ms, empty Qt 6 %.2f ms\n",
              quillet.first_window_ms.size(), empty.first_window_ms.size(), q, e);
  if (q > 0 && e > 0) {
    std::printf("first start to icon / empty Qt 6 first window: %.2fx (target <= 1.2x) %s\n", q / e,
                q / e <= 1.2 ? "met" : "MISSED");
  }
  std::printf("idle %d s: quillet %.1f wake-ups a second (target 0) %s; empty Qt 6 %.1f\n", idle_seconds,
              quillet_idle.wakeups_per_second, quillet_idle.wakeups_per_second == 0 ? "met" : "MISSED",
              empty_idle.wakeups_per_second);
  std::printf("idle %d s without a sound server, after its retries: quillet %.1f wake-ups a second (target 0) %s\n",
              idle_seconds, silent_idle.wakeups_per_second, silent_idle.wakeups_per_second == 0 ? "met" : "MISSED");
  std::printf("X connections: quillet %d, empty Qt 6 %d; resident memory: quillet %.1f MB, empty Qt 6 %.1f MB\n",
              quillet_idle.x_connections, empty_idle.x_connections, quillet_idle.rss_kb / 1024.0,
              empty_idle.rss_kb / 1024.0);
  return 0;
}
