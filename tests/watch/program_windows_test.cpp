// Program windows as the engine sees them through the live watch: real
// programs on the test desktop, with and without a window manager (the same
// cases run under both; see CMakeLists.txt).
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <thread>

#include "desktop_fixture.h"
#include "platform/backend.h"

namespace watch_test {
namespace {

using platform::linux_desktop::ButtonSounds;

class ProgramWindows : public WatchTest {
 protected:
  // Starts the watch without button sounds and connects to the X server as
  // a program of its own that makes windows; the records there are now are
  // in records_before_.
  void StartWithOwnConnection() {
    StartWatch(ButtonSounds::kOff);
    Pump(200);
    records_before_ = platform::Windows().size();
    c_ = xcb_connect(nullptr, nullptr);
    ASSERT_FALSE(xcb_connection_has_error(c_));
    screen_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
  }
  void TearDown() override {
    if (c_) xcb_disconnect(c_);
    WatchTest::TearDown();
  }
  // The reports of the windows this test program makes itself.
  std::vector<Seen> OwnReports(win::UINT msg) const { return Reports(msg, "watch_desktop_test"); }

  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
  std::size_t records_before_ = 0;
};

TEST_F(ProgramWindows, XtermStartAndEndAreReportedForItsMainWindow) {
  StartWatch(ButtonSounds::kOff);
  pid_t xterm = Spawn({"xterm", "-e", "sleep", "120"});
  ASSERT_TRUE(WaitFor([&] { return !Reports(win::WM_CREATE, "xterm").empty(); }));
  auto creates = Reports(win::WM_CREATE, "xterm");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_TRUE(creates[0].IsMainWindow());
  EXPECT_EQ(creates[0].module_path, "\\usr\\bin\\xterm.EXE");

  End(xterm);
  ASSERT_TRUE(WaitFor([&] { return !Reports(win::WM_DESTROY, "xterm").empty(); }));
  auto destroys = Reports(win::WM_DESTROY, "xterm");
  ASSERT_EQ(destroys.size(), 1u);
  EXPECT_EQ(destroys[0].hwnd, creates[0].hwnd);
  EXPECT_TRUE(destroys[0].IsMainWindow());
}

TEST_F(ProgramWindows, XtermPopupMenuIsOwnedAndMakesNoMainWindowReport) {
  StartWatch(ButtonSounds::kOff);
  Spawn({"xterm", "-e", "sleep", "120"});
  ASSERT_TRUE(WaitFor([&] { return !Reports(win::WM_CREATE, "xterm").empty(); }));
  std::string window = Run("xdotool search --sync --onlyvisible --class XTerm | head -1");
  ASSERT_FALSE(window.empty());
  window.erase(window.find_last_not_of("\n") + 1);
  Pump(700);  // xterm takes pointer input once it has set itself up
  // Ctrl and the left button held over the terminal open its main menu.
  Run("xdotool mousemove --window " + window + " 40 40 keydown ctrl mousedown 1");
  bool menu = WaitFor([&] {
    auto creates = Reports(win::WM_CREATE, "xterm");
    return std::any_of(creates.begin(), creates.end(), [](const Seen& s) { return !s.IsMainWindow(); });
  });
  Run("xdotool mouseup 1 keyup ctrl");
  ASSERT_TRUE(menu) << "the menu never appeared";
  auto creates = Reports(win::WM_CREATE, "xterm");
  EXPECT_EQ(std::count_if(creates.begin(), creates.end(), [](const Seen& s) { return s.IsMainWindow(); }), 1);
  for (const auto& s : creates) {
    if (!s.IsMainWindow()) {
      EXPECT_NE(s.window->owner, 0) << "pop-up reported without an owner";
    }
  }
}

// A toolkit's never-shown helper windows (GTK's group leader) make no report:
// a program with one window is one start.
TEST_F(ProgramWindows, HelperWindowsOfAToolkitMakeNoReport) {
  StartWatch(ButtonSounds::kOff);
  Spawn({"zenity", "--info", "--text", "helper windows"});
  ASSERT_TRUE(WaitFor([&] { return !Reports(win::WM_CREATE, "zenity").empty(); }));
  Pump(500);
  auto creates = Reports(win::WM_CREATE, "zenity");
  ASSERT_EQ(creates.size(), 1u);
  EXPECT_TRUE(creates[0].IsMainWindow());
  EXPECT_EQ(creates[0].module_path, "\\usr\\bin\\zenity.EXE");
}

// An interpreted program is named by its script, and its dialog is owned by
// the main window it is transient for.
TEST_F(ProgramWindows, ScriptIsTheProgramAndItsDialogIsOwned) {
  StartWatch(ButtonSounds::kOff);
  const std::string script = ProgramsDir() + "/gtk3_app.py";
  Spawn({"/usr/bin/python3", script, "--dialog"});
  ASSERT_TRUE(WaitFor([&] { return Reports(win::WM_CREATE, "gtk3_app").size() >= 2; }));
  Pump(300);
  auto creates = Reports(win::WM_CREATE, "gtk3_app");
  ASSERT_EQ(creates.size(), 2u);
  std::string expected = script + ".EXE";
  std::replace(expected.begin(), expected.end(), '/', '\\');
  EXPECT_EQ(creates[0].module_path, expected);
  EXPECT_TRUE(creates[0].IsMainWindow());
  EXPECT_EQ(creates[0].window->caption, "Quillet GTK3 test");
  ASSERT_TRUE(creates[1].window);
  EXPECT_EQ(creates[1].window->caption, "Quillet GTK3 dialog");
  EXPECT_EQ(creates[1].window->owner, creates[0].hwnd);
  EXPECT_EQ(creates[1].window->parent, 0);
}

// Windows that were there before the watch started are known: their end is
// reported, their start is not.
TEST_F(ProgramWindows, WindowsOpenAtStartAreKnownButNotNew) {
  pid_t xterm = Spawn({"xterm", "-e", "sleep", "120"});
  ASSERT_FALSE(Run("xdotool search --sync --onlyvisible --class XTerm").empty());
  StartWatch(ButtonSounds::kOff);
  Pump(300);
  EXPECT_TRUE(Reports(win::WM_CREATE, "xterm").empty());
  End(xterm);
  ASSERT_TRUE(WaitFor([&] { return !Reports(win::WM_DESTROY, "xterm").empty(); }));
  auto destroys = Reports(win::WM_DESTROY, "xterm");
  EXPECT_TRUE(destroys[0].IsMainWindow());
  EXPECT_EQ(destroys[0].module_path, "\\usr\\bin\\xterm.EXE");
}

// A watch made a while before it starts, as Quillet makes it before its icon
// shows and starts it after: a program whose window came in between is new
// when the watch counts from its making, and was there already when it
// counts from its start. A window from before the watch was made is known
// either way.
TEST_F(ProgramWindows, WindowsMadeBeforeTheStartAreNewWhenTheWatchCountsFromItsMaking) {
  pid_t before = Spawn({"xterm", "-e", "sleep", "120"});
  ASSERT_FALSE(Run("xdotool search --sync --onlyvisible --pid " + std::to_string(before)).empty());
  struct Case {
    platform::linux_desktop::NewWindowsFrom from;
    size_t reported;
  };
  for (Case c : {Case{platform::linux_desktop::NewWindowsFrom::kCreate, 1},
                 Case{platform::linux_desktop::NewWindowsFrom::kStart, 0}}) {
    SCOPED_TRACE(c.reported ? "counting from the making" : "counting from the start");
    seen_.clear();
    CreateWatch(ButtonSounds::kOff, c.from);
    pid_t between = Spawn({"xterm", "-e", "sleep", "120"});
    ASSERT_FALSE(Run("xdotool search --sync --onlyvisible --pid " + std::to_string(between)).empty());
    StartWatch(ButtonSounds::kOff);
    Pump(300);
    EXPECT_EQ(Reports(win::WM_CREATE, "xterm").size(), c.reported) << Describe();
    // Known either way: its end is reported, whether its start was or not.
    End(between);
    EXPECT_TRUE(WaitFor([&] { return !Reports(win::WM_DESTROY, "xterm").empty(); })) << Describe();
    watch_->Stop();
    watch_.reset();
  }
}

// Windows destroyed before the watch could read them, or right after they
// were shown: every reported start has its end, and no record is left.
TEST_F(ProgramWindows, ShortLivedWindowsLeaveNoStaleRecords) {
  ASSERT_NO_FATAL_FAILURE(StartWithOwnConnection());
  xcb_connection_t* c = c_;
  xcb_screen_t* screen = screen_;
  auto make = [&](bool map) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 0, 0, 50, 50, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      screen->root_visual, 0, nullptr);
    if (map) xcb_map_window(c, w);
    return w;
  };
  for (int i = 0; i < 60; ++i) {
    xcb_window_t w = make(true);
    // Every third goes at once, before the watch can have read it.
    if (i % 3 == 0) {
      xcb_destroy_window(c, w);
    } else if (i % 3 == 1) {
      xcb_flush(c);
      xcb_destroy_window(c, w);
    } else {
      xcb_unmap_window(c, w);
      xcb_destroy_window(c, w);
    }
  }
  // A last window shows when everything before it was seen.
  xcb_window_t marker = make(true);
  xcb_flush(c);
  ASSERT_TRUE(WaitFor([&] { return !OwnReports(win::WM_CREATE).empty(); })) << Describe();
  xcb_destroy_window(c, marker);
  xcb_flush(c);
  ASSERT_TRUE(WaitFor([&] {
    auto creates = OwnReports(win::WM_CREATE);
    auto destroys = OwnReports(win::WM_DESTROY);
    return !creates.empty() && creates.size() == destroys.size();
  }));
  auto creates = OwnReports(win::WM_CREATE);
  auto destroys = OwnReports(win::WM_DESTROY);
  for (const auto& d : destroys) {
    EXPECT_TRUE(std::any_of(creates.begin(), creates.end(), [&](const Seen& s) { return s.hwnd == d.hwnd; }))
        << "an end without a start";
  }
  xcb_disconnect(c_);
  c_ = nullptr;
  Pump(200);
  EXPECT_EQ(platform::Windows().size(), records_before_);
}

