// The cost of allocating and releasing window handles in the shared table,
// with the table empty and with many entries held by another living process
// (as when a watcher tracks the windows of a busy desktop). The budget is a
// burst of 1000 allocations within one second; the ratio shows how much of it
// is used.
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "handle_table.h"
#include "runtime_dir.h"

namespace ld = platform::linux_desktop;

namespace {

double NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e9 + ts.tv_nsec;
}

// Nanoseconds per allocation, for a burst of 1000 allocations released again.
double Burst(ld::HandleTable& table) {
  std::vector<win::HWND> got;
  const double start = NowNs();
  for (int i = 0; i < 1000; ++i) got.push_back(table.Allocate());
  const double ns = (NowNs() - start) / 1000;
  for (win::HWND h : got) table.Release(h);
  return ns;
}

}  // namespace

int main() {
  std::string t = (std::filesystem::temp_directory_path() / "handle-bench-XXXXXX").string();
  if (!mkdtemp(t.data())) return 2;
  setenv("XDG_RUNTIME_DIR", t.c_str(), 1);
  const auto dir = platform::RuntimeDir();
  auto opened = dir ? ld::HandleTable::OpenShared(*dir) : platform::Error{dir.error()};
  if (!opened) {
    std::fprintf(stderr, "handle_table_bench: %s\n", opened.error().c_str());
    return 1;
  }
  std::unique_ptr<ld::HandleTable> table = std::move(*opened);
  const double empty = Burst(*table);

  // Another process holds 30000 handles and stays alive meanwhile.
  int ready[2];
  if (pipe(ready) != 0) return 2;
  const pid_t other = fork();
  if (other == 0) {
    auto mine = ld::HandleTable::OpenShared(*dir);
    if (!mine) _exit(1);
    for (int i = 0; i < 30000; ++i) (*mine)->Allocate();
    char c = 1;
    (void)!write(ready[1], &c, 1);
    pause();
    _exit(0);
  }
  char c;
  (void)!read(ready[0], &c, 1);
  const double crowded = Burst(*table);
  kill(other, SIGKILL);
  waitpid(other, nullptr, 0);
  // The killed process's 30000 entries are now reclaimed as they are met.
  const double reclaiming = Burst(*table);
  std::filesystem::remove_all(t);

  const double budget_ns = 1e6;  // 1000 allocations per second
  std::printf("%-40s %9.0f ns per allocation (%.5f of the budget)\n", "empty table", empty, empty / budget_ns);
  std::printf("%-40s %9.0f ns per allocation (%.5f of the budget)\n", "30000 entries of a living process", crowded,
              crowded / budget_ns);
  std::printf("%-40s %9.0f ns per allocation (%.5f of the budget)\n", "30000 entries of a killed process", reclaiming,
              reclaiming / budget_ns);
  return 0;
}
