// What reading one value costs (ReadIniValue), and what a program start costs the engine from the watch's report to the
// playback request, the settings read included, next to a bare
// open/read/close of the same quillet.ini in the same run. The program is
// the file's last section, so the read scans all of it.
// Target: at most half the bare read, as a parse of the file is kept while
// the file is unchanged.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "engine/program_state.h"
#include "engine/settings.h"
#include "engine/sound_engine.h"
#include "ratio_reporter.h"
#include "settings_file.h"
#include "sim/sim_desktop.h"

namespace {

constexpr double kTarget = 0.5;

struct Sample {
  std::string label;
  std::string dir;
  std::string last_program;
};

Sample MakeSettings(const std::string& root, const std::string& label, std::size_t size) {
  std::string last;
  std::string dir = bench_support::WriteSettingsFolder(root, label, size, &last);
  return {label, dir, last};
}

void BareRead(benchmark::State& state, const Sample& sample) {
  std::string path = sample.dir + "/quillet.ini";
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    std::size_t total = bench_support::BareRead(path.c_str(), buffer);
    benchmark::DoNotOptimize(total);
  }
}

void ReportToPlay(benchmark::State& state, const Sample& sample) {
  sim::SimDesktop desktop({sample.dir, "/opt/quillet"});
  engine::SoundEngine engine;
  std::string module_path = "\\usr\\bin\\" + sample.last_program.substr(0, sample.last_program.size() - 4) + ".EXE";
  desktop.AddModule(1, module_path);
  desktop.AddWindow(10, platform::WindowRecord{0, 0, "main", 1, "main"});
  std::size_t requests = 0;
  for (auto _ : state) {
    engine::LastProgramName.clear();
    engine.HandleHookedMessage(10, win::WM_CREATE, 0, 0, 0);
    // The simulated player keeps every request; emptied now and then, its
    // list stays small, as a real player's queue does.
    if (desktop.sound().requests.size() == 1024) {
      requests += desktop.sound().requests.size();
      desktop.sound().requests.clear();
    }
  }
  requests += desktop.sound().requests.size();
  if (requests != static_cast<std::size_t>(state.iterations()))
    state.SkipWithError("a report made no playback request");
}

void ReadValue(benchmark::State& state, const Sample& sample) {
  sim::SimDesktop desktop({sample.dir, "/opt/quillet"});
  for (auto _ : state) {
    std::string value = engine::ReadIniValue(sample.last_program, "endwave", "quillet.ini");
    benchmark::DoNotOptimize(value);
    if (value.empty()) state.SkipWithError("value not found");
  }
}

}  // namespace

int main(int argc, char** argv) {
  char pattern[] = "/tmp/quillet-engine-bench-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (!root) return 1;
  std::vector<Sample> samples = {MakeSettings(root, "4KB", 4 * 1024), MakeSettings(root, "1MB", 1024 * 1024)};
  std::vector<bench_support::Ratio> ratios;
  for (const Sample& s : samples) {
    ratios.push_back({"ReadIniValue/" + s.label, "BareRead/" + s.label,
                      "ReadIniValue, " + s.label + ", against the bare read", kTarget});
    ratios.push_back({"ReportToPlay/" + s.label, "BareRead/" + s.label,
                      "report to playback request, " + s.label + ", against the bare read", kTarget});
    // Side by side: each pair runs one after the other in the same process.
    benchmark::RegisterBenchmark(("BareRead/" + s.label).c_str(), BareRead, s);
    benchmark::RegisterBenchmark(("ReadIniValue/" + s.label).c_str(), ReadValue, s);
    benchmark::RegisterBenchmark(("ReportToPlay/" + s.label).c_str(), ReportToPlay, s);
  }
  bench_support::RunBenchmarks(&argc, argv, std::move(ratios));
  std::filesystem::remove_all(root);
  return 0;
}
