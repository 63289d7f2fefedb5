// The player against a real PulseAudio with a null sink: what it is asked to
// play is recorded from the sink's monitor and recognised in the samples
// (tones by their zero crossings, the default sound by correlation with the
// theme file). Nothing here measures time; bench/sound does.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <thread>

#include "big_float_wav.h"
#include "pulse_player.h"
#include "sound_lab.h"

extern char** environ;

namespace {

using platform::linux_desktop::PulsePlayer;
using namespace std::chrono_literals;
using sound_lab::Recorder;
using sound_lab::SoundServer;
using sound_lab::ToneRun;

class SoundServerEnvironment : public testing::Environment {
 public:
  void SetUp() override { error = SoundServer::Ensure(); }
  void TearDown() override { SoundServer::Shutdown(); }
  static inline std::string error;
};
[[maybe_unused]] testing::Environment* const kServerEnvironment =
    testing::AddGlobalTestEnvironment(new SoundServerEnvironment);

std::string Join(const std::string& dir, const std::string& name) { return dir + "/" + name; }

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void PutLe32(std::string& bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
  }
}
void PutLe16(std::string& bytes, size_t at, uint16_t v) {
  bytes[at] = static_cast<char>(v & 0xff);
  bytes[at + 1] = static_cast<char>(v >> 8);
}

// One recorder and one folder of generated files for all tests of a suite:
// starting a recorder costs the null sink's pre-rendered silence.
class PlayerTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    skip_reason_ = SoundServerEnvironment::error;
    if (!skip_reason_.empty()) {
      return;
    }
    dir_ = sound_lab::MakeTempDir("quillet-sound-test");
    recorder_ = new Recorder;
    skip_reason_ = recorder_->Start();
    if (!skip_reason_.empty()) {
      skip_reason_ = "cannot record the sound server: " + skip_reason_;
    }
  }
  static void TearDownTestSuite() {
    delete recorder_;
    recorder_ = nullptr;
    sound_lab::RemoveTree(dir_);
  }
  void SetUp() override {
    if (!skip_reason_.empty()) {
      GTEST_SKIP() << "No sound server for this test: " << skip_reason_;
    }
  }

  static std::string Tone(const std::string& name, sound_lab::ToneSpec spec) {
    std::string path = Join(dir_, name);
    std::string error = sound_lab::WriteTone(path, spec);
    EXPECT_EQ(error, "") << path;
    return path;
  }
  static std::string Tone(const std::string& name, double freq, double seconds) {
    return Tone(name, {{{freq, seconds}}, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  }

  // Plays PATH and returns what the sink played from the request to a little
  // after the player went idle.
  std::vector<float> Capture(PulsePlayer& player, const std::string& path) {
    const size_t mark = recorder_->Mark();
    player.Play(path);
    EXPECT_TRUE(player.WaitIdle(10s)) << "still playing " << path;
    std::this_thread::sleep_for(200ms);  // the monitor's own latency
    return recorder_->Since(mark);
  }

  static const std::vector<float>& DefaultSound() {
    static const std::vector<float> decoded = sound_lab::DecodeForComparison(QUILLET_DEFAULT_SOUND);
    return decoded;
  }

  static inline std::string skip_reason_;
  static inline std::string dir_;
  static inline Recorder* recorder_ = nullptr;
};

// Every kind of WAV a desktop is likely to hold plays, from its first
// 100 ms on: each file opens with 100 ms at 660 Hz before its 440 Hz tone.
struct Variant {
  const char* name;
  int format;
  int rate;
  int channels;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.name; }

class WavVariantTest : public PlayerTest, public testing::WithParamInterface<Variant> {};

TEST_P(WavVariantTest, PlaysWholeToneFromItsStart) {
  const Variant& v = GetParam();
  std::string path = Tone(std::string(v.name) + ".wav", {{{660.0, 0.1}, {440.0, 0.4}}, v.rate, v.channels, v.format});
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);

  auto runs = sound_lab::FindToneRuns(Capture(*player, path));

  ASSERT_EQ(runs.size(), 2u) << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 660.0, 10.0) << sound_lab::Describe(runs);
  EXPECT_GE(runs[0].end - runs[0].start, 0.08) << "the start was clipped: " << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[1].frequency, 440.0, 8.0) << sound_lab::Describe(runs);
  EXPECT_GE(runs[1].end - runs[1].start, 0.37) << "the end was cut: " << sound_lab::Describe(runs);
  EXPECT_EQ(player->counters().defaulted, 0u);
}

