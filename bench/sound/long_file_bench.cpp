// How long a sound takes to start when its file is long: a 60 s file against
// a 1 s one of the same format, call to first recorded sample, for every WAV
// variant the player takes, interleaved in one run on the laboratory's
// private sound server. Target: the long file starts within 1.3 x the short.
//
//   quillet_long_file_bench [ROUNDS]
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "pulse_player.h"
#include "sound_lab.h"
#include "sound_recording.h"

namespace {

using platform::linux_desktop::PulsePlayer;
using namespace std::chrono_literals;

constexpr double kTarget = 1.3;

struct Format {
  const char* name;
  int format;
  int rate;
};

double Median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// A few milliseconds of silence: playing it cuts a long sound off.
std::string g_silence;

std::optional<double> StartMs(sound_lab::Recorder& rec, PulsePlayer& player, const std::string& path) {
  const size_t mark = rec.Mark();
  const double t0 = sound_lab::NowSeconds();
  player.Play(path);
  auto first = rec.WaitForSound(mark, 5s);
  // Cut off by silence: the next trial starts from a quiet sink.
  if (first) std::this_thread::sleep_for(150ms);
  player.Play(g_silence);
  player.WaitIdle(5s);
  std::this_thread::sleep_for(50ms);
  if (!first) return std::nullopt;
  return (rec.TimeOfSample(*first) - t0) * 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 1 ? std::max(3, std::atoi(argv[1])) : 7;
  sound_lab::Recorder rec;
  if (!bench_support::StartRecording(rec, "")) return 2;
  const std::string dir = sound_lab::MakeTempDir("quillet-long-file-bench");
  const Format formats[] = {
      {"16-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
      {"8-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 22050},
      {"24-bit PCM", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000},
      {"32-bit float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 48000},
      {"u-law", SF_FORMAT_WAV | SF_FORMAT_ULAW, 8000},
      {"A-law", SF_FORMAT_WAV | SF_FORMAT_ALAW, 8000},
      {"IMA ADPCM", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 22050},
      {"MS ADPCM", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 22050},
      {"GSM 6.10", SF_FORMAT_WAV | SF_FORMAT_GSM610, 8000},
  };
  g_silence = dir + "/silence.wav";
  sound_lab::WriteTone(g_silence, {{{0.0, 0.02}}, 48000, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_16});
  auto player = PulsePlayer::Create({});
  player->Play(g_silence);  // the connection is up once this one has played
  player->WaitIdle(5s);
  std::printf("60 s file against a 1 s one, call to first sample, median of %d rounds\n", rounds);
  double worst = 0;
  for (const Format& f : formats) {
    const std::string stem = dir + "/" + std::to_string(&f - formats);
    const std::string short_file = stem + "-1s.wav", long_file = stem + "-60s.wav";
    std::string bad = sound_lab::WriteTone(short_file, {{{440.0, 1.0}}, f.rate, 1, f.format});
    if (bad.empty()) bad = sound_lab::WriteTone(long_file, {{{440.0, 60.0}}, f.rate, 1, f.format});
    if (!bad.empty()) {
      std::printf("%-14s cannot be written here: %s\n", f.name, bad.c_str());
      continue;
    }
    (void)StartMs(rec, *player, short_file);  // the first play of a format warms the decoder's code
    std::vector<double> shorts, longs;
    for (int i = 0; i < rounds; ++i) {
      // Alternating which goes first, so neither always follows the other.
      const bool long_first = i % 2;
      for (int k = 0; k < 2; ++k) {
        const bool is_long = (k == 0) == long_first;
        if (auto ms = StartMs(rec, *player, is_long ? long_file : short_file))
          (is_long ? longs : shorts).push_back(*ms);
      }
    }
    if (shorts.empty() || longs.empty()) {
      std::printf("%-14s not heard\n", f.name);
      worst = 1e9;
      continue;
    }
    const double ratio = Median(longs) / Median(shorts);
    worst = std::max(worst, ratio);
    std::printf("%-14s 1 s %7.2f ms, 60 s %7.2f ms: %.2fx (target <= %.1fx) %s\n", f.name, Median(shorts),
                Median(longs), ratio, kTarget, ratio <= kTarget ? "met" : "MISSED");
  }
  std::printf("60 s file against a 1 s one, worst format: %.2fx (target <= %.1fx) %s\n", worst, kTarget,
              worst <= kTarget ? "met" : "MISSED");
  player.reset();
  bench_support::EndRecording(rec, dir);
  return 0;
}
