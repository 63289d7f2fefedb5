// The Linux desktop put together without a display: it installs itself for
// as long as it lives, and a watch that cannot be had is a problem it
// reports, not a failure.
#include <gtest/gtest.h>

#include "platform/linux/desktop/linux_desktop.h"
#include "platform/linux/poll_loop.h"
#include "platform/window_table.h"

namespace {

using namespace platform::linux_desktop;

LinuxDesktopParts QuietParts(platform::EventLoop* loop) {
  LinuxDesktopParts parts;
  parts.loop = loop;
  parts.sound = Sound::kSilent;
  parts.handles = HandleScope::kPrivate;
  parts.inbox = Inbox::kNone;
  return parts;
}

TEST(LinuxDesktopTest, InstallsItselfUntilItIsDestroyed) {
  auto loop = PollEventLoop::Create();
  ASSERT_TRUE(loop) << loop.error();
  {
    auto desktop = LinuxDesktop::Install(QuietParts(loop->get()));
    ASSERT_TRUE(desktop) << desktop.error();
    ASSERT_TRUE(platform::HasBackend());
    EXPECT_EQ(platform::CurrentBackend().name, "linux");
    EXPECT_EQ((*desktop)->watch(), nullptr);
    EXPECT_TRUE((*desktop)->watch_problem().empty());
    EXPECT_NE(platform::Windows().Create({0, 0, "Window", 0, "a window"}), 0);
  }
  EXPECT_FALSE(platform::HasBackend()) << "a destroyed desktop must leave no back-end behind";
}

TEST(LinuxDesktopTest, AWatchThatCannotBeHadIsAProblemNotAFailure) {
  auto loop = PollEventLoop::Create();
  ASSERT_TRUE(loop) << loop.error();
  LinuxDesktopParts parts = QuietParts(loop->get());
  parts.watch = X11WatchOptions{};
  parts.watch->display = ":65000";
  parts.sources = MakeWatchSources;
  auto desktop = LinuxDesktop::Install(parts);
  ASSERT_TRUE(desktop) << desktop.error();
  EXPECT_EQ((*desktop)->watch(), nullptr);
  EXPECT_EQ((*desktop)->watch_problem(), "cannot connect to the X server on :65000");
  EXPECT_EQ(platform::CurrentBackend().watch, nullptr);
}

TEST(LinuxDesktopTest, ALoopIsRequired) {
  auto desktop = LinuxDesktop::Install(QuietParts(nullptr));
  ASSERT_FALSE(desktop);
  EXPECT_EQ(desktop.error(), "the Linux desktop needs an event loop");
  EXPECT_FALSE(platform::HasBackend());
}

}  // namespace