INSTANTIATE_TEST_SUITE_P(Formats, WavVariantTest,
                         testing::Values(Variant{"pcm_u8_11k_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 11025, 1},
                                         Variant{"pcm16_22k_stereo", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 22050, 2},
                                         Variant{"pcm24_48k_mono", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000, 1},
                                         Variant{"float32_44k_stereo", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, 2},
                                         Variant{"ima_adpcm_22k_mono", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050, 1},
                                         Variant{"ms_adpcm_22k_stereo", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050, 2},
                                         Variant{"ulaw_8k_mono", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000, 1},
                                         Variant{"pcm16_96k_6ch", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 96000, 6}),
                         [](const testing::TestParamInfo<Variant>& info) { return std::string(info.param.name); });

TEST_F(PlayerTest, SecondRequestCutsOffTheFirst) {
  std::string low = Tone("low.wav", 440.0, 3.0);
  std::string high = Tone("high.wav", 880.0, 0.5);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);

  const size_t mark = recorder_->Mark();
  player->Play(low);
  ASSERT_TRUE(recorder_->WaitForSound(mark, 3s).has_value()) << "the first sound was never heard";
  std::this_thread::sleep_for(300ms);
  player->Play(high);
  ASSERT_TRUE(player->WaitIdle(10s));
  std::this_thread::sleep_for(200ms);
  auto runs = sound_lab::FindToneRuns(recorder_->Since(mark));

  // 440 Hz until the switch, then 880 Hz to its end, and no 440 Hz after it.
  ASSERT_EQ(runs.size(), 2u) << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 440.0, 8.0) << sound_lab::Describe(runs);
  EXPECT_LT(runs[0].end - runs[0].start, 1.5) << "the first sound ran on: " << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[1].frequency, 880.0, 15.0) << sound_lab::Describe(runs);
  EXPECT_GE(runs[1].end - runs[1].start, 0.47) << sound_lab::Describe(runs);
  EXPECT_EQ(player->counters().started, 2u);
}

// A small sound asked for while a float file of 4 GiB is being taken up is
// heard in full: the big file's opening does not hold the small one up. (A
// player that read the big file through first took ten seconds over it; the
// bound on the wait only keeps a fault from hanging the test.)
TEST_F(PlayerTest, ASmallSoundRightAfterAHugeOneIsNotHeldUp) {
  const std::string big = Join(dir_, "huge-float.wav");
  ASSERT_TRUE(sound_lab::WriteBigFloatWav(big, 0xFFFFFF00u, 660.0, 0.3)) << "cannot write a sparse file";
  const std::string small = Tone("small-after-huge.wav", 880.0, 0.4);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);

  const size_t mark = recorder_->Mark();
  player->Play(big);
  // Time for the player to take the big file up (were it asked for at once,
  // the small one would supersede it before that).
  std::this_thread::sleep_for(300ms);
  player->Play(small);
  ASSERT_TRUE(player->WaitIdle(4s)) << "the small sound waited for the big one";
  std::this_thread::sleep_for(200ms);
  auto runs = sound_lab::FindToneRuns(recorder_->Since(mark));

  ASSERT_FALSE(runs.empty());
  EXPECT_NEAR(runs.back().frequency, 880.0, 15.0) << sound_lab::Describe(runs);
  EXPECT_GE(runs.back().end - runs.back().start, 0.37) << sound_lab::Describe(runs);
  EXPECT_EQ(player->counters().defaulted, 0u);
  ::unlink(big.c_str());
}

// Whatever cannot be played brings the desktop's default sound instead, and
// nothing of the broken file is heard.
struct Unplayable {
  const char* name;
  // Makes the file (or leaves it missing) in DIR and returns its path.
  std::string (*make)(const std::string& dir);
};

