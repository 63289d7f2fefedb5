/*
 * Drives a PulseAudio server through a script and pactl, records its monitor through a parec child
 * process, and works out from the samples which tones were heard. Ensure() has to come first,
 * since it fills the process-wide state that Monitor(), Sink() and the recorder use.
 * Recorder::Start() then spawns parec, and a reader thread appends samples and arrival times under
 * a mutex while callers slice the recording by sample index. Those slices go as plain float
 * vectors to the analysis functions, which hold no state of their own.
 */
#include "sound_lab.h"

#include <fcntl.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>

extern char** environ;

namespace sound_lab {

namespace {

// Shared by all SoundServer calls in the process and guarded by no lock, so those calls belong on
// one thread at a time. `owned` decides whether Stop(), Restart(), Pause() and Shutdown() act at
// all; for an adopted server they leave it alone.
struct ServerState {
  bool ensured = false;
  std::string error;
  bool owned = false;
  std::string dir;
  std::string monitor;
  std::string sink;
};

ServerState& State() {
  static ServerState state;
  return state;
}

// Single quotes keep the shell from expanding anything inside. A quote in the text closes the
// string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string ShellQuote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') {
      out += "'\\''";
    } else {
      out += c;
    }
  }
  return out + "'";
}

// Runs the server script with ARGS and returns its stdout, or nothing when it failed.
std::optional<std::string> RunScript(const std::string& args) {
  // stderr is merged into the output so that, on failure, State().error holds what the script
  // complained about. ARGS goes to the shell as it is, so callers quote the paths in it
  // themselves.
  std::string cmd = ShellQuote(QUILLET_SOUND_SERVER_SCRIPT) + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (p == nullptr) {
    return std::nullopt;
  }
  std::string out;
  char buf[512];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) {
    out.append(buf, n);
  }
  // The wait status is non-zero for a failing exit code and for death by a signal alike. The
  // output has been read to its end by now, so the script cannot block on a full pipe.
  int status = ::pclose(p);
  if (status != 0) {
    State().error = out;
    return std::nullopt;
  }
  return out;
}

// Takes KEY=VALUE pairs from the script's "export …" line into the environment.
void ApplyExports(const std::string& out) {
  std::istringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    // The script's stderr is mixed into this text, so lines of any other kind are passed over.
    // Words are split at white space and at their first '=', with no shell unquoting: a value may
    // contain '=' but no spaces.
    if (line.rfind("export ", 0) != 0) {
      continue;
    }
    std::istringstream words(line.substr(7));
    std::string word;
    while (words >> word) {
      auto eq = word.find('=');
      if (eq != std::string::npos) {
        ::setenv(word.substr(0, eq).c_str(), word.substr(eq + 1).c_str(), 1);
      }
    }
  }
}

// pactl inherits this process's environment, so it asks the server PULSE_SERVER names at the time
// of the call.
bool ServerAnswers() { return std::system("pactl info >/dev/null 2>&1") == 0; }

}  // namespace

double NowSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::string SoundServer::Ensure() {
  ServerState& st = State();
  // The first outcome is kept, failure included: later calls neither try again nor start a second
  // server.
  if (st.ensured) {
    return st.error;
  }
  st.ensured = true;
  if (const char* why = std::getenv("QUILLET_SOUND_SERVER_ERROR")) {
    st.error = why;
    return st.error;
  }
  const char* server = std::getenv("PULSE_SERVER");
  const char* monitor = std::getenv("QUILLET_SOUND_MONITOR");
  // Empty variables count as unset. An adopted server must also answer, otherwise a private one is
  // started below. `owned` stays false on this path.
  if (server != nullptr && *server != '\0' && monitor != nullptr && *monitor != '\0' && ServerAnswers()) {
    st.monitor = monitor;
    const char* sink = std::getenv("QUILLET_SOUND_SINK");
    st.sink = sink != nullptr ? sink : "";
    return "";
  }
  st.dir = MakeTempDir("quillet-sound-server");
  ::setenv("QUILLET_SOUND_SERVER_OWNER_PID", std::to_string(::getpid()).c_str(), 1);
  auto out = RunScript("start " + ShellQuote(st.dir));
  if (!out) {
    st.error = "the private sound server could not be started: " + st.error;
    return st.error;
  }
  // The exports must be in the environment before the lines below read the monitor and sink names
  // from it, and before ServerAnswers() runs pactl.
  ApplyExports(*out);
  // Set before the check that the server answers, so that Shutdown() also stops a server that
  // started but stays silent.
  st.owned = true;
  st.monitor = std::getenv("QUILLET_SOUND_MONITOR") ? std::getenv("QUILLET_SOUND_MONITOR") : "";
  st.sink = std::getenv("QUILLET_SOUND_SINK") ? std::getenv("QUILLET_SOUND_SINK") : "";
  if (st.monitor.empty() || !ServerAnswers()) {
    st.error = "the private sound server started but does not answer";
  }
  return st.error;
}

