#include "handle_table.h"

#include <errno.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>

#include "runtime_dir.h"

namespace platform::linux_desktop {
namespace {

constexpr std::size_t kBytes = HandleTable::kEntries * sizeof(std::int32_t);
// Handles run from 1 to kEntries - 1.
constexpr std::uint32_t kHandles = HandleTable::kEntries - 1;

static_assert(std::atomic_ref<std::int32_t>::is_always_lock_free, "the shared table needs lock-free 32-bit atomics");

std::atomic_ref<std::int32_t> Entry(std::int32_t* entries, std::size_t index) {
  return std::atomic_ref<std::int32_t>(entries[index]);
}

bool IsDead(pid_t pid) { return kill(pid, 0) == -1 && errno == ESRCH; }

}  // namespace

HandleTable::HandleTable(std::int32_t* entries, bool mapped, std::string dir)
    : entries_(entries), mapped_(mapped), dir_(std::move(dir)) {}

HandleTable::~HandleTable() {
  if (mapped_) {
    munmap(entries_, kBytes);
  } else {
    delete[] entries_;
  }
}

Result<std::unique_ptr<HandleTable>> HandleTable::OpenShared(const std::string& dir) {
  Result<int> opened = OpenRuntimeFile(dir, "handles", IfMissing::kCreate);
  if (!opened) return Error{opened.error()};
  const int fd = *opened;
  struct stat st {};
  // Growing a fresh file fills it with zeros, that is with free entries. Two
  // processes doing this at once both set the same size, which is harmless.
  if (fstat(fd, &st) != 0 || (static_cast<std::size_t>(st.st_size) < kBytes && ftruncate(fd, kBytes) != 0)) {
    close(fd);
    return Error{"cannot size the handle table in " + dir};
  }
  void* map = mmap(nullptr, kBytes, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  close(fd);
  if (map == MAP_FAILED) {
    return Error{"cannot map the handle table in " + dir};
  }
  return std::unique_ptr<HandleTable>(new HandleTable(static_cast<std::int32_t*>(map), true, dir));
}

std::unique_ptr<HandleTable> HandleTable::OpenLocal() {
  return std::unique_ptr<HandleTable>(new HandleTable(new std::int32_t[kEntries](), false, {}));
}

win::HWND HandleTable::Allocate() {
  const std::int32_t me = getpid();
  auto cursor = std::atomic_ref<std::int32_t>(entries_[0]);
  // Starting after the last handle given out, by any process, keeps a freed
  // handle from being handed out again at once, so a late message for a
  // closed window does not reach its successor.
  const std::uint32_t start = static_cast<std::uint32_t>(cursor.fetch_add(1, std::memory_order_relaxed));
  for (std::uint32_t i = 0; i < kHandles; ++i) {
    const std::uint32_t index = (start + i) % kHandles + 1;
    auto entry = Entry(entries_, index);
    std::int32_t owner = entry.load(std::memory_order_relaxed);
    if (owner == me) continue;
    if (owner != 0 && !IsDead(owner)) continue;
    if (entry.compare_exchange_strong(owner, me, std::memory_order_acq_rel)) {
      // The next search starts just after this entry.
      cursor.store(static_cast<std::int32_t>(index), std::memory_order_relaxed);
      return static_cast<win::HWND>(index);
    }
  }
  return 0;
}

void HandleTable::Release(win::HWND hwnd) {
  if (hwnd == 0) return;
  std::int32_t me = getpid();
  Entry(entries_, hwnd).compare_exchange_strong(me, 0, std::memory_order_acq_rel);
}

pid_t HandleTable::Owner(win::HWND hwnd) const {
  if (hwnd == 0) return 0;
  const std::int32_t owner = Entry(entries_, hwnd).load(std::memory_order_acquire);
  if (owner == 0 || IsDead(owner)) return 0;
  return owner;
}

namespace {

struct ProcessTable {
  std::unique_ptr<HandleTable> table;
  std::string problem;
};

ProcessTable& TheProcessTable() {
  static ProcessTable process = [] {
    ProcessTable p;
    if (Result<std::string> dir = RuntimeDir(); !dir) {
      p.problem = dir.error();
    } else if (Result<std::unique_ptr<HandleTable>> shared = HandleTable::OpenShared(*dir); !shared) {
      p.problem = shared.error();
    } else {
      p.table = std::move(*shared);
    }
    if (!p.table) {
      // Without a usable runtime folder the handles are unique in this
      // process only. Quillet still runs; other copies just cannot reach it.
      p.table = HandleTable::OpenLocal();
    } else {
      p.problem.clear();
    }
    return p;
  }();
  return process;
}

}  // namespace

HandleTable& Handles() { return *TheProcessTable().table; }
const std::string& HandlesProblem() { return TheProcessTable().problem; }

win::HWND AllocateHandle() { return Handles().Allocate(); }
void ReleaseHandle(win::HWND hwnd) { Handles().Release(hwnd); }
pid_t HandleOwner(win::HWND hwnd) { return Handles().Owner(hwnd); }

}  // namespace platform::linux_desktop