std::string GoodWav(const std::string& dir) {
  std::string path = Join(dir, "good-source.wav");
  sound_lab::WriteTone(path, {{{440.0, 0.2}}, 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  return ReadBytes(path);
}

const Unplayable kUnplayable[] = {
    {"missing", [](const std::string& dir) { return Join(dir, "no-such-file.wav"); }},
    {"directory",
     [](const std::string& dir) {
       std::string p = Join(dir, "a-folder.wav");
       ::mkdir(p.c_str(), 0755);
       return p;
     }},
    {"empty",
     [](const std::string& dir) {
       std::string p = Join(dir, "empty.wav");
       WriteBytes(p, "");
       return p;
     }},
    {"random_bytes",
     [](const std::string& dir) {
       std::mt19937 gen(1234);
       std::string bytes(64 * 1024, '\0');
       for (char& c : bytes) {
         c = static_cast<char>(gen());
       }
       std::string p = Join(dir, "random.wav");
       WriteBytes(p, bytes);
       return p;
     }},
    {"text",
     [](const std::string& dir) {
       std::string p = Join(dir, "notes.wav");
       WriteBytes(p, "[Sounds]\r\nnotepad.exe=chimes.wav\r\n");
       return p;
     }},
    {"truncated_header",
     [](const std::string& dir) {
       std::string p = Join(dir, "truncated.wav");
       WriteBytes(p, GoodWav(dir).substr(0, 30));
       return p;
     }},
    {"zero_channels",
     [](const std::string& dir) {
       std::string bytes = GoodWav(dir);
       PutLe16(bytes, 22, 0);
       std::string p = Join(dir, "zero-channels.wav");
       WriteBytes(p, bytes);
       return p;
     }},
    {"absurd_channels",
     [](const std::string& dir) {
       std::string bytes = GoodWav(dir);
       PutLe16(bytes, 22, 4000);
       PutLe16(bytes, 32, 8000);  // block align to match, so only the count is absurd
       std::string p = Join(dir, "absurd-channels.wav");
       WriteBytes(p, bytes);
       return p;
     }},
    {"zero_rate",
     [](const std::string& dir) {
       std::string bytes = GoodWav(dir);
       PutLe32(bytes, 24, 0);
       PutLe32(bytes, 28, 0);
       std::string p = Join(dir, "zero-rate.wav");
       WriteBytes(p, bytes);
       return p;
     }},
    {"fifo",
     [](const std::string& dir) {
       std::string p = Join(dir, "pipe.wav");
       ::mkfifo(p.c_str(), 0600);
       return p;
     }},
};

void PrintTo(const Unplayable& u, std::ostream* os) { *os << u.name; }

class UnplayableTest : public PlayerTest, public testing::WithParamInterface<Unplayable> {};

TEST_P(UnplayableTest, PlaysTheDefaultSound) {
  ASSERT_FALSE(DefaultSound().empty()) << "sox could not decode " << QUILLET_DEFAULT_SOUND;
  std::string path = GetParam().make(dir_);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);

  std::vector<float> recorded = Capture(*player, path);

  EXPECT_GE(sound_lab::BestCorrelation(recorded, DefaultSound()), 0.9)
      << "the default sound was not heard for " << path;
  EXPECT_EQ(player->counters().defaulted, 1u);
}

INSTANTIATE_TEST_SUITE_P(Files, UnplayableTest, testing::ValuesIn(kUnplayable),
                         [](const testing::TestParamInfo<Unplayable>& info) { return std::string(info.param.name); });

// A header that declares far more data than the file holds plays what is
// there and ends: neither a hang nor a read past the end.
TEST_F(PlayerTest, OversizedHeaderPlaysWhatIsThere) {
  std::string bytes = ReadBytes(Tone("source.wav", 440.0, 0.3));
  PutLe32(bytes, 4, 0xfffffff0u);
  PutLe32(bytes, 40, 0xffffffe0u);
  std::string path = Join(dir_, "oversized.wav");
  WriteBytes(path, bytes);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);

  auto runs = sound_lab::FindToneRuns(Capture(*player, path));

  ASSERT_EQ(runs.size(), 1u) << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 440.0, 8.0);
}

