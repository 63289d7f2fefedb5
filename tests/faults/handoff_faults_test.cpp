// The first copy dies with SIGKILL in the middle of a hand-off: the second
// copy has found it running and is about to wake it. The second copy must end
// without hanging, and the next start must become a first copy that later
// starts can wake, so that the user is never left with a copy nobody reaches.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>

#include "process_harness.h"

namespace {

using qltest::Driver;
using qltest::TempDir;

constexpr int kWmMouseMove = 0x0200;

int Drained(Driver& d) {
  std::istringstream reply(d.Call("drain"));
  int count = -1;
  reply >> count;
  return count;
}

// When the second copy is still loaded as the next copy starts (it has not
// ended yet) and when it has ended: the next copy must be wakeable either way.
enum class SecondCopy { Ended, StillRunning };

class KilledFirstCopy : public testing::TestWithParam<SecondCopy> {};

TEST_P(KilledFirstCopy, NextStartBecomesAWakeableFirstCopy) {
  TempDir xdg;
  auto first = std::make_unique<Driver>(xdg.path());
  const int first_window = first->CallInt("window");
  ASSERT_NE(first_window, 0);
  ASSERT_EQ(first->Call("lock"), "held");
  ASSERT_EQ(first->CallInt("init " + std::to_string(first_window)), 1);

  // The second copy finds the first one running...
  auto second = std::make_unique<Driver>(xdg.path());
  ASSERT_EQ(second->Call("lock"), "busy");
  // ...and the first one dies before the wake-up reaches it.
  first->Kill();
  // The wake-up goes nowhere; the call returns (a hang would end the test by
  // its watchdog with an empty reply).
  const std::string bottle = second->Call("bottle -1");
  ASSERT_NE(bottle, "");
  EXPECT_EQ(bottle, "0") << "a post to a dead window cannot have been delivered";
  if (GetParam() == SecondCopy::Ended) second.reset();

  // The user starts Quillet again: this copy holds the instance lock, so it
  // is the first copy and registers its window.
  Driver next(xdg.path());
  const int next_window = next.CallInt("window");
  ASSERT_NE(next_window, 0);
  ASSERT_EQ(next.Call("lock"), "held");
  next.CallInt("init " + std::to_string(next_window));

  // A later start wakes it: the icon comes back.
  Driver later(xdg.path());
  ASSERT_EQ(later.Call("lock"), "busy");
  EXPECT_NE(later.CallInt("bottle -1"), 0);
  std::istringstream reply(next.Call("drain"));
  int count = -1;
  reply >> count;
  EXPECT_EQ(count, 1) << "the copy that runs now was not woken";
  std::string item;
  reply >> item;
  EXPECT_EQ(item, std::to_string(next_window) + ":" + std::to_string(kWmMouseMove) + ":0:0");
}

INSTANTIATE_TEST_SUITE_P(Handoff, KilledFirstCopy, testing::Values(SecondCopy::Ended, SecondCopy::StillRunning),
                         [](const testing::TestParamInfo<SecondCopy>& info) {
                           return std::string(info.param == SecondCopy::Ended ? "SecondCopyEnded"
                                                                              : "SecondCopyStillRunning");
                         });

// The first copy is killed while wake-ups are queued for it: none of them
// reaches the copy that starts next as if it were meant for it, and the
// runtime folder is usable at once.
TEST(KilledFirstCopyQueue, QueuedWakeUpsDieWithIt) {
  TempDir xdg;
  auto first = std::make_unique<Driver>(xdg.path());
  const int first_window = first->CallInt("window");
  ASSERT_EQ(first->Call("lock"), "held");
  ASSERT_EQ(first->CallInt("init " + std::to_string(first_window)), 1);
  {
    Driver second(xdg.path());
    for (int i = 0; i < 5; ++i) EXPECT_NE(second.CallInt("bottle -1"), 0);
  }
  first->Kill();

  Driver next(xdg.path());
  const int next_window = next.CallInt("window");
  ASSERT_EQ(next.Call("lock"), "held");
  EXPECT_EQ(Drained(next), 0) << "wake-ups for the dead copy reached the new one";
  next.CallInt("init " + std::to_string(next_window));
  Driver later(xdg.path());
  EXPECT_NE(later.CallInt("bottle -1"), 0);
  EXPECT_EQ(Drained(next), 1);
}

}  // namespace
