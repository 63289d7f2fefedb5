// The sound server killed outright, or hung, while a sound plays. The player
// must never hold up its caller, must count every request, and must be heard
// again once a server answers on the same socket, with no help from the
// program. The server is the harness's (tests/support/sound-server.sh run),
// whose state folder QUILLET_SOUND_SERVER_DIR names.
#include <gtest/gtest.h>
#include <signal.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>

#include "pulse_player.h"
#include "sound_lab.h"

namespace {

using namespace std::chrono_literals;
using platform::linux_desktop::PulsePlayer;
using sound_lab::Recorder;

std::string ServerDir() {
  const char* dir = std::getenv("QUILLET_SOUND_SERVER_DIR");
  return dir ? dir : "";
}

pid_t ServerPid() {
  std::ifstream in(ServerDir() + "/server.pid");
  pid_t pid = 0;
  in >> pid;
  return pid;
}

bool StartServer() {
  const std::string command = std::string(QUILLET_SOUND_SERVER_SCRIPT) + " start '" + ServerDir() + "' >/dev/null";
  return std::system(command.c_str()) == 0;
}

class ServerFault : public testing::Test {
 protected:
  void SetUp() override {
    if (ServerDir().empty() || ServerPid() <= 0) GTEST_SKIP() << "run under tests/support/sound-server.sh run";
    if (std::string error = sound_lab::SoundServer::Ensure(); !error.empty()) GTEST_SKIP() << error;
    dir_ = sound_lab::MakeTempDir("quillet-sound-faults");
    long_tone_ = Tone("long.wav", 330.0, 3.0);
    after_ = Tone("after.wav", 660.0, 0.4);
  }
  void TearDown() override {
    if (!dir_.empty()) sound_lab::RemoveTree(dir_);
  }

  std::string Tone(const std::string& name, double freq, double seconds) {
    std::string path = dir_ + "/" + name;
    EXPECT_EQ(sound_lab::WriteTone(path, {{{freq, seconds}}, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16}), "");
    return path;
  }

  // Plays the 660 Hz tone until it is heard, as a user would click again; the
  // player reconnects on its own, with a back-off, so the first requests after
  // the restart may still find no server. Returns how many requests it took.
  int PlayUntilHeard(PulsePlayer& player) {
    Recorder recorder;
    if (std::string error = recorder.Start(); !error.empty()) {
      ADD_FAILURE() << "cannot record the restarted server: " << error;
      return 0;
    }
    for (int attempt = 1; attempt <= 40; ++attempt) {
      const std::size_t mark = recorder.Mark();
      player.Play(after_);
      player.WaitIdle(5s);
      std::this_thread::sleep_for(300ms);
      for (const auto& run : sound_lab::FindToneRuns(recorder.Since(mark))) {
        if (run.frequency > 640 && run.frequency < 680) return attempt;
      }
    }
    return 0;
  }

  std::string dir_, long_tone_, after_;
};

TEST_F(ServerFault, KilledWhilePlayingThenRestartedIsHeardAgain) {
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);
  player->Play(long_tone_);
  std::this_thread::sleep_for(500ms);  // well into the sound
  ASSERT_GT(player->counters().started, 0u) << "the long sound never started";

  ASSERT_EQ(::kill(ServerPid(), SIGKILL), 0);
  // Requests while there is no server: each returns, none is kept for later.
  for (int i = 0; i < 20; ++i) player->Play(long_tone_);
  EXPECT_TRUE(player->WaitIdle(10s)) << "the player still thinks it plays for a dead server";

  ASSERT_TRUE(StartServer());
  const int attempts = PlayUntilHeard(*player);
  EXPECT_GT(attempts, 0) << "the sound was never heard after the server came back";

  const auto counters = player->counters();
  // Every request reached the player; those made while the server was gone
  // were superseded or dropped, not queued to burst out later.
  EXPECT_EQ(counters.requests, 1u + 20u + static_cast<unsigned>(attempts));
  RecordProperty("started", static_cast<int>(counters.started));
  RecordProperty("dropped_no_server", static_cast<int>(counters.dropped_no_server));
}

TEST_F(ServerFault, HungServerNeverHoldsUpTheCaller) {
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);
  player->Play(long_tone_);
  std::this_thread::sleep_for(300ms);
  const pid_t server = ServerPid();
  ASSERT_EQ(::kill(server, SIGSTOP), 0);
  // The caller is the program's only thread: were any of these to wait for
  // the server, the test would stop here until ctest's timeout.
  for (int i = 0; i < 50; ++i) player->Play(i % 2 ? long_tone_ : after_);
  EXPECT_EQ(player->counters().requests, 51u);
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(::kill(server, SIGCONT), 0);

  EXPECT_GT(PlayUntilHeard(*player), 0) << "nothing was heard once the server answered again";
}

}  // namespace
