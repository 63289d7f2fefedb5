// How the sound player does against its targets, on a private PulseAudio with
// a null sink whose monitor is recorded (the same laboratory as the tests).
//
//   quillet_sound_bench [TRIALS]
//
// It starts its own server (or uses the one a harness exported) and prints,
// for each figure, the measured value, the target and their ratio:
//   - how long Play blocks its caller (median, p99), also while the server hangs;
//   - call to first recorded sample, against paplay started the same way;
//   - the cut-off: the silence between the old sound and the new one.
// The figures are from the recording, stamped on the monotonic clock.
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "pulse_player.h"
#include "sound_lab.h"
#include "sound_recording.h"

extern char** environ;

namespace {

using platform::linux_desktop::PulsePlayer;
using namespace std::chrono_literals;
using sound_lab::NowSeconds;

double Quantile(std::vector<double> v, double q) {
  if (v.empty()) {
    return NAN;
  }
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(std::ceil(q * static_cast<double>(v.size()))) - 1;
  return v[std::min(i, v.size() - 1)];
}

void Report(const char* what, double value_ms, double target_ms) {
  const double ratio = value_ms / target_ms;
  std::printf("%-44s %9.3f ms  target <= %6.2f ms  ratio %5.2f  %s\n", what, value_ms, target_ms, ratio,
              ratio <= 1.0 ? "ok" : "MISSED");
}

// Call-to-first-sound of paplay, spawned the way a one-process-per-sound
// player would be.
std::optional<double> PaplayStart(sound_lab::Recorder& rec, const std::string& path) {
  const size_t mark = rec.Mark();
  std::string prog = "paplay";
  std::string file = path;
  char* argv[] = {prog.data(), file.data(), nullptr};
  const double t0 = NowSeconds();
  pid_t pid;
  if (posix_spawnp(&pid, "paplay", nullptr, nullptr, argv, environ) != 0) {
    return std::nullopt;
  }
  auto first = rec.WaitForSound(mark, 3s);
  int status;
  ::waitpid(pid, &status, 0);
  if (!first) {
    return std::nullopt;
  }
  return (rec.TimeOfSample(*first) - t0) * 1000.0;
}

std::optional<double> PlayerStart(sound_lab::Recorder& rec, PulsePlayer& player, const std::string& path) {
  const size_t mark = rec.Mark();
  const double t0 = NowSeconds();
  player.Play(path);
  auto first = rec.WaitForSound(mark, 3s);
  player.WaitIdle(5s);
  if (!first) {
    return std::nullopt;
  }
  return (rec.TimeOfSample(*first) - t0) * 1000.0;
}

// The longest stretch of near silence in SAMPLES[from, to), in ms.
double LongestSilenceMs(const std::vector<float>& x, size_t from, size_t to) {
  size_t best = 0, run = 0;
  for (size_t i = from; i < std::min(to, x.size()); ++i) {
    run = std::abs(x[i]) < 0.02f ? run + 1 : 0;
    best = std::max(best, run);
  }
  return 1000.0 * static_cast<double>(best) / sound_lab::kRecordRate;
}

// The first sample of the 880 Hz tone after FROM: where rising zero crossings
// come 880 Hz apart (54.5 samples at 48 kHz) instead of 440 Hz (109).
size_t SwitchIndex(const std::vector<float>& x, size_t from) {
  long last = -1;
  for (size_t i = std::max<size_t>(from, 1); i < x.size(); ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      if (last >= 0 && static_cast<long>(i) - last < 80) {
        return static_cast<size_t>(last);
      }
      last = static_cast<long>(i);
    }
  }
  return x.size();
}

}  // namespace

