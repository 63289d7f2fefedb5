// What the proof that quillet.ini is unchanged could cost an event, each way
// of asking the kernel for the file's device, inode, size and times measured
// beside a bare open/read/close of the same 4 KB file in the same run:
//   Stat        stat() of the whole path, as the store does
//   StatxPath   statx() of the whole path, asking only for the fields compared
//   FstatatDir  fstatat() of the name from a kept descriptor of its folder
//   StatxDir    statx() of the name from the kept folder, the fields compared
//   FstatFile   fstat() of a kept descriptor of the file itself
// The last three skip the walk to the folder, and so cannot see a folder on
// the way renamed or replaced (a new quillet.ini behind the same path); the
// last cannot even see a new file put in the old one's place. They are here
// to show what the walk costs, not as proofs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.h"

namespace {

// The fields compared: the device comes with every statx answer.
constexpr unsigned kProofMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

std::string g_folder;
std::string g_path;
const char kName[] = "quillet.ini";

void BareRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
    std::size_t total = 0;
    ssize_t n;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) total += static_cast<std::size_t>(n);
    ::close(fd);
    benchmark::DoNotOptimize(total);
  }
}

void Stat(benchmark::State& state) {
  struct stat info {};
  for (auto _ : state) {
    if (::stat(g_path.c_str(), &info) != 0) state.SkipWithError("stat failed");
    benchmark::DoNotOptimize(info);
  }
}

void StatxPath(benchmark::State& state) {
  struct statx info {};
  for (auto _ : state) {
    if (::statx(AT_FDCWD, g_path.c_str(), AT_STATX_SYNC_AS_STAT, kProofMask, &info) != 0)
      state.SkipWithError("statx failed");
    benchmark::DoNotOptimize(info);
  }
}

void FstatatDir(benchmark::State& state) {
  int folder = ::open(g_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat info {};
  for (auto _ : state) {
    if (::fstatat(folder, kName, &info, 0) != 0) state.SkipWithError("fstatat failed");
    benchmark::DoNotOptimize(info);
  }
  ::close(folder);
}

void StatxDir(benchmark::State& state) {
  int folder = ::open(g_folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct statx info {};
  for (auto _ : state) {
    if (::statx(folder, kName, AT_STATX_SYNC_AS_STAT, kProofMask, &info) != 0) state.SkipWithError("statx failed");
    benchmark::DoNotOptimize(info);
  }
  ::close(folder);
}

void FstatFile(benchmark::State& state) {
  int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  for (auto _ : state) {
    if (::fstat(fd, &info) != 0) state.SkipWithError("fstat failed");
    benchmark::DoNotOptimize(info);
  }
  ::close(fd);
}

}  // namespace

int main(int argc, char** argv) {
  // A folder a few levels down, as the settings folder is.
  std::string root = std::filesystem::temp_directory_path() / "quillet-proof-bench-XXXXXX";
  if (!::mkdtemp(root.data())) return 1;
  g_folder = root + "/home/user/.config/quillet";
  std::filesystem::create_directories(g_folder);
  g_path = g_folder + "/" + kName;
  std::string text;
  for (int i = 0; text.size() < 4 * 1024; ++i) {
    text += "[prog" + std::to_string(i) + ".exe]\nWave=c:\\sounds\\start" + std::to_string(i) +
            ".wav\nEndWave=c:\\sounds\\end" + std::to_string(i) + ".wav\n";
  }
  std::ofstream(g_path, std::ios::binary) << text;

  std::vector<bench_support::Ratio> ratios;
  benchmark::RegisterBenchmark("BareRead/4KB", BareRead);
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> ways[] = {
      {"Stat", Stat}, {"StatxPath", StatxPath}, {"FstatatDir", FstatatDir}, {"StatxDir", StatxDir}, {"FstatFile", FstatFile}};
  for (auto [name, fn] : ways) {
    std::string run = std::string(name) + "/4KB";
    benchmark::RegisterBenchmark(run.c_str(), fn);
    ratios.push_back({run, "BareRead/4KB", std::string(name) + ", 4KB, against the bare read", 0.5});
  }
  benchmark::Initialize(&argc, argv);
  bench_support::RatioReporter reporter(ratios);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  std::filesystem::remove_all(root);
  return 0;
}
