// The X server going away ends the watch through on_display_lost, so the
// program can close in order. The test runs an X server of its own to end.
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "desktop_fixture.h"

extern char** environ;

namespace watch_test {
namespace {

class DisplayLoss : public WatchTest {};

std::string FreeDisplay() {
  for (int n = 500; n < 700; ++n) {
    struct stat st {};
    std::string lock = "/tmp/.X" + std::to_string(n) + "-lock";
    std::string socket = "/tmp/.X11-unix/X" + std::to_string(n);
    if (stat(lock.c_str(), &st) != 0 && stat(socket.c_str(), &st) != 0) return ":" + std::to_string(n);
  }
  return "";
}

TEST_F(DisplayLoss, EndsTheWatchThroughItsCallback) {
  std::string display = FreeDisplay();
  ASSERT_FALSE(display.empty());
  pid_t server = Spawn({"Xvfb", display, "-screen", "0", "640x480x24", "-nolisten", "tcp"});
  ASSERT_GT(server, 0);
  std::string error;
  std::unique_ptr<platform::linux_desktop::X11Watch> watch;
  // The server needs a moment before it takes connections.
  ASSERT_TRUE(WaitFor(
      [&] {
        platform::linux_desktop::X11WatchOptions options;
        options.display = display;
        auto made = platform::linux_desktop::X11Watch::Create(*loop_, options);
        if (!made) {
          error = made.error();
          return false;
        }
        watch = std::move(*made);
        return true;
      },
      10000))
      << error;
  int lost = 0;
  watch->on_display_lost = [&] { ++lost; };
  watch->Start([](win::HWND, win::UINT, win::WPARAM, win::LPARAM) {});
  Pump(200);
  EXPECT_EQ(lost, 0);
  End(server);
  EXPECT_TRUE(WaitFor([&] { return lost > 0; }, 10000));
  Pump(200);
  EXPECT_EQ(lost, 1);
  // Stopping after the loss and ending the watch are harmless.
  watch->Stop();
  watch.reset();
}

}  // namespace
}  // namespace watch_test
