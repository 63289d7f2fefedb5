// What the proof that quillet.ini is unchanged could cost an event, each way
// of asking the kernel for the file's device, inode, size and times measured
// beside a bare open/read/close of the same 4 KB file in the same run:
//   Stat        stat() of the whole path, as the store does
//   StatxPath   statx() of the whole path, asking only for the fields compared
//   FstatatDir  fstatat() of the name from a kept descriptor of its folder
//   StatxDir    statx() of the name from the kept folder, the fields compared
//   FstatFile   fstat() of a kept descriptor of the file itself
//   FstatPolled fstat() of the kept file, after one poll() with no timeout of
//               an inotify instance watching every folder on the path and of
//               /proc/self/mountinfo (the kernel flags a mount-table change)
//   FstatEpolled the same, both descriptors asked through one epoll instance,
//               as the store does
//   SetUpAndTearDown the store's one-off cost: the epoll instance, the
//               watches, the kept descriptor opened, and all of it closed
//               again, as a program's exit closes it (the kernel then waits
//               for a grace period before the watches are gone)
// FstatatDir, StatxDir and FstatFile skip the walk to the folder, and so
// cannot see a folder on the way renamed or replaced (a new quillet.ini
// behind the same path); FstatFile cannot even see a new file put in the old
// one's place. They are here to show what the walk costs, not as proofs.
// FstatPolled is a proof on a local file system: any change to a name on the
// path is queued on the inotify instance before the call making it returns.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ratio_reporter.h"
#include "settings_file.h"

