// Measures, on a Wayland desktop with Xwayland, how long after a program's
// exec each source of program starts reports it, beside the X11 watch on the
// same program started as an X11 client in the same run:
//   - the accessibility registry (a native Wayland program joining the bus);
//   - wlroots' foreign-toplevel list, with no wait for other sources (the
//     list's own speed) and with the wait Quillet gives the sources that know
//     a window's process before it reports from the list (a program without
//     accessibility support);
//   - KWin's plasma-window-management list (which KWin offers to this
//     program when a desktop file names it, as Quillet's does);
//   - the X11 watch under Xwayland (exec to its create report, and map to
//     report), and a bare xcb listener's MapNotify of the same window.
// A GTK 3 and a Qt 6 test program (the watch tests' own) are each started in
// both forms, the rounds shuffled, and each Wayland source's exec -> report
// is printed as a multiple of the X11 watch's exec -> report of the same
// program. The figures are for reading: there is no target.
//   wayland_sources_bench [ROUNDS]
//   (under tests/support/wayland-session.sh run DIR sway --xwayland -- ...,
//   or ... run DIR kwin --xwayland --trust BUILD/bin/wayland_sources_bench -- ...)
// A source the compositor does not offer is printed as skipped, with why.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/backend.h"
#include "platform/linux/desktop/linux_desktop.h"
#include "platform/linux/poll_loop.h"
#include "platform/linux/watch/plasma_window_watch.h"
#include "platform/linux/watch/registry_watch.h"
#include "platform/linux/watch/toplevel_list_watch.h"
#include "platform/linux/watch/x11_watch.h"
#include "platform/window_table.h"
#include "xcb_event_thread.h"

extern char** environ;

namespace {

namespace ld = platform::linux_desktop;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultRounds = 12;
// Long enough for the slowest source (the list's wait for other sources
// included) on a busy machine.
constexpr int kReportTimeoutMs = 10000;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[static_cast<size_t>(p * (v.size() - 1) + 0.5)];
}

void WaitUntil(const std::function<bool()>& pred, int timeout_ms) {
  auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!pred() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::microseconds(200));
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// The create reports of one source: when each came, and its program's module path.
class Reports {
 public:
  // Runs on the program's thread, where the window table may be read.
  void Note(win::HWND hwnd) {
    auto now = Clock::now();
    std::string module;
    if (const platform::WindowRecord* record = platform::Windows().Find(hwnd)) {
      if (const std::string* path = platform::Modules().FindPath(record->class_module)) module = Lower(*path);
    }
    std::lock_guard<std::mutex> lock(mutex_);
    creates_.emplace_back(now, std::move(module));
  }
  platform::MessageWatch::Report Reporter() {
    return [this](win::HWND hwnd, win::UINT msg, win::WPARAM, win::LPARAM) {
      if (msg == win::WM_CREATE) Note(hwnd);
    };
  }
  // The first report after SINCE of a program whose module path holds NAME.
  std::optional<Clock::time_point> First(Clock::time_point since, const std::string& name) {
    const std::string lower = Lower(name);
    std::lock_guard<std::mutex> lock(mutex_);
    for (const auto& [when, module] : creates_) {
      if (when >= since && module.find(lower) != std::string::npos) return when;
    }
    return std::nullopt;
  }

 private:
  std::mutex mutex_;
  std::vector<std::pair<Clock::time_point, std::string>> creates_;
};

// Notes when each top-level window of the X server is mapped: the least a
// client can learn of a window's showing.
class BareListener {
 public:
  BareListener() : c_(events_.connection()) {
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(c_, root_, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c_);
    events_.Start([this](const xcb_generic_event_t& e, Clock::time_point now) { Read(e, now); });
  }
  bool ok() const { return !xcb_connection_has_error(c_); }
  std::optional<Clock::time_point> First(Clock::time_point since) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (Clock::time_point when : maps_) {
      if (when >= since) return when;
    }
    return std::nullopt;
  }

 private:
  void Read(const xcb_generic_event_t& e, Clock::time_point now) {
    if ((e.response_type & 0x7f) != XCB_MAP_NOTIFY) return;
    const auto& map = reinterpret_cast<const xcb_map_notify_event_t&>(e);
    if (map.event == root_ && !map.override_redirect) {
      std::lock_guard<std::mutex> lock(mutex_);
      maps_.push_back(now);
    }
  }
  std::mutex mutex_;
  std::vector<Clock::time_point> maps_;
  // The reading ends first, while what it writes is still there.
  XcbEventThread events_;
  xcb_connection_t* c_;
  xcb_window_t root_ = XCB_WINDOW_NONE;
};

struct Program {
  std::string toolkit;  // "GTK 3"
  std::vector<std::string> argv;
  std::string name;  // what its module path holds
  std::pair<std::string, std::string> wayland_env, x11_env;
};