// A storm: more windows than the watch reads one at a time (it gathers the
// events of a crowd), shown as fast as the server takes them and then all
// gone. Each is reported once as shown and once as gone, and nothing is left.
TEST_F(ProgramWindows, AStormOfWindowsIsReportedWhole) {
  ASSERT_NO_FATAL_FAILURE(StartWithOwnConnection());
  xcb_connection_t* c = c_;
  xcb_screen_t* screen = screen_;
  constexpr int kWindows = 300;
  std::vector<xcb_window_t> windows;
  for (int i = 0; i < kWindows; ++i) {
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, i % 200, i % 150, 30, 30, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, 0, nullptr);
    xcb_map_window(c, w);
    xcb_flush(c);
    windows.push_back(w);
  }
  // Under a window manager every window is shown once it has framed them all.
  ASSERT_TRUE(WaitFor([&] { return OwnReports(win::WM_CREATE).size() >= kWindows; }, 60000))
      << OwnReports(win::WM_CREATE).size() << " of " << kWindows << " reported shown";
  for (xcb_window_t w : windows) {
    xcb_destroy_window(c, w);
    xcb_flush(c);
  }
  ASSERT_TRUE(WaitFor([&] { return OwnReports(win::WM_DESTROY).size() >= kWindows; }, 60000))
      << OwnReports(win::WM_DESTROY).size() << " of " << kWindows << " reported gone";
  Pump(200);
  auto creates = OwnReports(win::WM_CREATE);
  auto destroys = OwnReports(win::WM_DESTROY);
  EXPECT_EQ(creates.size(), static_cast<std::size_t>(kWindows));
  EXPECT_EQ(destroys.size(), static_cast<std::size_t>(kWindows));
  for (const auto& d : destroys) {
    EXPECT_EQ(std::count_if(creates.begin(), creates.end(), [&](const Seen& s) { return s.hwnd == d.hwnd; }), 1)
        << "an end without its one start";
  }
  xcb_disconnect(c_);
  c_ = nullptr;
  Pump(200);
  EXPECT_EQ(platform::Windows().size(), records_before_);
}

