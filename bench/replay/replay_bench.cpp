// What quillet-replay costs a report: the tool run on a trace of 20,000
// program starts (each past a beat of the repeat filter, so each reads the
// settings and prints its playback request, to /dev/null), beside 20,000
// bare open/read/close of the same quillet.ini, 4 KB and 1 MB, in the same
// run. The program is the file's last section.
//   replay_bench [QUILLET_REPLAY]   (default: quillet-replay beside it)
// Target: at most half the bare reads.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "settings_file.h"

extern char** environ;

namespace {

constexpr double kTarget = 0.5;
constexpr int kReports = 20000;

struct Sample {
  std::string label;
  std::string dir;
  std::string trace;
};

std::string g_tool;

Sample MakeSample(const std::string& root, const std::string& label, std::size_t size) {
  std::string last;
  std::string dir = bench_support::WriteSettingsFolder(root, label, size, &last);
  const std::string program = last.substr(0, last.size() - 4);  // without ".exe"
  std::string trace = "module 1 \\usr\\bin\\" + program + ".EXE\nwindow 10 main 1 0 0 main\n";
  for (int i = 0; i < kReports; ++i) trace += "wait 500\ncreate 10\n";
  std::ofstream(dir + "/starts.trace", std::ios::binary) << trace;
  return {label, dir, dir + "/starts.trace"};
}

void BareReads(benchmark::State& state, const Sample& sample) {
  std::string path = sample.dir + "/quillet.ini";
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    std::size_t total = 0;
    for (int i = 0; i < kReports; ++i) total += bench_support::BareRead(path.c_str(), buffer);
    benchmark::DoNotOptimize(total);
  }
}

void Replay(benchmark::State& state, const Sample& sample) {
  std::vector<std::string> words = {g_tool, "--settings", sample.dir, sample.trace};
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  for (auto _ : state) {
    pid_t pid = -1;
    int status = 0;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0 || ::waitpid(pid, &status, 0) != pid ||
        !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
      state.SkipWithError("quillet-replay did not run the trace");
      break;
    }
  }
  posix_spawn_file_actions_destroy(&actions);
}

}  // namespace

int main(int argc, char** argv) {
  g_tool = std::filesystem::read_symlink("/proc/self/exe").parent_path() / "quillet-replay";
  if (argc > 1 && argv[1][0] != '-') g_tool = argv[1];
  char pattern[] = "/tmp/quillet-replay-bench-XXXXXX";
  const char* root = ::mkdtemp(pattern);
  if (!root) return 1;
  std::vector<Sample> samples = {MakeSample(root, "4KB", 4 * 1024), MakeSample(root, "1MB", 1024 * 1024)};
  std::vector<bench_support::Ratio> ratios;
  for (const Sample& s : samples) {
    ratios.push_back({"Replay/" + s.label, "BareReads/" + s.label,
                      "quillet-replay of 20,000 reports, " + s.label + ", against 20,000 bare reads", kTarget});
    benchmark::RegisterBenchmark(("BareReads/" + s.label).c_str(), BareReads, s)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("Replay/" + s.label).c_str(), Replay, s)->Unit(benchmark::kMillisecond);
  }
  bench_support::RunBenchmarks(&argc, argv, std::move(ratios));
  std::filesystem::remove_all(root);
  return 0;
}
