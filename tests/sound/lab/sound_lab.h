// A small sound laboratory for the player's tests and benchmarks: a private
// sound server, a recorder of its null sink, test tones written as sound
// files, and the analysis that tells from the recorded samples what played.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace sound_lab {

constexpr int kRecordRate = 48000;

// Seconds on the monotonic clock, the one the recorder stamps its reads with.
double NowSeconds();

// The sound server the tests talk to. When the environment already names one
// (PULSE_SERVER and QUILLET_SOUND_MONITOR, set by a harness that sourced
// tests/support/sound-server.sh), that one is used; otherwise a private one is
// started with that script in a fresh directory and stopped at the end.
class SoundServer {
 public:
  // Starts (or adopts) the server once per process and exports PULSE_SERVER.
  // Returns an empty string on success, otherwise why it could not.
  static std::string Ensure();
  // Only for a server this process started: stops it, or starts it again on
  // the same socket. Return false when not possible.
  static bool Stop();
  static bool Restart();
  static bool Owned();
  // Only for a server this process started: freezes it (SIGSTOP) or lets it
  // go on (SIGCONT), to see what clients do while a server hangs.
  static bool Pause(bool paused);
  static void Shutdown();
  static std::string Monitor();
  static std::string Sink();
};

// Records the null sink's monitor (mono, s16, 48 kHz) with parec in the
// background, stamping every read on the monotonic clock.
class Recorder {
 public:
  Recorder() = default;
  ~Recorder();
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  // Starts parec and waits until the data arrives live rather than as the
  // pre-rendered silence a null sink hands a new recorder. Empty on success.
  // LATENCY_MS is what parec asks of the sink: the null sink renders, and the
  // recorder sees, blocks of about that length, which rounds every time taken.
  std::string Start(int latency_ms = 5);
  void Stop();

  // The number of samples recorded so far: a mark to slice the recording at.
  std::size_t Mark();
  // The samples from MARK to now, as floats in [-1, 1].
  std::vector<float> Since(std::size_t mark);
  // The monotonic time at which sample INDEX reached the recorder: the arrival
  // of the read that brought it. The null sink renders ahead of the clock, so
  // this, not a time reckoned back from the sample count, is when the sample
  // was first observable; it includes parec's own latency of a few ms.
  double TimeOfSample(std::size_t index);
  // Waits until the recording past MARK holds a sound louder than THRESHOLD;
  // returns its first sample index, or nothing after TIMEOUT.
  std::optional<std::size_t> WaitForSound(std::size_t mark, std::chrono::milliseconds timeout, float threshold = 0.02f);

 private:
  void ReadLoop();

  int pid_ = -1;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<int16_t> samples_;
  struct Arrival {
    double time;
    std::size_t total;  // samples recorded once this read was in
  };
  std::vector<Arrival> arrivals_;
  bool live_ = false;
};

// A tone written as a sound file: SEGMENTS of (frequency in Hz, seconds),
// amplitude 0.5, at RATE with CHANNELS copies of each sample.
struct ToneSpec {
  std::vector<std::pair<double, double>> segments;
  int rate = 48000;
  int channels = 1;
  int format = 0;  // libsndfile format, e.g. SF_FORMAT_WAV | SF_FORMAT_PCM_16
};
// Returns an empty string on success, otherwise libsndfile's complaint.
std::string WriteTone(const std::string& path, const ToneSpec& spec);

// The file decoded to mono at kRecordRate, converted by sox; empty on failure.
std::vector<float> DecodeForComparison(const std::string& path);

// A run of one tone found in a recording.
struct ToneRun {
  double frequency;  // Hz, the median of its windows
  double start;      // seconds from the start of the slice
  double end;
};
// The tones of a recording: 10 ms windows above −34 dBFS, each measured by
// the spacing of its zero crossings, joined into runs of one frequency (within
// 4 %). Runs shorter than MIN_SECONDS (the windows at a switch) are left out.
std::vector<ToneRun> FindToneRuns(const std::vector<float>& samples, double min_seconds = 0.03);
// "440 Hz 0.000–0.400 s, 880 Hz …", for failure messages.
std::string Describe(const std::vector<ToneRun>& runs);

// The best normalised cross-correlation of REFERENCE against RECORDING,
// searched around the place where both first become audible.
double BestCorrelation(const std::vector<float>& recording, const std::vector<float>& reference);

// The peak absolute sample.
float Peak(const std::vector<float>& samples);

// The first index at or after FROM whose absolute value reaches THRESHOLD.
std::optional<std::size_t> FirstLoud(const std::vector<float>& samples, std::size_t from, float threshold);

// A fresh directory for one run's files, removed by RemoveTree.
std::string MakeTempDir(const std::string& stem);
void RemoveTree(const std::string& dir);

}  // namespace sound_lab