pid_t Spawn(const Program& program, const std::pair<std::string, std::string>& setting) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind(setting.first + "=", 0) != 0) env_text.emplace_back(*e);
  }
  env_text.push_back(setting.first + "=" + setting.second);
  std::vector<char*> env, args;
  for (auto& e : env_text) env.push_back(e.data());
  env.push_back(nullptr);
  for (const auto& a : program.argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int failed = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), env.data());
  posix_spawn_file_actions_destroy(&actions);
  return failed ? 0 : pid;
}

void End(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// A measured source: its watch, its reports, and the exec -> report times of
// each program.
struct Source {
  explicit Source(std::string text) : label(std::move(text)) {}
  std::string label;
  std::unique_ptr<platform::MessageWatch> watch;  // null for the X server's, which the desktop owns
  Reports reports;
  std::map<std::string, std::vector<double>> exec_ms;  // by toolkit
  std::map<std::string, int> lost;
};

// Adds the source LABEL when MADE holds its watch, and starts it; else says
// why the source is left out.
template <typename Watch>
void AddSource(std::vector<std::unique_ptr<Source>>& sources, const std::string& label,
               platform::Result<std::unique_ptr<Watch>> made) {
  if (!made) {
    std::printf("%s: skipped: %s\n", label.c_str(), made.error().c_str());
    return;
  }
  auto source = std::make_unique<Source>(label);
  source->watch = std::move(*made);
  source->watch->Start(source->reports.Reporter());
  sources.push_back(std::move(source));
}

// The test programs' desktop files, so that the window list can name them
// from their app_ids as it names an installed program.
void WriteDesktopFiles(const std::vector<Program>& programs) {
  const char* data = std::getenv("XDG_DATA_HOME");
  if (!data) return;
  std::filesystem::path folder = std::filesystem::path(data) / "applications";
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
  for (size_t i = 0; i < programs.size(); ++i) {
    std::ofstream file(folder / ("quillet-bench-" + std::to_string(i) + ".desktop"));
    file << "[Desktop Entry]\nType=Application\nName=" << programs[i].toolkit << "\nExec=" << programs[i].argv.back()
         << "\n";
  }
}

void PrintTimes(const char* what, const std::vector<double>& ms, int lost) {
  std::printf("%s p50 %.1f ms  p90 %.1f ms  (%zu starts%s)", what, Percentile(ms, 0.5), Percentile(ms, 0.9), ms.size(),
              lost ? ", some not reported" : "");
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : kDefaultRounds;
  if (!std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr,
                 "wayland_sources_bench: no WAYLAND_DISPLAY; run it under tests/support/wayland-session.sh run DIR "
                 "sway --xwayland -- wayland_sources_bench\n");
    return 2;
  }
  const bool x11 = std::getenv("DISPLAY") != nullptr;
  if (!x11) std::printf("note: no DISPLAY (no Xwayland): the X11 baseline and the ratios are left out\n");

  std::vector<Program> programs = {{"GTK 3",
                                    {"/usr/bin/python3", WATCH_PROGRAMS_DIR "/gtk3_app.py"},
                                    "gtk3_app.py",
                                    {"GDK_BACKEND", "wayland"},
                                    {"GDK_BACKEND", "x11"}}};
  if (std::string(WATCH_QT_BUTTONS).empty()) {
    std::printf("note: the Qt test program was not built; only GTK 3 is measured\n");
  } else {
    programs.push_back({"Qt 6",
                        {WATCH_QT_BUTTONS},
                        std::filesystem::path(WATCH_QT_BUTTONS).filename().string(),
                        {"QT_QPA_PLATFORM", "wayland"},
                        {"QT_QPA_PLATFORM", "xcb"}});
  }
  WriteDesktopFiles(programs);

  auto loop_made = ld::PollEventLoop::Create();
  if (!loop_made) {
    std::fprintf(stderr, "wayland_sources_bench: %s\n", loop_made.error().c_str());
    return 1;
  }
  std::unique_ptr<ld::PollEventLoop> loop = std::move(*loop_made);
  // The desktop holds the window and module tables every source writes to,
  // and the X11 watch; the Wayland sources are made here, each on its own
  // with no shared record of claims, so that each reports every program.
  ld::LinuxDesktopParts parts;
  parts.loop = loop.get();
  if (x11) {
    parts.watch = ld::X11WatchOptions{};
    parts.watch->buttons = ld::ButtonSounds::kOff;
  }
  parts.sources = ld::MakeWatchSources;
  parts.sound = ld::Sound::kSilent;
  parts.handles = ld::HandleScope::kPrivate;
  parts.inbox = ld::Inbox::kNone;
  auto installed = ld::LinuxDesktop::Install(parts);
  if (!installed) {
    std::fprintf(stderr, "wayland_sources_bench: %s\n", installed.error().c_str());
    return 1;
  }
  std::unique_ptr<ld::LinuxDesktop> desktop = std::move(*installed);
  ld::X11Watch* x11_watch = desktop->watch();
  if (x11 && !x11_watch) {
    std::fprintf(stderr, "wayland_sources_bench: no X11 watch: %s\n", desktop->watch_problem().c_str());
    return 1;
  }

  Source x11_source("X11 watch under Xwayland");
  Source bare("bare X listener, exec -> MapNotify");
  std::map<std::string, std::vector<double>> x11_map_to_report;

  // The Wayland sources, each with no shared record of claims, so that each
  // reports every program it sees.
  std::vector<std::unique_ptr<Source>> wayland;
  AddSource(wayland, "accessibility registry",
            platform::Result<std::unique_ptr<ld::RegistryWatch>>(ld::RegistryWatch::Create(*loop, {})));
  ld::ToplevelListWatchOptions at_once;
  at_once.grace_ms = 0;
  AddSource(wayland, "wlroots foreign-toplevel list", ld::ToplevelListWatch::Create(*loop, at_once));
  if (wayland.back()->label == "wlroots foreign-toplevel list") {
    AddSource(wayland, "foreign-toplevel list, as Quillet reports a program without accessibility",
              ld::ToplevelListWatch::Create(*loop, ld::ToplevelListWatchOptions{}));
  }
  // Null where the compositor is not KWin, which is no fault.
  if (auto made = ld::PlasmaWindowWatch::Create(*loop, {}); made && !*made) {
    std::printf("KWin plasma-window-management: skipped: the compositor is not KWin\n");
  } else {
    AddSource(wayland, "KWin plasma-window-management", std::move(made));
  }
  if (x11_watch) x11_watch->Start(x11_source.reports.Reporter());
  std::unique_ptr<BareListener> bare_listener;
  if (x11) bare_listener = std::make_unique<BareListener>();

  // Each program in each form, every round, in shuffled order.
  std::vector<std::pair<size_t, bool>> runs;  // (program, as an X11 client)
  for (int r = 0; r < rounds; ++r) {
    for (size_t p = 0; p < programs.size(); ++p) {
      runs.emplace_back(p, false);
      if (x11) runs.emplace_back(p, true);
    }
  }
  std::shuffle(runs.begin(), runs.end(), std::mt19937(20261224));

  std::thread driver([&] {
    // Every source has read what was there before the first start.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    for (const auto& [index, as_x11] : runs) {
      const Program& program = programs[index];
      std::vector<Source*> sources;
      if (as_x11) {
        sources = {&x11_source};
      } else {
        for (auto& source : wayland) sources.push_back(source.get());
      }
      const auto t0 = Clock::now();
      pid_t pid = Spawn(program, as_x11 ? program.x11_env : program.wayland_env);
      if (!pid) {
        std::fprintf(stderr, "wayland_sources_bench: cannot start %s\n", program.argv[0].c_str());
        break;
      }
      for (Source* source : sources) {
        WaitUntil([&] { return source->reports.First(t0, program.name).has_value(); }, kReportTimeoutMs);
        if (auto when = source->reports.First(t0, program.name)) {
          source->exec_ms[program.toolkit].push_back(Ms(*when - t0));
        } else {
          ++source->lost[program.toolkit];
        }
      }
      if (as_x11) {
        if (auto mapped = bare_listener->First(t0)) {
          bare.exec_ms[program.toolkit].push_back(Ms(*mapped - t0));
          if (auto reported = x11_source.reports.First(t0, program.name)) {
            x11_map_to_report[program.toolkit].push_back(Ms(*reported - *mapped));
          }
        } else {
          ++bare.lost[program.toolkit];
        }
      }
      End(pid);
      // The program's end reports, and any late report of it, come before
      // the next start.
      std::this_thread::sleep_for(std::chrono::milliseconds(700));
    }
    loop->Quit(0);
  });
  loop->Run();
  driver.join();
  if (x11_watch) x11_watch->Stop();
  for (auto& source : wayland) source->watch->Stop();

  std::printf("exec -> start report, %d rounds, programs started alternately as Wayland and X11 clients\n", rounds);
  for (const Program& program : programs) {
    const std::string& tk = program.toolkit;
    const double x11_p50 = Percentile(x11_source.exec_ms[tk], 0.5);
    if (x11) {
      std::printf("%-5s ", tk.c_str());
      PrintTimes("bare X listener exec -> map:", bare.exec_ms[tk], bare.lost[tk]);
      std::printf("\n%-5s ", tk.c_str());
      PrintTimes("X11 watch exec -> report:", x11_source.exec_ms[tk], x11_source.lost[tk]);
      const double bare_p50 = Percentile(bare.exec_ms[tk], 0.5);
      std::printf("; map -> report p50 %.2f ms; ratio to the bare listener's exec -> map %.2fx\n",
                  Percentile(x11_map_to_report[tk], 0.5), bare_p50 > 0 ? x11_p50 / bare_p50 : 0.0);
    }
    for (auto& source : wayland) {
      std::printf("%-5s %s: ", tk.c_str(), source->label.c_str());
      PrintTimes("exec -> report", source->exec_ms[tk], source->lost[tk]);
      const double p50 = Percentile(source->exec_ms[tk], 0.5);
      if (x11 && x11_p50 > 0 && p50 > 0) {
        std::printf("; ratio to the X11 watch's exec -> report %.2fx\n", p50 / x11_p50);
      } else {
        std::printf("\n");
      }
    }
  }
  return 0;
}