namespace {

// The fields compared: the device comes with every statx answer.
constexpr unsigned kProofMask = STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME;

std::string g_folder;
std::string g_path;
const char kName[] = "quillet.ini";

void BareRead(benchmark::State& state) {
  std::vector<char> buffer(1 << 16);
  for (auto _ : state) {
    std::size_t total = bench_support::BareRead(g_path.c_str(), buffer);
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

// What a proof asks the kernel: an inotify instance watching every folder on
// the path for a change of its names, its own removal or move, as the store
// does (not for attributes: see bench/README.md), and the mount table, whose
// descriptor the kernel flags at a change; with kEpolled, both through one
// epoll instance. Closed in the reverse order of their making.
class PathWatches {
 public:
  enum Asked { kPolled, kEpolled };

  explicit PathWatches(Asked asked) {
    watch_ = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    mounts_ = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    if (asked == kEpolled) {
      epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
      epoll_event a{EPOLLIN, {}}, b{EPOLLPRI, {}};
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, watch_, &a);
      ::epoll_ctl(epoll_, EPOLL_CTL_ADD, mounts_, &b);
    }
    watching_ = WatchPath();
  }
  ~PathWatches() {
    if (epoll_ >= 0) ::close(epoll_);
    ::close(mounts_);
    ::close(watch_);
  }
  PathWatches(const PathWatches&) = delete;
  PathWatches& operator=(const PathWatches&) = delete;

  // Whether every folder on the path is watched.
  bool watching() const { return watching_; }
  int watch() const { return watch_; }
  int mounts() const { return mounts_; }
  int epoll() const { return epoll_; }

  // Reads the notices queued, through EVENTS, and drops them.
  void Drain(std::vector<char>& events) const {
    while (::read(watch_, events.data(), events.size()) > 0) {
    }
  }

 private:
  bool WatchPath() const {
    constexpr unsigned kNameChanges = IN_CREATE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_DELETE_SELF |
                                      IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR | IN_DONT_FOLLOW;
    for (std::filesystem::path folder = g_folder;; folder = folder.parent_path()) {
      if (::inotify_add_watch(watch_, folder.c_str(), kNameChanges) < 0) return false;
      if (folder == folder.root_path()) return true;
    }
  }

  int watch_ = -1;
  int mounts_ = -1;
  int epoll_ = -1;
  bool watching_ = false;
};

void FstatPolled(benchmark::State& state) {
  int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    PathWatches watches(PathWatches::kPolled);
    if (!watches.watching()) state.SkipWithError("inotify_add_watch failed");
    // Other programs change the folders above now and then: such an event is
    // read and counted here, where the store would walk the path once.
    std::vector<char> events(64 * 1024);
    std::int64_t disturbed = 0;
    struct stat info {};
    for (auto _ : state) {
      pollfd fds[2] = {{watches.watch(), POLLIN, 0}, {watches.mounts(), POLLPRI, 0}};
      if (::poll(fds, 2, 0) != 0) {
        ++disturbed;
        watches.Drain(events);
      }
      if (::fstat(fd, &info) != 0) state.SkipWithError("fstat failed");
      benchmark::DoNotOptimize(info);
    }
    state.counters["disturbed"] = static_cast<double>(disturbed);
  }
  ::close(fd);
}

void FstatEpolled(benchmark::State& state) {
  int fd = ::open(g_path.c_str(), O_RDONLY | O_CLOEXEC);
  {
    PathWatches watches(PathWatches::kEpolled);
    if (!watches.watching()) state.SkipWithError("inotify_add_watch failed");
    std::vector<char> events(64 * 1024);
    struct stat info {};
    epoll_event got[2];
    for (auto _ : state) {
      if (::epoll_wait(watches.epoll(), got, 2, 0) != 0) watches.Drain(events);
      if (::fstat(fd, &info) != 0) state.SkipWithError("fstat failed");
      benchmark::DoNotOptimize(info);
    }
  }
  ::close(fd);
}

void SetUpAndTearDown(benchmark::State& state) {
  struct stat info {};
  for (auto _ : state) {
    PathWatches watches(PathWatches::kEpolled);
    if (!watches.watching()) state.SkipWithError("inotify_add_watch failed");
    int fd = ::open(g_path.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    if (::fstat(fd, &info) != 0) state.SkipWithError("fstat failed");
    benchmark::DoNotOptimize(info);
    ::close(fd);
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A folder a few levels down, as the settings folder is.
  std::string root = std::filesystem::temp_directory_path() / "quillet-proof-bench-XXXXXX";
  if (!::mkdtemp(root.data())) return 1;
  g_folder = root + "/home/user/.config/quillet";
  std::filesystem::create_directories(g_folder);
  g_path = g_folder + "/" + kName;
  std::ofstream(g_path, std::ios::binary) << bench_support::ProgramSections(4 * 1024);

  std::vector<bench_support::Ratio> ratios;
  benchmark::RegisterBenchmark("BareRead/4KB", BareRead);
  using Run = void (*)(benchmark::State&);
  const std::pair<const char*, Run> ways[] = {
      {"Stat", Stat},           {"StatxPath", StatxPath},     {"FstatatDir", FstatatDir},    {"StatxDir", StatxDir},
      {"FstatFile", FstatFile}, {"FstatPolled", FstatPolled}, {"FstatEpolled", FstatEpolled}};
  for (auto [name, fn] : ways) {
    std::string run = std::string(name) + "/4KB";
    benchmark::RegisterBenchmark(run.c_str(), fn);
    ratios.push_back({run, "BareRead/4KB", std::string(name) + ", 4KB, against the bare read", 0.5});
  }
  // Each proven read costs Stat less FstatEpolled less than a walk (about
  // 0.18 of a bare read), so the one-off cost is paid back after some
  // thousands of reads: well within replay_bench's 20,000, which would save
  // about 3,600 bare reads. The store sets a proof up after 1,000 unchanged
  // reads, so that short runs do not pay it.
  benchmark::RegisterBenchmark("SetUpAndTearDown/4KB", SetUpAndTearDown);
  ratios.push_back({"SetUpAndTearDown/4KB", "BareRead/4KB",
                    "SetUpAndTearDown, 4KB, against the bare read (20,000 proven reads save about 3,600)", 3600});
  bench_support::RunBenchmarks(&argc, argv, std::move(ratios));
  std::filesystem::remove_all(root);
  return 0;
}