bool SoundServer::Owned() { return State().owned; }

bool SoundServer::Stop() {
  if (!State().owned) {
    return false;
  }
  return RunScript("stop " + ShellQuote(State().dir)).has_value();
}

bool SoundServer::Restart() {
  if (!State().owned) {
    return false;
  }
  // The same directory is used again and the script's output is not applied, so the environment
  // and the monitor and sink names stay those of the first start.
  auto out = RunScript("start " + ShellQuote(State().dir));
  return out.has_value();
}

bool SoundServer::Pause(bool paused) {
  if (!State().owned) {
    return false;
  }
  std::ifstream in(State().dir + "/server.pid");
  int pid = 0;
  // kill() takes zero and negative numbers as process groups, so a pid that is not positive must
  // not reach it.
  if (!(in >> pid) || pid <= 0) {
    return false;
  }
  return ::kill(pid, paused ? SIGSTOP : SIGCONT) == 0;
}

void SoundServer::Shutdown() {
  ServerState& st = State();
  if (st.owned) {
    RunScript("stop " + ShellQuote(st.dir));
    RemoveTree(st.dir);
    // Makes a second Shutdown() do nothing. `ensured` stays set, so a later Ensure() does not
    // start another server.
    st.owned = false;
  }
}

std::string SoundServer::Monitor() { return State().monitor; }
std::string SoundServer::Sink() { return State().sink; }

// Recorder ---------------------------------------------------------------------

Recorder::~Recorder() { Stop(); }