// A sound asked for while the sink is suspended is heard from its first
// 100 ms on once the sink runs again.
TEST_F(PlayerTest, SoundForSuspendedSinkPlaysFromItsStart) {
  if (SoundServer::Sink().empty()) {
    GTEST_SKIP() << "the harness did not name its sink (QUILLET_SOUND_SINK)";
  }
  std::string path =
      Tone("after-suspend.wav", {{{660.0, 0.1}, {440.0, 0.3}}, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);
  const std::string suspend = "pactl suspend-sink " + SoundServer::Sink();
  ASSERT_EQ(std::system((suspend + " 1").c_str()), 0);
  // Whatever fails below, the sink runs again for the tests after this one.
  struct Resume {
    std::string command;
    ~Resume() { [[maybe_unused]] int rc = std::system(command.c_str()); }
  } resume{suspend + " 0"};
  std::this_thread::sleep_for(300ms);  // the player learns of the suspension by an event

  const size_t mark = recorder_->Mark();
  player->Play(path);
  std::this_thread::sleep_for(300ms);
  ASSERT_EQ(std::system(resume.command.c_str()), 0);
  ASSERT_TRUE(player->WaitIdle(10s));
  std::this_thread::sleep_for(200ms);
  auto runs = sound_lab::FindToneRuns(recorder_->Since(mark));

  ASSERT_EQ(runs.size(), 2u) << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 660.0, 10.0) << sound_lab::Describe(runs);
  EXPECT_GE(runs[0].end - runs[0].start, 0.08) << "the start was clipped: " << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[1].frequency, 440.0, 8.0) << sound_lab::Describe(runs);
}

// Requests from several threads at once, good and broken files mixed, leave
// the player sound: every request is counted and the next sound plays whole.
TEST_F(PlayerTest, RequestsFromManyThreadsLeaveItWorking) {
  const std::string files[] = {Tone("storm-a.wav", 440.0, 0.05), Tone("storm-b.wav", 880.0, 0.05),
                               Join(dir_, "storm-missing.wav"), dir_};
  std::string last = Tone("after-storm.wav", 660.0, 0.3);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);

  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 200; ++i) {
        player->Play(files[(t + i) % 4]);
        if (i % 16 == 0) {
          std::this_thread::sleep_for(1ms);
        }
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
  ASSERT_TRUE(player->WaitIdle(10s));
  EXPECT_EQ(player->counters().requests, 800u);

  auto runs = sound_lab::FindToneRuns(Capture(*player, last));
  ASSERT_EQ(runs.size(), 1u) << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 660.0, 10.0);
  EXPECT_GE(runs[0].end - runs[0].start, 0.27) << sound_lab::Describe(runs);
}

// A click every few milliseconds, each cutting off the last: every request
// is taken up, so each could cost the server a stream. The sound after the run
// must still play whole (PipeWire's session manager, flooded with streams,
// once stopped linking new ones for minutes).
TEST_F(PlayerTest, ASteadyRunOfCutOffsLeavesTheServerWorking) {
  const std::string click = Tone("run-click.wav", 440.0, 0.15);
  std::string last = Tone("after-run.wav", 660.0, 0.3);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);
  for (int i = 0; i < 400; ++i) {
    player->Play(click);
    std::this_thread::sleep_for(5ms);
  }
  ASSERT_TRUE(player->WaitIdle(10s));

  auto runs = sound_lab::FindToneRuns(Capture(*player, last));
  ASSERT_EQ(runs.size(), 1u) << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 660.0, 10.0);
  EXPECT_GE(runs[0].end - runs[0].start, 0.27) << sound_lab::Describe(runs);
}

TEST_F(PlayerTest, NothingPlaysWhenTheDefaultIsUnplayableToo) {
  PulsePlayer::Options options;
  options.default_sound = Join(dir_, "no-default-here.oga");
  auto player = PulsePlayer::Create(options);
  ASSERT_NE(player, nullptr);

  std::vector<float> recorded = Capture(*player, Join(dir_, "missing.wav"));

  EXPECT_LT(sound_lab::Peak(recorded), 0.01f);
  EXPECT_EQ(player->counters().started, 0u);
  EXPECT_EQ(player->counters().requests, 1u);
}

// With no server to talk to, the player returns, plays nothing and the
// process ends cleanly: whether nothing listens on the socket, or a server
// accepts the connection and never answers. Each case runs the probe in a
// process of its own, pointed at a socket in a fresh folder.
enum class DeadServer { kNoSocket, kNeverAnswers };

class PlayerWithoutServer : public testing::TestWithParam<DeadServer> {};

