// A change to quillet.ini acts on the next event, however it was written: the
// engine may reuse what it read before only while the file is provably the
// same. Each case rewrites the file in place with a value of the same length
// and puts the old modification time back, so that only the change time
// (and, for two writes in one clock tick, not even that) tells the versions
// apart.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>

#include "engine/program_state.h"
#include "replay.h"
#include "temp_dir.h"

namespace {

std::string Settings(const std::string& sound) { return "[xterm.exe]\nWave=" + sound + "\n"; }

class SettingsChangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::LastProgramName.clear();
    path_ = dir_.Write("settings/quillet.ini", Settings("one.wav"));
    replayer_ = std::make_unique<trace::Replayer>(dir_.Join("settings"));
    Run("module 1 \\usr\\bin\\xterm.EXE\nwindow 10 vt100 1 0 0 xterm\n");
  }

  // The sound the next start of xterm plays (past a tick, so the repeat
  // filter lets it through).
  std::string NextStartSound() {
    std::string out = Run("wait 500\ncreate 10\n");
    std::size_t play = out.find(" play ");
    if (play == std::string::npos) return "";
    return out.substr(play + 6, out.find('\n', play) - play - 6);
  }

  // Writes TEXT over the file's bytes without truncating it, then restores
  // the modification time it had before.
  void RewriteInPlace(const std::string& text) {
    struct stat before {};
    ASSERT_EQ(::stat(path_.c_str(), &before), 0);
    ASSERT_EQ(static_cast<std::size_t>(before.st_size), text.size());
    int fd = ::open(path_.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
    const timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::futimens(fd, times), 0);
    ::close(fd);
  }

  std::string Run(const std::string& trace) {
    std::istringstream in(trace);
    std::ostringstream out;
    auto error = trace::RunTrace(in, *replayer_, out);
    EXPECT_FALSE(error) << (error ? error->message : "");
    return out.str();
  }

  testing_support::TempDir dir_;
  std::string path_;
  std::unique_ptr<trace::Replayer> replayer_;
};

TEST_F(SettingsChangeTest, SameSizeRewriteWithTheOldModificationTimeActsOnTheNextEvent) {
  // Long enough after the write for a read's parse to be kept: the file has
  // settled past the clock's tick and its stamps' granularity.
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  ASSERT_EQ(NextStartSound(), "one.wav");
  ASSERT_EQ(NextStartSound(), "one.wav");  // the kept parse, if any, is in use now
  for (const char* sound : {"two.wav", "six.wav"}) {
    RewriteInPlace(Settings(sound));
    EXPECT_EQ(NextStartSound(), sound);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(NextStartSound(), sound);
  }
}

TEST_F(SettingsChangeTest, TwoWritesInOneTickAreNotTakenForOne) {
  // Read right after a write, then write again at once: both writes most
  // likely fall in one tick of the clock the kernel stamps files with, and
  // then the second leaves every stamp as the first left it. Repeated, so
  // that a run where a tick happened to pass between them is not the only one.
  std::string sound = "one.wav";
  for (int round = 0; round < 20; ++round) {
    const std::string next = round % 2 ? "one.wav" : "two.wav";
    dir_.Write("settings/quillet.ini", Settings(sound));
    ASSERT_EQ(NextStartSound(), sound) << round;
    RewriteInPlace(Settings(next));
    ASSERT_EQ(NextStartSound(), next) << round;
    sound = next;
  }
}

}  // namespace