// A stream of windows, each shown for a while and then gone, as another
// program makes them, on a connection of its own and on a thread of its own;
// each window's title is "stream N", and when the server showed it and
// took it away is kept.
class WindowStream {
 public:
  using Clock = std::chrono::steady_clock;
  struct Window {
    std::optional<Clock::time_point> shown, hidden;
  };

  void Begin() {
    c_ = xcb_connect(nullptr, nullptr);
    thread_ = std::thread([this] { Run(); });
  }
  // Ends the stream; every window of it is gone when this returns.
  std::map<int, Window> End() {
    stop_ = true;
    thread_.join();
    xcb_disconnect(c_);
    return windows_;
  }

 private:
  // A window manager shows each window some time after it was asked to,
  // the longer the more it has to do: a window goes once it was shown for
  // kShownFor, or after kAtMost.
  static constexpr auto kEvery = std::chrono::milliseconds(2);
  static constexpr auto kShownFor = std::chrono::milliseconds(100);
  static constexpr auto kAtMost = std::chrono::seconds(1);

  void Run() {
    xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c_)).data;
    std::map<int, std::pair<xcb_window_t, Clock::time_point>> alive;
    std::map<xcb_window_t, int> numbers;
    int next = 0;
    auto next_at = Clock::now();
    while (!stop_ || !alive.empty()) {
      const auto now = Clock::now();
      if (!stop_ && now >= next_at) {
        xcb_window_t w = xcb_generate_id(c_);
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(c_, XCB_COPY_FROM_PARENT, w, screen->root, next % 300, next % 200, 40, 40, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK, &mask);
        const std::string title = "stream " + std::to_string(next);
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                            static_cast<uint32_t>(title.size()), title.data());
        xcb_map_window(c_, w);
        alive[next] = {w, now};
        numbers[w] = next;
        windows_[next];
        ++next;
        next_at += kEvery;
      }
      for (auto it = alive.begin(); it != alive.end();) {
        const Window& window = windows_[it->first];
        if (stop_ || (window.shown && now - *window.shown >= kShownFor) || now - it->second.second >= kAtMost) {
          xcb_destroy_window(c_, it->second.first);
          it = alive.erase(it);
        } else {
          ++it;
        }
      }
      xcb_flush(c_);
      while (xcb_generic_event_t* event = xcb_poll_for_event(c_)) {
        const uint8_t type = event->response_type & 0x7f;
        xcb_window_t w = XCB_WINDOW_NONE;
        if (type == XCB_MAP_NOTIFY) w = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        if (type == XCB_UNMAP_NOTIFY) w = reinterpret_cast<xcb_unmap_notify_event_t*>(event)->window;
        if (type == XCB_DESTROY_NOTIFY) w = reinterpret_cast<xcb_destroy_notify_event_t*>(event)->window;
        if (auto n = numbers.find(w); n != numbers.end()) {
          Window& window = windows_[n->second];
          if (type == XCB_MAP_NOTIFY && !window.shown) window.shown = Clock::now();
          if (type != XCB_MAP_NOTIFY && window.shown && !window.hidden) window.hidden = Clock::now();
        }
        std::free(event);
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  xcb_connection_t* c_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::map<int, Window> windows_;  // the stream thread's until End
};