std::string Recorder::Start(int latency_ms) {
  {
    std::lock_guard lock(mutex_);
    live_ = false;
  }
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of other child processes. The copy that dup2 makes as
  // parec's stdout does not carry the flag and survives the exec.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
    return "pipe failed";
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string device = "--device=" + SoundServer::Monitor();
  std::vector<std::string> args = {"parec",        device,         "--format=s16le",
                                   "--rate=48000", "--channels=1", "--latency-msec=" + std::to_string(latency_ms),
                                   "--raw"};
  // These pointers refer to the strings in `args`, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (auto& a : args) {
    argv.push_back(a.data());
  }
  argv.push_back(nullptr);
  pid_t pid;
  int rc = posix_spawnp(&pid, "parec", &actions, nullptr, argv.data(), environ);
  // parec has its own copy of the write end now. Closing ours makes parec the only writer, so
  // read() in ReadLoop() reports the end once parec exits; without that, Stop() would wait for the
  // reader forever.
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  // posix_spawnp returns the error number itself, which is why `rc` and not errno goes to
  // strerror.
  if (rc != 0) {
    ::close(pipe_fds[0]);
    return std::string("parec could not be started: ") + std::strerror(rc);
  }
  // pid_ and fd_ are set before the thread starts, because ReadLoop() uses fd_ without taking the
  // lock.
  pid_ = pid;
  fd_ = pipe_fds[0];
  reader_ = std::thread([this] { ReadLoop(); });

  // An idle null sink renders in blocks of 2 s and only takes up the
  // recorder's low latency at the next block, so the first data would come up
  // to 2 s late. Suspending and resuming the sink starts a block at once.
  // Sounds are only started once the data comes in at the pace it is played.
  const double started = NowSeconds();
  const double deadline = started + 5.0;
  size_t at_start;
  {
    std::lock_guard lock(mutex_);
    // samples_ is kept across Stop() and Start(), so new data shows as growth past this size, not
    // as a vector that is no longer empty.
    at_start = samples_.size();
  }
  double next_kick = started + 0.2;
  while (NowSeconds() < deadline) {
    // Kicks fall due at 0.2, 0.7 and 1.2 s; the next, at 1.7 s, is past the limit of 1.5 s. Each
    // is skipped if samples have come in by then.
    if (!SoundServer::Sink().empty() && NowSeconds() >= next_kick && next_kick < started + 1.5) {
      bool no_data;
      {
        std::lock_guard lock(mutex_);
        // Copied out so that the lock is free while pactl runs and the reader can go on storing
        // data.
        no_data = samples_.size() == at_start;
      }
      if (no_data) {
        const std::string cmd = "pactl suspend-sink " + ShellQuote(SoundServer::Sink()) + " 1 && pactl suspend-sink " +
                                ShellQuote(SoundServer::Sink()) + " 0";
        [[maybe_unused]] int rc = std::system(cmd.c_str());
      }
      next_kick += 0.5;
    }
    {
      std::lock_guard lock(mutex_);
      if (live_) {
        if (std::getenv("QUILLET_SOUND_LAB_DEBUG")) {
          std::fprintf(stderr, "recorder live after %.3f s\n", NowSeconds() - started);
        }
        return "";
      }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::lock_guard lock(mutex_);
  // Reached after 5 s without a steady pace. With no new sample the start has failed, though parec
  // and the reader run on until Stop().
  if (samples_.size() == at_start) {
    return "parec recorded nothing from " + SoundServer::Monitor();
  }
  live_ = true;  // late but steady enough: go on with what there is
  return "";
}

void Recorder::ReadLoop() {
  std::vector<char> buf(4096);
  size_t carry = 0;  // an odd byte left over from the previous read
  struct Read {
    double t;
    size_t n;
  };
  std::vector<Read> history;
  for (;;) {
    // Reads behind the carried byte. If the first read brings 4095 bytes, 2047 samples are stored,
    // the last byte moves to buf[0], and the next read starts at buf[1], which keeps the 16-bit
    // samples aligned.
    ssize_t got = ::read(fd_, buf.data() + carry, buf.size() - carry);
    if (got <= 0) {
      return;
    }
    // Taken before the lock, so waiting for another thread does not make the arrival look later.
    const double t = NowSeconds();
    size_t bytes = carry + static_cast<size_t>(got);
    size_t count = bytes / 2;
    std::lock_guard lock(mutex_);
    const size_t before = samples_.size();
    samples_.resize(before + count);
    std::memcpy(samples_.data() + before, buf.data(), count * 2);
    carry = bytes % 2;
    if (carry != 0) {
      buf[0] = buf[bytes - 1];
    }
    const size_t total = samples_.size();
    if (!live_) {
      history.push_back({t, total});
      // Live when the last 300 ms of reads brought 300 ms of sound, give or take.
      auto it = std::find_if(history.begin(), history.end(), [t](const Read& r) { return r.t >= t - 0.3; });
      // The step back to `it - 1` needs a read older than 300 ms. If that read lies 0.31 s back
      // and 14880 samples came since, that is 0.31 s of sound and the recorder is live; a burst of
      // 96000 samples would be 2 s and is not.
      if (it != history.begin() && t - history.front().t >= 0.3) {
        const Read& from = *(it - 1);
        const double wall = t - from.t;
        const double audio = static_cast<double>(total - from.n) / kRecordRate;
        if (wall > 0.25 && std::abs(audio - wall) < 0.03) {
          live_ = true;
        }
      }
    }
    // Times and totals only grow from entry to entry, which the binary search in TimeOfSample()
    // relies on.
    arrivals_.push_back({t, total});
  }
}

// The order matters: parec's end closes the pipe, which ends the reader's read(), and only after
// the join may fd_ be closed. The lock is not held here, since the reader may need it to finish.
// Each step resets what it released, so a second call, such as the destructor's, does nothing.
void Recorder::Stop() {
  if (pid_ > 0) {
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  if (reader_.joinable()) {
    reader_.join();
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

size_t Recorder::Mark() {
  std::lock_guard lock(mutex_);
  return samples_.size();
}

std::vector<float> Recorder::Since(size_t mark) {
  std::lock_guard lock(mutex_);
  std::vector<float> out;
  if (mark < samples_.size()) {
    out.reserve(samples_.size() - mark);
    for (size_t i = mark; i < samples_.size(); ++i) {
      // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
      out.push_back(static_cast<float>(samples_[i]) / 32768.0f);
    }
  }
  return out;
}

double Recorder::TimeOfSample(size_t index) {
  std::lock_guard lock(mutex_);
  // Finds the first read whose total exceeds INDEX. With totals 480 and 960, sample 479 came with
  // the first read and sample 480 with the second. A sample not yet recorded gets the present
  // time.
  auto it = std::upper_bound(arrivals_.begin(), arrivals_.end(), index,
                             [](size_t i, const Arrival& a) { return i < a.total; });
  if (it == arrivals_.end()) {
    return NowSeconds();
  }
  return it->time;
}

std::optional<size_t> Recorder::WaitForSound(size_t mark, std::chrono::milliseconds timeout, float threshold) {
  const double deadline = NowSeconds() + std::chrono::duration<double>(timeout).count();
  // Kept across the passes, so each sample is tested once however long the wait. The lock is
  // released between passes to let the reader append.
  size_t checked = mark;
  while (NowSeconds() < deadline) {
    {
      std::lock_guard lock(mutex_);
      for (; checked < samples_.size(); ++checked) {
        if (std::abs(static_cast<float>(samples_[checked]) / 32768.0f) >= threshold) {
          return checked;
        }
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
  return std::nullopt;
}

// Files ----------------------------------------------------------------------------

std::string WriteTone(const std::string& path, const ToneSpec& spec) {
  SF_INFO info{};
  info.samplerate = spec.rate;
  info.channels = spec.channels;
  info.format = spec.format;
  SNDFILE* sf = sf_open(path.c_str(), SFM_WRITE, &info);
  if (sf == nullptr) {
    // No handle exists after a failed open; libsndfile reports that error through a null one.
    return sf_strerror(nullptr);
  }
  std::vector<float> frame(static_cast<size_t>(spec.channels));
  // The phase runs on from one segment to the next, so a change of frequency makes no jump in the
  // waveform, which would be heard as a click.
  double phase = 0.0;
  for (auto [freq, seconds] : spec.segments) {
    const auto frames = static_cast<long>(std::lround(seconds * spec.rate));
    for (long i = 0; i < frames; ++i) {
      const float v = static_cast<float>(0.5 * std::sin(phase));
      phase += 2.0 * std::numbers::pi * freq / spec.rate;
      std::fill(frame.begin(), frame.end(), v);
      sf_writef_float(sf, frame.data(), 1);
    }
    // Dropping whole turns keeps the number small, and with it the precision of the sine, without
    // altering the wave.
    phase = std::fmod(phase, 2.0 * std::numbers::pi);
  }
  sf_close(sf);
  return "";
}

std::vector<float> DecodeForComparison(const std::string& path) {
  std::string cmd = "sox -q " + ShellQuote(path) + " -t raw -e floating-point -b 32 -L -r 48000 -c 1 - 2>/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  std::vector<float> out;
  if (p == nullptr) {
    return out;
  }
  float buf[4096];
  size_t n;
  while ((n = std::fread(buf, sizeof(float), 4096, p)) > 0) {
    out.insert(out.end(), buf, buf + n);
  }
  // A failed sox may have written part of the sound; that part is discarded so callers see either
  // a full decode or nothing.
  if (::pclose(p) != 0) {
    out.clear();
  }
  return out;
}

// Analysis -------------------------------------------------------------------------

std::vector<ToneRun> FindToneRuns(const std::vector<float>& x, double min_seconds) {
  constexpr size_t kWindow = kRecordRate / 100;
  constexpr double kSilentRms = 0.02;
  struct Window {
    double t;
    double freq;  // 0 when silent or unmeasurable
  };
  std::vector<Window> windows;
  // Whole windows of 480 samples only; a shorter rest at the end is not examined.
  for (size_t w = 0; w + kWindow <= x.size(); w += kWindow) {
    double energy = 0.0;
    for (size_t i = w; i < w + kWindow; ++i) {
      energy += static_cast<double>(x[i]) * x[i];
    }
    double freq = 0.0;
    if (std::sqrt(energy / kWindow) >= kSilentRms) {
      // Rising zero crossings, placed between samples by linear interpolation.
      double first = -1.0, last = -1.0;
      int crossings = 0;
      for (size_t i = w + 1; i < w + kWindow; ++i) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
          // The fraction is how far zero lies between the two samples: from -0.1 to 0.3 it is
          // 0.25. The divisor cannot be zero, as the first sample is negative and the second is
          // not.
          const double pos = static_cast<double>(i - 1) + x[i - 1] / (x[i - 1] - x[i]);
          if (crossings == 0) {
            first = pos;
          }
          last = pos;
          ++crossings;
        }
      }
      // One period needs two crossings, so tones below about 100 Hz cannot be measured in 10 ms
      // and count as silence.
      if (crossings >= 2 && last > first) {
        // Four crossings span three periods: at 440 Hz they lie about 327.3 samples apart, and 3 *
        // 48000 / 327.3 gives 440.
        freq = (crossings - 1) * kRecordRate / (last - first);
      }
    }
    windows.push_back({static_cast<double>(w) / kRecordRate, freq});
  }

  std::vector<ToneRun> runs;
  std::vector<double> freqs;
  double start = 0.0, end = 0.0, prev = 0.0;
  // Ends the current run. The median keeps a few odd windows, such as one at the edge of a tone,
  // from shifting the reported frequency; runs that are too short are dropped here, before any
  // joining.
  auto flush = [&] {
    if (!freqs.empty() && end - start >= min_seconds) {
      std::nth_element(freqs.begin(), freqs.begin() + freqs.size() / 2, freqs.end());
      runs.push_back({freqs[freqs.size() / 2], start, end});
    }
    freqs.clear();
  };
  for (const Window& win : windows) {
    if (win.freq == 0.0) {
      flush();
      prev = 0.0;
      continue;
    }
    // Compared with the window before, not with the run's start: after a 440 Hz window, a
    // difference above 17.6 Hz begins a new run.
    if (prev == 0.0 || std::abs(win.freq - prev) > 0.04 * prev) {
      flush();
      start = win.t;
    }
    freqs.push_back(win.freq);
    end = win.t + static_cast<double>(kWindow) / kRecordRate;
    prev = win.freq;
  }
  flush();
  // A window that straddles a switch can split a run; join neighbours of one tone.
  std::vector<ToneRun> joined;
  for (const ToneRun& r : runs) {
    // Windows are 10 ms apart, so a gap of one or two is bridged and one of three is not. The
    // joined run keeps the frequency of its first part.
    if (!joined.empty() && std::abs(joined.back().frequency - r.frequency) < 0.04 * r.frequency &&
        r.start - joined.back().end < 0.025) {
      joined.back().end = r.end;
    } else {
      joined.push_back(r);
    }
  }
  return joined;
}

std::string Describe(const std::vector<ToneRun>& runs) {
  if (runs.empty()) {
    return "no tone";
  }
  std::string out;
  char buf[96];
  for (const ToneRun& r : runs) {
    std::snprintf(buf, sizeof buf, "%s%.0f Hz %.3f-%.3f s", out.empty() ? "" : ", ", r.frequency, r.start, r.end);
    out += buf;
  }
  return out;
}

float Peak(const std::vector<float>& samples) {
  float peak = 0.0f;
  for (float v : samples) {
    peak = std::max(peak, std::abs(v));
  }
  return peak;
}

std::optional<size_t> FirstLoud(const std::vector<float>& samples, size_t from, float threshold) {
  for (size_t i = from; i < samples.size(); ++i) {
    if (std::abs(samples[i]) >= threshold) {
      return i;
    }
  }
  return std::nullopt;
}

double BestCorrelation(const std::vector<float>& rec, const std::vector<float>& ref) {
  const float rec_peak = Peak(rec), ref_peak = Peak(ref);
  if (rec_peak <= 0.0f || ref_peak <= 0.0f) {
    return 0.0;
  }
  // Onsets are taken at a tenth of each signal's own peak, so a difference in volume does not move
  // the alignment.
  auto rec_on = FirstLoud(rec, 0, 0.1f * rec_peak);
  auto ref_on = FirstLoud(ref, 0, 0.1f * ref_peak);
  if (!rec_on || !ref_on) {
    return 0.0;
  }
  double ref_energy = 0.0;
  for (float v : ref) {
    ref_energy += static_cast<double>(v) * v;
  }
  constexpr long kSearch = kRecordRate / 50;  // ±20 ms around the aligned onsets
  // With onsets at 10000 in the recording and 200 in the reference, the centre is 9800 and lags
  // from 8840 to 10760 are tried.
  const long center = static_cast<long>(*rec_on) - static_cast<long>(*ref_on);
  double best = 0.0;
  for (long lag = center - kSearch; lag <= center + kSearch; ++lag) {
    double dot = 0.0, rec_energy = 0.0;
    for (size_t i = 0; i < ref.size(); ++i) {
      const long j = lag + static_cast<long>(i);
      // The reference may reach past either end of the recording; samples there count as silence.
      const double r = (j >= 0 && j < static_cast<long>(rec.size())) ? rec[static_cast<size_t>(j)] : 0.0;
      dot += r * ref[i];
      // Only the stretch under the reference is counted, so other sounds in the recording do not
      // lower the score. Dividing by both energies removes the volume: a scaled copy scores 1, and
      // a match with inverted sign leaves `best` at 0.
      rec_energy += r * r;
    }
    if (rec_energy > 0.0) {
      best = std::max(best, dot / std::sqrt(rec_energy * ref_energy));
    }
  }
  return best;
}

std::string MakeTempDir(const std::string& stem) {
  std::string pattern = (std::filesystem::temp_directory_path() / (stem + "-XXXXXX")).string();
  // mkdtemp replaces the X's in place, so it needs a writable, null-terminated copy of the
  // pattern.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    return "";
  }
  return buf.data();
}

void RemoveTree(const std::string& dir) {
  // An empty name is what MakeTempDir() returns on failure. Errors go into `ec`, so a failed
  // removal throws nothing and cleanup carries on.
  if (!dir.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
}

}  // namespace sound_lab