TEST_P(PlayerWithoutServer, ReturnsAndEndsCleanly) {
  std::string dir = sound_lab::MakeTempDir("quillet-no-server");
  std::string socket_path = Join(dir, "native");
  int listener = -1;
  if (GetParam() == DeadServer::kNeverAnswers) {
    // Listening is enough: the kernel completes the connection from the
    // backlog, and nobody ever reads or writes on it.
    listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(listener, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    ASSERT_LT(socket_path.size(), sizeof addr.sun_path);
    std::strcpy(addr.sun_path, socket_path.c_str());
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(listener, 16), 0);
  }
  std::vector<std::string> env_strings = {"PULSE_SERVER=unix:" + socket_path};
  for (char** e = environ; *e != nullptr; ++e) {
    if (std::strncmp(*e, "PULSE_SERVER=", 13) != 0) {
      env_strings.emplace_back(*e);
    }
  }
  std::vector<char*> envp;
  for (auto& s : env_strings) {
    envp.push_back(s.data());
  }
  envp.push_back(nullptr);
  std::string probe = QUILLET_NO_SERVER_PROBE;
  std::string tone = Join(dir, "tone.wav");
  sound_lab::WriteTone(tone, {{{440.0, 0.2}}, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  std::vector<char*> argv = {probe.data(), tone.data(), nullptr};

  std::string out_path = Join(dir, "probe.out");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, probe.c_str(), &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  std::string out = ReadBytes(out_path);
  if (listener >= 0) {
    ::close(listener);
  }
  sound_lab::RemoveTree(dir);

  ASSERT_TRUE(WIFEXITED(status)) << "the probe died: " << out;
  EXPECT_EQ(WEXITSTATUS(status), 0) << out;
  EXPECT_EQ(out, "requests=3 started=0 defaulted=0 dropped_no_server=3 idle=1\n");
}

INSTANTIATE_TEST_SUITE_P(Servers, PlayerWithoutServer,
                         testing::Values(DeadServer::kNoSocket, DeadServer::kNeverAnswers),
                         [](const testing::TestParamInfo<DeadServer>& info) {
                           return std::string(info.param == DeadServer::kNoSocket ? "no_socket" : "never_answers");
                         });

// The server goes away and comes back: the player reconnects by itself and
// the next request is heard.
class ServerRestartTest : public PlayerTest {};

TEST_F(ServerRestartTest, NextRequestAfterRestartIsHeard) {
  if (!SoundServer::Owned()) {
    GTEST_SKIP() << "the sound server belongs to the harness; it is not restarted";
  }
  std::string tone = Tone("after-restart.wav", 440.0, 0.3);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);
  auto runs = sound_lab::FindToneRuns(Capture(*player, tone));
  ASSERT_EQ(runs.size(), 1u) << "before the restart: " << sound_lab::Describe(runs);

  recorder_->Stop();
  ASSERT_TRUE(SoundServer::Stop());
  player->Play(tone);  // no server: dropped, never played later
  EXPECT_TRUE(player->WaitIdle(5s));
  ASSERT_TRUE(SoundServer::Restart());
  ASSERT_EQ(recorder_->Start(), "");

  runs = sound_lab::FindToneRuns(Capture(*player, tone));
  ASSERT_EQ(runs.size(), 1u) << "after the restart: " << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 440.0, 8.0);
  EXPECT_EQ(player->counters().dropped_no_server, 1u);
}

// A server gone for longer than the player keeps trying by itself (it then
// sleeps, so that a desktop without a server costs no wake-ups): the first
// request after the server is back connects, and is heard.
TEST_F(ServerRestartTest, RequestAfterTheRetriesEndedIsHeard) {
  if (!SoundServer::Owned()) {
    GTEST_SKIP() << "the sound server belongs to the harness; it is not restarted";
  }
  std::string tone = Tone("after-long-absence.wav", 660.0, 0.3);
  auto player = PulsePlayer::Create({});
  ASSERT_NE(player, nullptr);
  auto runs = sound_lab::FindToneRuns(Capture(*player, tone));
  ASSERT_EQ(runs.size(), 1u) << "before the server went: " << sound_lab::Describe(runs);

  recorder_->Stop();
  ASSERT_TRUE(SoundServer::Stop());
  // The player's own attempts, 0.1 s doubling to 3.2 s, end after 6.3 s.
  std::this_thread::sleep_for(7s);
  ASSERT_TRUE(SoundServer::Restart());
  ASSERT_EQ(recorder_->Start(), "");

  runs = sound_lab::FindToneRuns(Capture(*player, tone));
  ASSERT_EQ(runs.size(), 1u) << "after the server came back: " << sound_lab::Describe(runs);
  EXPECT_NEAR(runs[0].frequency, 660.0, 8.0);
  EXPECT_EQ(player->counters().dropped_no_server, 0u);
}

}  // namespace
