// quillet-soak: the engine on the simulated desktop under a storm of watch
// reports for as long as one asks, with the real sound player behind it and
// another process rewriting the settings and making folders of sounds come
// and go at the same time.
//
//   quillet-soak --seconds N --quillet-ini PATH [--rss-growth-limit-mb M]
//
// It needs a sound server (tests/support/sound-server.sh run DIR -- ...). It
// ends with status 0 and one summary line when every check held: no playback
// request of the engine was lost on the way to the player, memory stayed
// within the bound after warm-up, and the settings file is whole and holds
// the last value of every key the other process wrote.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/paths.h"
#include "platform/profile.h"
#include "pulse_player.h"
#include "replay.h"

extern char** environ;

#if defined(__SANITIZE_ADDRESS__)
#define QUILLET_SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUILLET_SOAK_ASAN 1
#endif
#endif

namespace {

// AddressSanitizer holds freed memory back in a quarantine of its own, so the
// process's size says nothing about the program's there; its leak check at
// exit stands in for the bound.
#ifdef QUILLET_SOAK_ASAN
constexpr bool kMemoryBound = false;
#else
constexpr bool kMemoryBound = true;
#endif

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kPrograms = 40;
constexpr int kButtons = 40;
constexpr std::size_t kMaxLiveWindows = 400;

struct Options {
  int seconds = 20;
  std::string quillet_ini;
  long rss_growth_limit_mb = 24;
};

[[noreturn]] void Die(const std::string& message) {
  std::fprintf(stderr, "quillet-soak: %s\n", message.c_str());
  std::exit(1);
}

long RssKib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return 0;
}

// A short tone as a 16-bit mono WAV file, so that every sound really plays.
void WriteTone(const std::string& path, int frequency) {
  const int rate = 8000, frames = 400;
  std::vector<std::int16_t> samples(frames);
  for (int i = 0; i < frames; ++i) samples[i] = static_cast<std::int16_t>(((i * frequency / rate) % 2) ? 6000 : -6000);
  auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::uint16_t v) { return std::string(reinterpret_cast<const char*>(&v), 2); };
  const std::uint32_t data_bytes = frames * 2;
  std::string header = "RIFF" + u32(36 + data_bytes) + "WAVEfmt " + u32(16) + u16(1) + u16(1) + u32(rate) +
                       u32(rate * 2) + u16(2) + u16(16) + "data" + u32(data_bytes);
  std::ofstream out(path, std::ios::binary);
  out << header;
  out.write(reinterpret_cast<const char*>(samples.data()), data_bytes);
}

std::string Win(const std::string& linux_path) { return platform::paths::ToWindows(linux_path); }

std::string ProgramSection(int i) { return "prog" + std::to_string(i) + ".exe"; }
std::string ButtonSection(int i) { return "button " + std::to_string(i); }

// The values the other process writes: one of two fixed sounds, so that a
// torn or mixed write shows as a value that is neither.
std::string WriterSound(const std::string& root, int n) {
  return Win(root + "/sounds/fixed/" + (n % 2 ? "b.wav" : "a.wav"));
}

void WriteSettings(const std::string& root) {
  std::string ini = "; written by quillet-soak\n";
  for (int i = 0; i < kPrograms; ++i) {
    ini += "[" + ProgramSection(i) + "]\n";
    ini += "Wave=" + WriterSound(root, 0) + "\n";
    // Every third program ends with a random sound of the folder that comes
    // and goes; every fifth names a file that is not there (the default sound).
    if (i % 3 == 0)
      ini += "EndWave=" + Win(root + "/sounds/storm") + "\\*.*\n";
    else if (i % 5 == 0)
      ini += "EndWave=" + Win(root + "/sounds/missing.wav") + "\n";
    else
      ini += "EndWave=" + Win(root + "/sounds/fixed/c.wav") + "\n";
  }
  for (int i = 0; i < kButtons; ++i) {
    ini += "[" + ButtonSection(i) + "]\nSound=" + Win(root + "/sounds/fixed/" + (i % 2 ? "a.wav" : "c.wav")) + "\n";
  }
  ini += "[writer]\nn=0\n";
  std::ofstream(root + "/windows/quillet.ini") << ini;
}

