// The accessibility bus goes away while the watch runs (its launcher and the
// bus daemon killed outright) and the desktop then brings it back; the watch's
// own tests cover a bus that ends and stays away. What the user notices: button sounds stop,
// nothing else does; program start and end sounds go on, and the program
// neither hangs nor ends, also when the desktop brings the bus back.
#include <dirent.h>
#include <signal.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "desktop_fixture.h"

namespace watch_test {
namespace {

// The processes of the accessibility bus: the launcher the desktop harness
// recorded and its children (the bus daemon).
std::vector<pid_t> BusProcesses() {
  std::vector<pid_t> pids;
  const char* dir = std::getenv("QUILLET_DESKTOP_DIR");
  if (!dir) return pids;
  std::ifstream recorded(std::string(dir) + "/pids");
  std::string name;
  pid_t pid;
  while (recorded >> name >> pid) {
    if (name == "a11y") pids.push_back(pid);
  }
  if (pids.empty()) return pids;
  DIR* proc = ::opendir("/proc");
  while (dirent* entry = ::readdir(proc)) {
    const pid_t child = std::atoi(entry->d_name);
    if (child <= 0) continue;
    std::ifstream stat(std::string("/proc/") + entry->d_name + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state;
    pid_t parent = 0;
    rest >> state >> parent;
    if (parent == pids.front()) pids.push_back(child);
  }
  ::closedir(proc);
  return pids;
}

class AccessibilityBusLoss : public WatchTest {
 protected:
  void SetUp() override {
    WatchTest::SetUp();
    if (IsSkipped()) return;
    if (!with_accessibility()) GTEST_SKIP() << "no accessibility bus on this desktop";
    if (BusProcesses().empty()) GTEST_SKIP() << "the desktop recorded no accessibility bus process";
  }

  // An xterm's start and end, as the program sounds see them.
  void ExpectProgramReports(const char* when) {
    const std::size_t creates = Reports(win::WM_CREATE, "xterm").size();
    const std::size_t destroys = Reports(win::WM_DESTROY, "xterm").size();
    pid_t xterm = Spawn({"xterm", "-e", "sleep", "120"});
    ASSERT_TRUE(WaitFor([&] { return Reports(win::WM_CREATE, "xterm").size() > creates; })) << when << Describe();
    End(xterm);
    ASSERT_TRUE(WaitFor([&] { return Reports(win::WM_DESTROY, "xterm").size() > destroys; })) << when << Describe();
  }
};

TEST_F(AccessibilityBusLoss, KilledAndBroughtBackNeitherEndsTheProgramNorStopsProgramSounds) {
  StartWatch();
  for (pid_t pid : BusProcesses()) ::kill(pid, SIGKILL);
  Pump(3000);  // the watch notices the bus is gone
  ExpectProgramReports("with the bus gone: ");

  // The desktop brings an accessibility bus back: the session bus starts the
  // launcher again on the first request for it, and asking for its address
  // makes the launcher start the bus. The watch finds it on its next look;
  // libatspi must not be started against a bus that is not there yet, or it
  // ends the process at its next call.
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                        "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                        "variant:boolean:true >/dev/null 2>&1"),
            0)
      << "the session bus could not start the accessibility bus again";
  ASSERT_EQ(std::system("dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                        "org.a11y.Bus.GetAddress >/dev/null 2>&1"),
            0);
  Pump(8000);  // a few of the watch's looks for the bus
  ExpectProgramReports("with the bus back: ");
}

}  // namespace
}  // namespace watch_test
