// The timer control on the simulated clock: its beats count from the moment
// it is enabled, and a timer that slept ticks again on those same beats.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "forms/timer.h"
#include "sim/sim_desktop.h"

namespace {

class TimerTest : public ::testing::Test {
 protected:
  TimerTest()
      : desktop_(::sim::SimDesktop::Options{(std::filesystem::temp_directory_path() / "quillet-timer").string()}) {
    desktop_.loop().AdvanceBy(130);  // the beats must count from the enabling, not from the clock's zero
    timer_.on_timer = [this] { ticks_.push_back(desktop_.loop().NowMs()); };
    timer_.SetEnabled(true);
  }

  ::sim::SimDesktop desktop_;
  forms::Timer timer_{500};
  std::vector<std::int64_t> ticks_;
};

TEST_F(TimerTest, TicksEveryIntervalFromTheEnabling) {
  desktop_.loop().AdvanceBy(1600);
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{630, 1130, 1630}));
}

TEST_F(TimerTest, AsleepItNeverTicksAndWokenItKeepsItsBeats) {
  timer_.Sleep();
  EXPECT_TRUE(timer_.Enabled());
  desktop_.loop().AdvanceBy(5000);  // to 5130
  EXPECT_TRUE(ticks_.empty());
  timer_.Wake();
  desktop_.loop().AdvanceBy(600);  // to 5730
  timer_.Sleep();
  desktop_.loop().AdvanceBy(400);  // to 6130: a beat, passed while asleep
  timer_.Wake();
  timer_.Wake();  // a second wake changes nothing
  desktop_.loop().AdvanceBy(500);
  EXPECT_EQ(ticks_, (std::vector<std::int64_t>{5630, 6630}));
}

TEST_F(TimerTest, DisabledItStaysQuietWhateverWakesIt) {
  timer_.Sleep();
  timer_.SetEnabled(false);
  timer_.Wake();
  desktop_.loop().AdvanceBy(2000);
  EXPECT_TRUE(ticks_.empty());
  EXPECT_FALSE(timer_.Enabled());
}

}  // namespace
