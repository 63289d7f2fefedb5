// What the desktop tests of the message watch share: a live watch on the
// test desktop's X server (started by tests/support/desktop-session.sh),
// driven by a poll() loop, with every report and the records behind it kept
// as they were while the report ran; and programs started and ended by the
// test.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/linux/desktop/linux_desktop.h"
#include "platform/linux/poll_loop.h"
#include "platform/linux/watch/x11_watch.h"
#include "platform/window_table.h"

namespace watch_test {

// One report as the engine would have seen it.
struct Seen {
  win::HWND hwnd = 0;
  win::UINT msg = 0;
  win::LPARAM lparam = 0;
  std::optional<platform::WindowRecord> window;   // the record of HWND, if it was there
  std::string module_path;                        // GetModuleFileName of its class module
  std::optional<platform::WindowRecord> control;  // for a command: the record of LOWORD(lparam)
  std::string control_module_path;

  // A main window: no parent and no owner, with a program module.
  bool IsMainWindow() const { return window && window->parent == 0 && window->owner == 0; }
};

std::string ProgramsDir();

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // Makes the watch without starting it, as a program does that shows its
  // own window first.
  void CreateWatch(platform::linux_desktop::ButtonSounds buttons, platform::linux_desktop::NewWindowsFrom from);
  // Starts the watch (made now, unless CreateWatch made it); tests that need
  // programs running first call it later.
  void StartWatch(platform::linux_desktop::ButtonSounds buttons = platform::linux_desktop::ButtonSounds::kOn);

  // Starts ARGV[0] with the desktop's environment; it is ended at tear-down.
  pid_t Spawn(const std::vector<std::string>& argv);
  // Ends PID (SIGTERM, then SIGKILL) and reaps it.
  void End(pid_t pid);
  // Runs the loop until PRED holds or TIMEOUT_MS pass; returns PRED's value.
  bool WaitFor(const std::function<bool()>& pred, int timeout_ms = 20000);
  // Runs the loop for about MS milliseconds.
  void Pump(int ms);
  // Runs a shell command (xdotool and friends); returns its standard output.
  std::string Run(const std::string& command);

  // The reports of MSG whose window's module path contains NEEDLE.
  std::vector<Seen> Reports(win::UINT msg, const std::string& needle) const;
  std::vector<Seen> Commands() const { return Reports(win::WM_COMMAND, ""); }

  // The reports seen so far, one a line, for failure messages.
  std::string Describe() const;

  bool with_window_manager() const;
  bool with_accessibility() const;

  std::unique_ptr<platform::linux_desktop::PollEventLoop> loop_;
  std::unique_ptr<platform::linux_desktop::LinuxDesktop> desktop_;
  std::unique_ptr<platform::linux_desktop::X11Watch> watch_;
  std::vector<Seen> seen_;
  std::vector<pid_t> children_;
};

}  // namespace watch_test
