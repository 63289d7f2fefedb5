// The instance link library across real processes: each driver is its own
// process that loaded the built libqllink.so, and each case has its own
// runtime folder.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "process_harness.h"

namespace {

using qltest::Driver;
using qltest::Gate;
using qltest::TempDir;

// The driver prints message numbers in decimal, so this shows up as 512 in a drain reply.
constexpr int kWmMouseMove = 0x200;

enum class Op { kInit, kBottle, kDrain, kRestart };
// kEquals compares with Step::value. The other two suit bottle results whose exact number is not
// fixed: kNonZero takes any but 0, and kSameAsLastBottle refers to the latest bottle step of the
// row, whichever process made it.
enum class Want { kEquals, kNonZero, kSameAsLastBottle };

// Stand-ins for the handles that drivers A and B allocate at the start.
constexpr int kHandleA = 100001;
// Both numbers lie above 32767, the largest std::int16_t a driver can pass to the library, so no
// literal argument in the table can be mistaken for one of them.
constexpr int kHandleB = 100002;

// A restart uses only proc, and a drain only proc and value; arg and want count for init and
// bottle steps alone.
struct Step {
  char proc;  // 'A', 'B' or 'C'
  Op op;
  int arg = 0;
  Want want = Want::kEquals;
  int value = 0;  // for kDrain: the number of WM_MOUSEMOVE messages for A's window
};

struct Scenario {
  const char* name;
  std::vector<Step> steps;
};

// Lets googletest print a failing parameter by its name instead of as raw bytes.
std::ostream& operator<<(std::ostream& os, const Scenario& s) { return os << s.name; }

// Steps run strictly in order and share one runtime folder, so each row builds on the state its
// earlier steps left. In WakeUpQueuesOneMouseMoveAndResultStays, B's bottle -1 posts once and
// gives a nonzero result, the two bottle 0 calls return that same result without posting, and so A
// drains 1 message and then 0.
const Scenario kScenarios[] = {
    {"FreshBottleZeroPostsNothing",
     {{'B', Op::kBottle, 0, Want::kEquals, 0},
      {'A', Op::kDrain, 0, Want::kEquals, 0},
      {'B', Op::kDrain, 0, Want::kEquals, 0}}},
    {"RegisterTwiceThenOtherHandleRefused",
     {{'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'B', Op::kInit, kHandleB, Want::kEquals, 0},
      {'C', Op::kBottle, -1, Want::kNonZero},
      {'A', Op::kDrain, 0, Want::kEquals, 1},
      {'B', Op::kDrain, 0, Want::kEquals, 0}}},
    {"InitZeroRegistersNothing",
     {{'A', Op::kInit, 0, Want::kEquals, 1},
      {'C', Op::kBottle, -1, Want::kEquals, 0},
      {'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'C', Op::kBottle, -1, Want::kNonZero},
      {'A', Op::kDrain, 0, Want::kEquals, 1}}},
    {"WakeUpQueuesOneMouseMoveAndResultStays",
     {{'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'B', Op::kBottle, -1, Want::kNonZero},
      {'C', Op::kBottle, 0, Want::kSameAsLastBottle},
      {'B', Op::kBottle, 0, Want::kSameAsLastBottle},
      {'A', Op::kDrain, 0, Want::kEquals, 1},
      {'A', Op::kDrain, 0, Want::kEquals, 0}}},
    {"AnyNonZeroFlagPosts",
     {{'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'B', Op::kBottle, 1, Want::kNonZero},
      {'C', Op::kBottle, 2, Want::kNonZero},
      {'B', Op::kBottle, -32768, Want::kNonZero},
      {'A', Op::kDrain, 0, Want::kEquals, 3}}},
    {"BottleBeforeRegistrationReturnsZero",
     {{'B', Op::kBottle, -1, Want::kEquals, 0},
      {'C', Op::kBottle, 0, Want::kEquals, 0},
      {'A', Op::kDrain, 0, Want::kEquals, 0}}},
    {"RegisteredOwnerGoneStoresFailedPost",
     {{'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'B', Op::kBottle, -1, Want::kNonZero},
      {'A', Op::kRestart},
      {'C', Op::kBottle, -1, Want::kEquals, 0},
      {'B', Op::kBottle, 0, Want::kEquals, 0}}},
    {"EveryUserKilledNextLoadStartsEmpty",
     {{'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'B', Op::kBottle, -1, Want::kNonZero},
      {'A', Op::kRestart},
      {'B', Op::kRestart},
      {'C', Op::kRestart},
      {'B', Op::kBottle, 0, Want::kEquals, 0},
      {'C', Op::kInit, 7, Want::kEquals, 1}}},
    {"OneUserLeftKeepsTheValues",
     {{'A', Op::kInit, kHandleA, Want::kEquals, 1},
      {'B', Op::kBottle, -1, Want::kNonZero},
      {'A', Op::kRestart},
      {'C', Op::kRestart},
      {'C', Op::kBottle, 0, Want::kSameAsLastBottle},
      {'C', Op::kInit, 7, Want::kEquals, 0}}},
};

class InstanceLinkScenario : public ::testing::TestWithParam<Scenario> {};

TEST_P(InstanceLinkScenario, Steps) {
  // Declared before the drivers so that it is destroyed after them: the processes are killed
  // before their runtime folder is removed.
  TempDir xdg;
  std::map<char, std::unique_ptr<Driver>> drivers;
  std::map<char, int> handles;
  for (char p : {'A', 'B', 'C'}) drivers[p] = std::make_unique<Driver>(xdg.path());
  // A and B own one window each; nothing is registered yet.
  for (char p : {'A', 'B'}) {
    handles[p] = drivers[p]->CallInt("window");
    ASSERT_NE(handles[p], 0);
  }
  // Equal handles would spoil the refusal case, since registering the same handle again is
  // expected to return 1.
  ASSERT_NE(handles['A'], handles['B']);

  int last_bottle = 0;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    SCOPED_TRACE("step " + std::to_string(index++) + " by " + step.proc);
    Driver& d = *drivers[step.proc];
    const int arg = step.arg == kHandleA ? handles['A'] : step.arg == kHandleB ? handles['B'] : step.arg;
    switch (step.op) {
      case Op::kRestart:
        // The new process is started before the assignment destroys, and so kills, the old one. It
        // has no postbox, and handles still holds the handle of the process that is gone.
        drivers[step.proc] = std::make_unique<Driver>(xdg.path());
        continue;
      case Op::kDrain: {
        std::istringstream reply(d.Call("drain"));
        // An empty reply, from a driver that ended or timed out, leaves this at -1, which no step
        // expects.
        int count = -1;
        reply >> count;
        EXPECT_EQ(count, step.value);
        // Every drained message must name A's window, even when B drains, so a wake-up sent to the
        // wrong handle fails here.
        const std::string expected = std::to_string(handles['A']) + ":" + std::to_string(kWmMouseMove) + ":0:0";
        for (std::string item; reply >> item;) EXPECT_EQ(item, expected);
        // Continues the loop over the steps, so a drain never reaches the result check or changes
        // last_bottle.
        continue;
      }
      case Op::kInit:
      case Op::kBottle:
        break;
    }
    const int result = d.CallInt((step.op == Op::kInit ? "init " : "bottle ") + std::to_string(arg));
    switch (step.want) {
      case Want::kEquals:
        EXPECT_EQ(result, step.value);
        break;
      case Want::kNonZero:
        EXPECT_NE(result, 0);
        break;
      case Want::kSameAsLastBottle:
        EXPECT_EQ(result, last_bottle);
        // Without this, two results of 0 would pass as the same.
        EXPECT_NE(result, 0);
        break;
    }
    if (step.op == Op::kBottle) last_bottle = result;
  }
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Table, InstanceLinkScenario, ::testing::ValuesIn(kScenarios),
                         [](const auto& info) { return std::string(info.param.name); });

constexpr int kCopies = 8;

TEST(InstanceLink, SimultaneousRegistrationLeavesExactlyOne) {
  TempDir xdg;
  Gate gate;
  std::vector<std::unique_ptr<Driver>> copies;
  std::vector<int> handles;
  for (int i = 0; i < kCopies; ++i) {
    copies.push_back(std::make_unique<Driver>(xdg.path(), gate.read_end()));
    // Asked for before the race, because the init command needs the handle and the postbox must
    // exist by the time a wake-up comes.
    handles.push_back(copies.back()->CallInt("window"));
  }
  for (int i = 0; i < kCopies; ++i) copies[i]->Send("gated init " + std::to_string(handles[i]));
  // A gated command answers twice, first "ready" and later its result. Once all have said "ready",
  // none can register until the gate opens, and one that reads descriptor 3 late still finds its
  // end.
  for (auto& c : copies) ASSERT_EQ(c->Reply(), "ready");
  gate.Open();
  std::vector<int> winners;
  for (int i = 0; i < kCopies; ++i) {
    const std::string reply = copies[i]->Reply();
    // Compared as text, so that an empty or error reply stops the test instead of counting as a
    // lost race.
    ASSERT_TRUE(reply == "0" || reply == "1") << reply;
    if (reply == "1") winners.push_back(i);
  }
  // Must stop the test on failure, since winners[0] is used below.
  ASSERT_EQ(winners.size(), 1u);

  // The registered window is the winner's: a wake-up reaches it and no other.
  Driver late(xdg.path());
  // This process never registered anything, so a nonzero result shows that it sees the winner's
  // registration. The drains come after the call has returned.
  EXPECT_NE(late.CallInt("bottle -1"), 0);
  for (int i = 0; i < kCopies; ++i) {
    const std::string expected = i == winners[0] ? "1 " + std::to_string(handles[i]) + ":512:0:0" : std::string("0");
    EXPECT_EQ(copies[i]->Call("drain"), expected) << "copy " << i;
  }
}

TEST(InstanceLock, OfCopiesStartedAtOnceExactlyOneHoldsIt) {
  TempDir xdg;
  Gate gate;
  std::vector<std::unique_ptr<Driver>> copies;
  for (int i = 0; i < kCopies; ++i) {
    copies.push_back(std::make_unique<Driver>(xdg.path(), gate.read_end()));
    copies.back()->Send("gated lock");
  }
  for (auto& c : copies) ASSERT_EQ(c->Reply(), "ready");
  gate.Open();
  int holder = -1;
  int holders = 0;
  for (int i = 0; i < kCopies; ++i) {
    const std::string reply = copies[i]->Reply();
    // A "none" answer would mean that the lock could not be used at all, and fails the test at
    // once.
    ASSERT_TRUE(reply == "held" || reply == "busy") << reply;
    if (reply == "held") {
      holder = i;
      ++holders;
    }
  }
  ASSERT_EQ(holders, 1);

  // While the holder lives, a further copy is refused.
  EXPECT_EQ(Driver(xdg.path()).Call("lock"), "busy");
  // A holder killed outright leaves no lock behind.
  copies[holder]->Kill();
  // The other copies are still running, but a refused copy keeps no lock, so only the killed
  // holder could have stood in the way.
  EXPECT_EQ(Driver(xdg.path()).Call("lock"), "held");
}

TEST(RuntimeFolder, WrongModeMeansNoSharingAndIsSaid) {
  TempDir xdg;
  ASSERT_EQ(mkdir(xdg.runtime().c_str(), 0700), 0);
  // mkdir's mode is cut down by the umask, so the mode under test is set explicitly.
  ASSERT_EQ(chmod(xdg.runtime().c_str(), 0755), 0);
  Driver a(xdg.path());
  Driver b(xdg.path());
  // The lock cannot be used: each copy runs as a first copy and says why.
  const std::string lock = a.Call("lock");
  // rfind with position 0 is a test for the prefix; the text after it is the lock's own account of
  // the problem.
  EXPECT_EQ(lock.rfind("none ", 0), 0u) << lock;
  EXPECT_NE(lock.find("0755"), std::string::npos) << lock;
  EXPECT_EQ(b.Call("lock").rfind("none ", 0), 0u);
  // The library's values are then each process's own.
  EXPECT_EQ(a.CallInt("init 5"), 1);
  // With shared values this would return 0, because 5 would already be registered.
  EXPECT_EQ(b.CallInt("init 6"), 1);
  // No driver here asked for a window, so there is no postbox for the wake-up to reach.
  EXPECT_EQ(b.CallInt("bottle -1"), 0);
  // Nothing was created in the refused folder.
  EXPECT_TRUE(std::filesystem::is_empty(xdg.runtime()));
}

}  // namespace
