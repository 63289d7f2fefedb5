// Measures a second start's hand-off, from exec to exit, against a program
// that only starts and ends (/bin/true) and against a stand-in for a first
// start, run interleaved in the same run so that the machine's mood affects
// all three alike. Also checks that every hand-off woke the first copy once.
//
// Usage: handoff_bench PROBE QT_PROBE [--iterations N]
//   PROBE     quillet-handoff-probe, a program without Qt
//   QT_PROBE  the same probe linked with Qt; its --first-start is the
//             stand-in for a first start
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct TempDir {
  std::string path;
  TempDir() {
    std::string t = (std::filesystem::temp_directory_path() / "handoff-bench-XXXXXX").string();
    if (!mkdtemp(t.data())) std::exit(2);
    path = t;
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
};

std::vector<std::string> EnvWith(const std::vector<std::string>& extra) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string s = *e;
    bool replaced = false;
    for (const std::string& x : extra) {
      if (s.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0) replaced = true;
    }
    if (!replaced) env.push_back(s);
  }
  env.insert(env.end(), extra.begin(), extra.end());
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
  std::vector<char*> p;
  for (auto& s : strings) p.push_back(s.data());
  p.push_back(nullptr);
  return p;
}

double NowMs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Milliseconds from spawning ARGS to its exit, or -1 when it failed.
double TimeRun(std::vector<std::string> args, std::vector<std::string> env) {
  auto argv = Pointers(args);
  auto envp = Pointers(env);
  const double start = NowMs();
  pid_t pid;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  const double ms = NowMs() - start;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double P90(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 9 / 10)];
}

// The first copy, kept running for the whole measurement.
struct Holder {
  pid_t pid = -1;
  FILE* in = nullptr;
  FILE* out = nullptr;
  bool Start(const std::string& probe, std::vector<std::string> env) {
    int to[2], from[2];
    if (pipe(to) != 0 || pipe(from) != 0) return false;
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, to[0], 0);
    posix_spawn_file_actions_adddup2(&fa, from[1], 1);
    posix_spawn_file_actions_addclose(&fa, to[1]);
    posix_spawn_file_actions_addclose(&fa, from[0]);
    std::vector<std::string> args = {probe, "--hold"};
    auto argv = Pointers(args);
    auto envp = Pointers(env);
    const int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(to[0]);
    close(from[1]);
    if (rc != 0) return false;
    in = fdopen(to[1], "w");
    out = fdopen(from[0], "r");
    char line[64];
    return std::fgets(line, sizeof line, out) && std::strncmp(line, "ready", 5) == 0;
  }
  long Finish() {
    std::fclose(in);
    long wakeups = -1;
    if (std::fscanf(out, "%ld", &wakeups) != 1) wakeups = -1;
    std::fclose(out);
    waitpid(pid, nullptr, 0);
    return wakeups;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: handoff_bench PROBE QT_PROBE [--iterations N]\n");
    return 2;
  }
  const std::string probe = argv[1];
  const std::string qt_probe = argv[2];
  int iterations = 40;
  for (int i = 3; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--iterations") == 0) iterations = std::max(1, std::atoi(argv[i + 1]));
  }

  TempDir busy;  // a first copy runs here
  TempDir idle;  // nobody runs here, so every start is a first start
  const auto busy_env = EnvWith({"XDG_RUNTIME_DIR=" + busy.path});
  const auto idle_env = EnvWith({"XDG_RUNTIME_DIR=" + idle.path, "QT_QPA_PLATFORM=offscreen"});

  Holder holder;
  if (!holder.Start(probe, busy_env)) {
    std::fprintf(stderr, "handoff_bench: the first copy did not start\n");
    return 1;
  }

  std::vector<double> baseline, handoff, handoff_qt, first;
  int failures = 0;
  for (int i = 0; i < iterations; ++i) {
    const double t = TimeRun({"/bin/true"}, busy_env);
    const double h = TimeRun({probe}, busy_env);
    const double q = TimeRun({qt_probe}, busy_env);
    const double f = TimeRun({qt_probe, "--first-start"}, idle_env);
    if (t < 0 || h < 0 || q < 0 || f < 0) {
      ++failures;
      continue;
    }
    baseline.push_back(t);
    handoff.push_back(h);
    handoff_qt.push_back(q);
    first.push_back(f);
  }
  const long wakeups = holder.Finish();

  const double mt = Median(baseline), mh = Median(handoff), mq = Median(handoff_qt), mf = Median(first);
  std::printf("runs: %d (failed: %d)\n", iterations, failures);
  std::printf("%-34s median %7.3f ms  p90 %7.3f ms\n", "/bin/true", mt, P90(baseline));
  std::printf("%-34s median %7.3f ms  p90 %7.3f ms\n", "hand-off, program without Qt", mh, P90(handoff));
  std::printf("%-34s median %7.3f ms  p90 %7.3f ms\n", "hand-off, program linked with Qt", mq, P90(handoff_qt));
  std::printf("%-34s median %7.3f ms  p90 %7.3f ms\n", "first start stand-in (Qt)", mf, P90(first));
  const double ratio = mf > 0 ? mh / mf : 0.0;
  std::printf(
      "hand-off without Qt     %7.3f ms (%5.2fx /bin/true)  target <= 20 ms: %s;  "
      "%5.3fx first start  target <= 0.2: %s\n",
      mh, mt > 0 ? mh / mt : 0.0, mh <= 20 ? "met" : "MISSED", ratio, ratio <= 0.2 ? "met" : "MISSED");
  // The program hands off before it loads Qt; this is what the hand-off
  // would cost if it were one Qt binary, for comparison.
  std::printf("hand-off linked with Qt %7.3f ms (%5.2fx /bin/true);  %5.3fx first start  (no target: for comparison)\n",
              mq, mt > 0 ? mq / mt : 0.0, mf > 0 ? mq / mf : 0.0);
  std::printf("wake-ups received %ld of %d\n", wakeups, 2 * iterations);
  // Timing is reported, not judged; a lost or doubled wake-up is a fault.
  return failures == 0 && wakeups == 2 * iterations ? 0 : 1;
}
