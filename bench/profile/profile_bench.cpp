// How much a value lookup costs next to simply reading the file: GetString
// on a 4 KB and a 1 MB file, each beside a bare open/read/close of the same
// file in the same run. The key looked up is the last one of the file, so the
// lookup scans all of it when it is read anew. Target: at most half the bare
// read, as the store keeps its parse while the file is unchanged.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "ratio_reporter.h"
#include "settings_file.h"

namespace {

constexpr double kTarget = 0.5;

struct Sample {
  std::string label;  // "4 KB", "1 MB"
  std::string path;
  std::string section;
};

// Program sections as the dialog writes them, up to SIZE bytes.
Sample MakeFile(const std::string& dir, const std::string& label, size_t size) {
  std::string last;
  std::string path = dir + "/" + std::to_string(size) + ".ini";
  std::ofstream(path, std::ios::binary) << bench_support::ProgramSections(size, &last);
  return {label, path, last};
}

void BareRead(benchmark::State& state, const Sample& sample) {
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    size_t total = bench_support::BareRead(sample.path.c_str(), buffer);
    benchmark::DoNotOptimize(total);
  }
}

void GetString(benchmark::State& state, const Sample& sample) {
  char buffer[128];
  for (auto _ : state) {
    int n = platform::profile::GetString(sample.path, sample.section.c_str(), "endwave", "", buffer, sizeof buffer);
    benchmark::DoNotOptimize(n);
    if (n == 0) state.SkipWithError("key not found");
  }
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir = std::filesystem::temp_directory_path() / "quillet-profile-bench-XXXXXX";
  if (!::mkdtemp(dir.data())) return 1;
  std::vector<Sample> samples = {MakeFile(dir, "4KB", 4 * 1024), MakeFile(dir, "1MB", 1024 * 1024)};
  std::vector<bench_support::Ratio> ratios;
  for (const Sample& sample : samples) {
    ratios.push_back({"GetString/" + sample.label, "BareRead/" + sample.label,
                      "GetString, " + sample.label + ", against the bare read", kTarget});
    benchmark::RegisterBenchmark(("BareRead/" + sample.label).c_str(), BareRead, sample);
    benchmark::RegisterBenchmark(("GetString/" + sample.label).c_str(), GetString, sample);
  }
  bench_support::RunBenchmarks(&argc, argv, std::move(ratios));
  std::filesystem::remove_all(dir);
  return 0;
}