int Run(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

volatile sig_atomic_t g_stop = 0;

// The other process: rewrites settings through quillet-ini, one process per
// write as a script would, and makes the folder of sounds appear and vanish.
// When told to stop it writes how far it got to RESULT and ends.
[[noreturn]] void Writer(const std::string& root, const std::string& quillet_ini, const std::string& result) {
  ::signal(SIGTERM, [](int) { g_stop = 1; });
  const std::string ini = root + "/windows/quillet.ini";
  const std::string storm = root + "/sounds/storm";
  int n = 0, failures = 0;
  while (!g_stop) {
    ++n;
    const std::string program = ProgramSection(n % kPrograms);
    if (Run(quillet_ini, {"set", ini, program, "Wave", WriterSound(root, n)}) != 0) ++failures;
    if (Run(quillet_ini, {"set", ini, "writer", "n", std::to_string(n)}) != 0) ++failures;
    if (n % 4 == 0) {
      if (Run(quillet_ini, {"set", ini, "scratch " + std::to_string(n % 16), "Sound", "x.wav"}) != 0) ++failures;
      if (Run(quillet_ini, {"delete", ini, "scratch " + std::to_string((n + 8) % 16)}) != 0) ++failures;
    }
    std::error_code ignored;
    if (n % 3 == 0) {
      fs::create_directories(storm, ignored);
      for (int k = 0; k < 4; ++k) WriteTone(storm + "/s" + std::to_string(k) + ".wav", 300 + 100 * k);
    } else if (n % 3 == 2) {
      fs::remove_all(storm, ignored);
    }
  }
  std::ofstream(result) << n << " " << failures << "\n";
  ::_exit(0);
}

Options Parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) Die("missing value after " + a);
      return argv[++i];
    };
    if (a == "--seconds")
      o.seconds = std::stoi(value());
    else if (a == "--quillet-ini")
      o.quillet_ini = value();
    else if (a == "--rss-growth-limit-mb")
      o.rss_growth_limit_mb = std::stol(value());
    else
      Die("unknown argument " + a + " (--seconds N --quillet-ini PATH [--rss-growth-limit-mb M])");
  }
  if (o.quillet_ini.empty()) Die("--quillet-ini PATH is needed");
  if (o.seconds < 1) Die("--seconds must be at least 1");
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = Parse(argc, argv);
  if (std::getenv("PULSE_SERVER") == nullptr) Die("no sound server: run under tests/support/sound-server.sh run");

  char pattern[] = "/tmp/quillet-soak-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) Die("cannot make a scratch folder");
  const std::string root = pattern;
  fs::create_directories(root + "/windows");
  fs::create_directories(root + "/sounds/fixed");
  WriteTone(root + "/sounds/fixed/a.wav", 440);
  WriteTone(root + "/sounds/fixed/b.wav", 660);
  WriteTone(root + "/sounds/fixed/c.wav", 880);
  WriteSettings(root);

  // The other process starts before any thread of this one does.
  const std::string writer_result = root + "/writer.result";
  pid_t writer = ::fork();
  if (writer < 0) Die("fork failed");
  if (writer == 0) Writer(root, options.quillet_ini, writer_result);

  auto player = platform::linux_desktop::PulsePlayer::Create({});
  if (!player) Die("the sound player could not be made");
  const std::string windows = root + "/windows";
  trace::Replayer replayer(windows);
  std::uint64_t engine_requests = 0;
  replayer.desktop().sound().on_play = [&](const sim::PlayRequest& request) {
    ++engine_requests;
    auto path = platform::paths::Resolve(request.name, windows);
    player->Play(path ? *path : platform::paths::ToLinux(request.name));
  };

  std::mt19937 random(12345);
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  for (int m = 0; m < kPrograms; ++m) {
    replayer.Apply(trace::ModuleLine{static_cast<win::HMODULE>(m + 1),
                                     platform::paths::ProgramModulePath("/usr/bin/prog" + std::to_string(m))});
  }

  // Handles in use, and the next to hand out; handles wrap and are reused as
  // on a desktop that runs for days.
  std::vector<win::HWND> live;
  win::HWND next_handle = 0x100;
  auto new_handle = [&] {
    std::set<win::HWND> taken(live.begin(), live.end());
    do {
      next_handle = next_handle >= 0xFF00 ? 0x100 : next_handle + 1;
    } while (taken.count(next_handle));
    return next_handle;
  };

  std::uint64_t reports = 0, created = 0, destroyed = 0, commands = 0, ticks_ms = 0;
  const auto start = Clock::now();
  const auto end = start + std::chrono::seconds(options.seconds);
  const auto warm_up_end = start + std::chrono::seconds(std::max(2, options.seconds / 5));
  long warm_rss = 0, peak_rss = 0;
  double longest_batch_ms = 0;
  auto next_sample = start;

  while (Clock::now() < end) {
    const auto batch_start = Clock::now();
    // One batch: a few dozen reports, then the clock moves on a little.
    for (int k = 0; k < 40; ++k) {
      const int what = pick(10);
      if (what < 4 && live.size() < kMaxLiveWindows) {
        win::HWND h = new_handle();
        const int m = pick(kPrograms);
        replayer.Apply(trace::WindowLine{h, "Main", static_cast<win::HMODULE>(m + 1), 0, 0, "a window"});
        replayer.Apply(trace::ReportLine{h, 0x0001, 0});
        live.push_back(h);
        ++created;
      } else if (what < 8 && !live.empty()) {
        const std::size_t at = static_cast<std::size_t>(pick(static_cast<int>(live.size())));
        const win::HWND h = live[at];
        replayer.Apply(trace::ReportLine{h, 0x0002, 0});
        replayer.desktop().RemoveWindow(h);
        live[at] = live.back();
        live.pop_back();
        ++destroyed;
      } else {
        // A click: a button of a dialog that lives only for the click.
        win::HWND dialog = new_handle();
        live.push_back(dialog);
        win::HWND button = new_handle();
        live.pop_back();
        const int b = pick(kButtons + 5);  // a few captions have no section
        const int m = pick(kPrograms);
        replayer.Apply(trace::WindowLine{dialog, "Dialog", static_cast<win::HMODULE>(m + 1), 0, 0, "Ask"});
        replayer.Apply(trace::WindowLine{button, pick(2) ? "Button" : "PushButton", static_cast<win::HMODULE>(m + 1),
                                         dialog, 0, "&Button " + std::to_string(b)});
        replayer.Apply(trace::ReportLine{dialog, 0x0111, static_cast<win::LPARAM>(button)});
        replayer.desktop().RemoveWindow(button);
        replayer.desktop().RemoveWindow(dialog);
        ++commands;
      }
      ++reports;
    }
    const int wait = pick(300);
    replayer.Apply(trace::WaitLine{wait});
    ticks_ms += static_cast<std::uint64_t>(wait);
    // The recording desktop keeps every request; the soak has counted them.
    replayer.desktop().sound().requests.clear();

    const auto now = Clock::now();
    longest_batch_ms = std::max(longest_batch_ms, std::chrono::duration<double, std::milli>(now - batch_start).count());
    if (now >= next_sample) {
      const long rss = RssKib();
      if (now < warm_up_end)
        warm_rss = rss;
      else
        peak_rss = std::max(peak_rss, rss);
      next_sample = now + std::chrono::milliseconds(250);
    }
    // A desktop's pace: a few thousand reports a second, not as many as the
    // processor can make, so that the player really plays some of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }

  ::kill(writer, SIGTERM);
  int status = 0;
  ::waitpid(writer, &status, 0);
  int written = -1, writer_failures = -1;
  std::ifstream(writer_result) >> written >> writer_failures;

  player->WaitIdle(std::chrono::seconds(5));
  const auto counters = player->counters();
  const long final_rss = RssKib();
  peak_rss = std::max(peak_rss, final_rss);

  std::vector<std::string> failures;
  if (engine_requests == 0) failures.push_back("the engine made no playback request");
  if (counters.requests != engine_requests) {
    failures.push_back("the player got " + std::to_string(counters.requests) + " of " +
                       std::to_string(engine_requests) + " requests");
  }
  if (counters.started == 0) failures.push_back("the player started no sound");
  if (kMemoryBound && peak_rss - warm_rss > options.rss_growth_limit_mb * 1024) {
    failures.push_back("memory grew by " + std::to_string((peak_rss - warm_rss) / 1024) + " MiB after warm-up");
  }
  if (!WIFEXITED(status) || written <= 0) failures.push_back("the settings writer did not finish");
  if (writer_failures != 0) failures.push_back(std::to_string(writer_failures) + " settings writes failed");

  // The file is whole: every section is there once, with the values written last.
  const std::string ini = windows + "/quillet.ini";
  auto read = [&](const std::string& section, const std::string& key) {
    char buffer[512];
    platform::profile::GetString(ini, section.c_str(), key.c_str(), "<missing>", buffer, sizeof buffer);
    return std::string(buffer);
  };
  if (written > 0 && read("writer", "n") != std::to_string(written)) {
    failures.push_back("writer/n is " + read("writer", "n") + ", not the last value written " +
                       std::to_string(written));
  }
  for (int i = 0; i < kPrograms && written > 0; ++i) {
    // The last n that wrote this program's Wave.
    int last = written - ((written - i) % kPrograms + kPrograms) % kPrograms;
    std::string want = last > 0 ? WriterSound(root, last) : WriterSound(root, 0);
    if (read(ProgramSection(i), "Wave") != want) failures.push_back(ProgramSection(i) + " Wave is not its last value");
  }
  for (int i = 0; i < kButtons; ++i) {
    if (read(ButtonSection(i), "Sound") == "<missing>") failures.push_back(ButtonSection(i) + " lost its sound");
  }
  std::multiset<std::string> sections;
  platform::Result<std::vector<std::string>> names = platform::profile::SectionNames(ini);
  if (!names) failures.push_back("the section list cannot be read: " + names.error());
  for (const std::string& name : names ? *names : std::vector<std::string>{}) sections.insert(name);
  for (const std::string& name : sections) {
    if (sections.count(name) > 1) {
      failures.push_back("section " + name + " is in the file twice");
      break;
    }
  }
  for (const auto& entry : fs::directory_iterator(windows)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".new-") != std::string::npos) failures.push_back("a half-written file was left: " + name);
  }

  std::printf(
      "quillet-soak: %d s, %llu reports (%llu windows created, %llu destroyed, %llu clicks), %llu ms simulated, "
      "%llu playback requests; player: %llu requests, %llu started, %llu default sound, %llu without server; "
      "settings rewritten %d times; RSS after warm-up %ld KiB, peak %ld KiB, final %ld KiB; longest batch %.1f ms\n",
      options.seconds, static_cast<unsigned long long>(reports), static_cast<unsigned long long>(created),
      static_cast<unsigned long long>(destroyed), static_cast<unsigned long long>(commands),
      static_cast<unsigned long long>(ticks_ms), static_cast<unsigned long long>(engine_requests),
      static_cast<unsigned long long>(counters.requests), static_cast<unsigned long long>(counters.started),
      static_cast<unsigned long long>(counters.defaulted), static_cast<unsigned long long>(counters.dropped_no_server),
      written, warm_rss, peak_rss, final_rss, longest_batch_ms);
  std::error_code ignored;
  if (failures.empty()) fs::remove_all(root, ignored);
  for (const std::string& f : failures) std::fprintf(stderr, "quillet-soak: FAILED: %s\n", f.c_str());
  if (!failures.empty()) std::fprintf(stderr, "quillet-soak: files kept in %s\n", root.c_str());
  return failures.empty() ? 0 : 1;
}