int main(int argc, char** argv) {
  const int trials = argc > 1 ? std::max(3, std::atoi(argv[1])) : 21;
  sound_lab::Recorder rec;
  if (!bench_support::StartRecording(rec, "")) return 2;
  std::string dir = sound_lab::MakeTempDir("quillet-sound-bench");
  const std::string beep = dir + "/beep.wav", low = dir + "/low.wav", high = dir + "/high.wav";
  sound_lab::WriteTone(beep, {{{440.0, 0.15}}, 44100, 2, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  sound_lab::WriteTone(low, {{{440.0, 1.0}}, 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  sound_lab::WriteTone(high, {{{880.0, 0.3}}, 22050, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});

  auto player = PulsePlayer::Create({});
  player->Play(beep);  // the connection is up once this one is heard
  player->WaitIdle(5s);
  std::this_thread::sleep_for(200ms);

  std::printf("sound player bench, %d trials, PULSE_SERVER=%s\n", trials,
              std::getenv("PULSE_SERVER") ? std::getenv("PULSE_SERVER") : "(default)");

  // 1. How long Play blocks: a request every 5 ms, each cutting off the last.
  {
    std::vector<double> calls;
    for (int i = 0; i < 40 * trials; ++i) {
      const double t0 = NowSeconds();
      player->Play(beep);
      calls.push_back((NowSeconds() - t0) * 1000.0);
      std::this_thread::sleep_for(5ms);
    }
    player->WaitIdle(5s);
    Report("Play call, median", Quantile(calls, 0.5), 0.1);
    Report("Play call, p99", Quantile(calls, 0.99), 1.0);
    std::this_thread::sleep_for(300ms);
  }

  // 2. Call to first recorded sample, against paplay, interleaved.
  {
    std::vector<double> ours, theirs;
    for (int i = 0; i < trials; ++i) {
      if (auto ms = PlayerStart(rec, *player, beep)) {
        ours.push_back(*ms);
      }
      std::this_thread::sleep_for(150ms);
      if (auto ms = PaplayStart(rec, beep)) {
        theirs.push_back(*ms);
      }
      std::this_thread::sleep_for(150ms);
    }
    const double a = Quantile(ours, 0.5), b = Quantile(theirs, 0.5);
    if (std::getenv("QUILLET_BENCH_VERBOSE")) {
      for (double v : ours) std::printf(" %.1f", v);
      std::printf("  | paplay");
      for (double v : theirs) std::printf(" %.1f", v);
      std::printf("\n");
    }
    std::printf("%-44s %9.3f ms  (paplay %.3f ms, %zu/%zu heard)\n", "call to first sample, median", a, b, ours.size(),
                theirs.size());
    std::printf("%-44s %9.2f     target <= %6.2f     %s\n", "  ratio to paplay", a / b, 0.5,
                a / b <= 0.5 ? "ok" : "MISSED");
  }

  // 3. Cut-off: 440 Hz playing, 880 Hz requested; the silence between them,
  // and how long after the call the new sound reached the recorder.
  {
    std::vector<double> gaps, run_on;
    for (int i = 0; i < trials; ++i) {
      const size_t mark = rec.Mark();
      player->Play(low);
      if (!rec.WaitForSound(mark, 3s)) {
        continue;
      }
      std::this_thread::sleep_for(300ms);
      const double t_call = NowSeconds();
      player->Play(high);
      player->WaitIdle(5s);
      std::this_thread::sleep_for(200ms);
      std::vector<float> x = rec.Since(mark);
      auto runs = sound_lab::FindToneRuns(x);
      if (runs.size() != 2) {
        std::printf("  trial %d: unexpected tones: %s\n", i, sound_lab::Describe(runs).c_str());
        continue;
      }
      const auto rate = static_cast<double>(sound_lab::kRecordRate);
      const auto from = static_cast<size_t>(std::max(0.0, runs[0].end - 0.03) * rate);
      const auto to = static_cast<size_t>((runs[1].start + 0.03) * rate);
      gaps.push_back(LongestSilenceMs(x, from, to));
      const size_t switch_at = SwitchIndex(x, from);
      run_on.push_back((rec.TimeOfSample(mark + switch_at) - t_call) * 1000.0);
      std::this_thread::sleep_for(150ms);
    }
    Report("cut-off gap (silence between sounds), median", Quantile(gaps, 0.5), 20.0);
    Report("cut-off gap, worst", Quantile(gaps, 1.0), 20.0);
    std::printf("%-44s %9.3f ms\n", "call to the new sound, median", Quantile(run_on, 0.5));
  }

  // 4. How long Play blocks while the server hangs (stopped with SIGSTOP for a second).
  {
    if (sound_lab::SoundServer::Pause(true)) {
      std::vector<double> hung;
      for (int i = 0; i < 100; ++i) {
        const double t0 = NowSeconds();
        player->Play(beep);
        hung.push_back((NowSeconds() - t0) * 1000.0);
        std::this_thread::sleep_for(10ms);
      }
      sound_lab::SoundServer::Pause(false);
      player->WaitIdle(5s);
      Report("Play call while the server hangs, p99", Quantile(hung, 0.99), 1.0);
      Report("Play call while the server hangs, max", Quantile(hung, 1.0), 1.0);
    }
  }

  auto c = player->counters();
  std::printf("counters: requests=%llu started=%llu defaulted=%llu dropped_no_server=%llu\n",
              static_cast<unsigned long long>(c.requests), static_cast<unsigned long long>(c.started),
              static_cast<unsigned long long>(c.defaulted), static_cast<unsigned long long>(c.dropped_no_server));
  player.reset();
  bench_support::EndRecording(rec, dir);
  return 0;
}