// With button sounds on, the watch hands its window events over at its start
// to the input feed, which reads them anyway. Windows shown and gone all
// through the start lose nothing to the hand-over and are not read twice:
// no window is reported shown twice or gone twice, each reported start has
// its end, each window shown for a while after the start is reported, and
// none that was gone before the start is.
TEST_F(ProgramWindows, WindowsShownAcrossTheStartAreEachReportedOnce) {
  WindowStream stream;
  stream.Begin();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  const auto before_start = WindowStream::Clock::now();
  StartWatch(ButtonSounds::kOn);
  const auto after_start = WindowStream::Clock::now();
  Pump(500);
  std::map<int, WindowStream::Window> windows = stream.End();
  Pump(500);

  auto number_of = [](const Seen& seen) {
    const std::string caption = seen.window ? seen.window->caption : "";
    return caption.rfind("stream ", 0) == 0 ? std::atoi(caption.c_str() + 7) : -1;
  };
  std::map<int, int> creates, destroys;
  for (const Seen& seen : OwnReports(win::WM_CREATE)) ++creates[number_of(seen)];
  ASSERT_TRUE(WaitFor([&] {
    destroys.clear();
    for (const Seen& seen : OwnReports(win::WM_DESTROY)) ++destroys[number_of(seen)];
    return std::all_of(creates.begin(), creates.end(), [&](const auto& c) { return destroys.count(c.first) > 0; });
  })) << "a reported start without its end";
  EXPECT_EQ(creates.count(-1), 0u) << "a report without its title";
  int reported_after_start = 0;
  for (const auto& [n, window] : windows) {
    SCOPED_TRACE("stream " + std::to_string(n));
    EXPECT_LE(creates[n], 1);
    EXPECT_LE(destroys[n], 1);
    if (!window.shown || !window.hidden) continue;
    if (*window.hidden < before_start) {
      EXPECT_EQ(creates[n], 0) << "gone before the start, yet reported";
    }
    if (*window.shown > after_start && *window.hidden - *window.shown > std::chrono::milliseconds(60)) {
      EXPECT_EQ(creates[n], 1) << "shown after the start and not reported";
      ++reported_after_start;
    }
  }
  // The stream went on long enough after the start to matter.
  EXPECT_GT(reported_after_start, 20) << windows.size() << " windows in the stream";
}
}  // namespace
}  // namespace watch_test
