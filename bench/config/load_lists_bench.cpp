// What opening the Configure Sounds dialog costs on a large quillet.ini next
// to merely reading that file line by line: 10,000 sections (half programs
// with both keys, half buttons), the dialog loaded on the in-memory toolkit,
// beside a LineReader pass over the same file in the same run. Target: the
// dialog's load at most 1.5 times the plain read. On a busy machine run it with
// --benchmark_repetitions=9 so that the medians are compared.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>

#include "config/configure_sounds.h"
#include "forms/sim/sim_toolkit.h"
#include "platform/files.h"
#include "platform/paths.h"
#include "ratio_reporter.h"
#include "sim/sim_desktop.h"

namespace {

constexpr double kTarget = 1.5;
constexpr int kSections = 10000;

std::string WriteSettings(const std::string& folder) {
  std::string text;
  for (int i = 0; i < kSections; ++i) {
    const std::string n = std::to_string((i * 7919) % kSections);  // not in list order
    if (i % 2 == 0) {
      text += "[Program" + n + ".EXE]\nWave=c:\\sounds\\start" + n + ".wav\nEndWave=c:\\sounds\\end" + n + ".wav\n";
    } else {
      text += "[Button " + n + "]\nSound=c:\\sounds\\button" + n + ".wav\n";
    }
  }
  const std::string path = folder + "/quillet.ini";
  std::ofstream(path, std::ios::binary) << text;
  return path;
}

void ReadLines(benchmark::State& state, const std::string& windows_path) {
  std::string line;
  for (auto _ : state) {
    auto reader = std::move(platform::files::LineReader::Open(windows_path).value());
    std::size_t lines = 0;
    while (reader->Next(line)) ++lines;
    benchmark::DoNotOptimize(lines);
  }
}

void LoadDialog(benchmark::State& state) {
  for (auto _ : state) {
    auto dialog = config::ConfigureSoundsForm::Load(forms::CurrentToolkit());
    benchmark::DoNotOptimize(dialog.get());
    state.PauseTiming();
    dialog.reset();
    state.ResumeTiming();
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string folder = std::filesystem::temp_directory_path() / "quillet-config-bench-XXXXXX";
  if (!::mkdtemp(folder.data())) return 1;
  const std::string path = WriteSettings(folder);
  {
    sim::SimDesktop desktop(sim::SimDesktop::Options{folder});
    forms::sim::SimToolkitInstall toolkit = forms::sim::SimToolkit::Install();
    benchmark::RegisterBenchmark("ReadLines/10000", ReadLines, platform::paths::ToWindows(path));
    benchmark::RegisterBenchmark("LoadDialog/10000", LoadDialog);
    bench_support::RunBenchmarks(&argc, argv,
                                 {{"LoadDialog/10000", "ReadLines/10000",
                                   "loading the lists of 10,000 sections against reading them line by line", kTarget}});
  }
  std::filesystem::remove_all(folder);
  return 0;
}
