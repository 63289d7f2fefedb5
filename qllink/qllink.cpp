// The instance link library: two 16-bit values shared by every copy of Quillet
// that this user runs, the window the first copy registered and the result of
// the last wake-up post.
//
// Shared libraries do not share data between processes here, so the values
// live in "qllink.shm" in the runtime folder, mapped by each user of the
// library. They must start at zero when the first user loads the library and
// be gone after the last user ends, also when users are killed. Two flocks
// give that: every user holds a shared lock on "qllink.users.lock" for its
// whole life (the kernel drops it at any end), and a newcomer that can take
// that lock exclusively knows nobody else uses the values and zeroes them.
// "qllink.init.lock" makes this check-and-join one step among newcomers.
#include <errno.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <mutex>

#include "handle_table.h"
#include "platform/win16.h"
#include "postbox.h"
#include "runtime_dir.h"

namespace {

using platform::IfMissing;
using platform::OpenRuntimeFile;

struct Values {
  std::uint16_t first_window;
  std::int16_t last_post_result;
};

static_assert(std::atomic_ref<std::uint16_t>::is_always_lock_free);
static_assert(std::atomic_ref<std::int16_t>::is_always_lock_free);

// What PostMessage returns for a message it queued.
constexpr std::int16_t kPostOk = 1;

int FlockRetry(int fd, int op) {
  int rc;
  do {
    rc = flock(fd, op);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

// Never shrinks the file: other users may have it mapped.
bool GrowTo(int fd, off_t size) {
  struct stat st {};
  if (fstat(fd, &st) != 0) return false;
  return st.st_size >= size || ftruncate(fd, size) == 0;
}

// A file of the runtime folder DIR, or -1: the library's callers have no way
// to be told why.
int OpenShared(const std::string& dir, const char* name) {
  platform::Result<int> fd = OpenRuntimeFile(dir, name, IfMissing::kCreate);
  return fd ? *fd : -1;
}

// Maps the shared values and joins their users; nullptr when the runtime
// folder cannot be used.
Values* JoinSharedValues() {
  auto dir = platform::RuntimeDir();
  if (!dir) return nullptr;
  const int init = OpenShared(*dir, "qllink.init.lock");
  if (init < 0) return nullptr;
  Values* values = nullptr;
  int users = -1;
  int shm = -1;
  if (FlockRetry(init, LOCK_EX) == 0 && (users = OpenShared(*dir, "qllink.users.lock")) >= 0 &&
      (shm = OpenShared(*dir, "qllink.shm")) >= 0 && GrowTo(shm, sizeof(Values))) {
    void* map = mmap(nullptr, sizeof(Values), PROT_READ | PROT_WRITE, MAP_SHARED, shm, 0);
    if (map != MAP_FAILED) {
      values = static_cast<Values*>(map);
      const bool alone = FlockRetry(users, LOCK_EX | LOCK_NB) == 0;
      if (alone) {
        // Nobody uses the library: whatever the file holds is left over.
        std::atomic_ref<std::uint16_t>(values->first_window).store(0);
        std::atomic_ref<std::int16_t>(values->last_post_result).store(0);
      }
      // Turning the exclusive lock into a shared one is not atomic, but no
      // newcomer can look in between: they all wait for the init lock.
      if (FlockRetry(users, LOCK_SH) != 0) {
        munmap(map, sizeof(Values));
        values = nullptr;
      }
    }
  }
  if (shm >= 0) close(shm);
  // The users lock stays held through this descriptor until the process
  // ends; it is close-on-exec, so programs started later do not inherit it.
  if (!values && users >= 0) close(users);
  FlockRetry(init, LOCK_UN);
  close(init);
  return values;
}

// The library's values, joined on the first call rather than at load, as the
// library counts as loaded from its first use.
Values* TheValues() {
  static std::once_flag once;
  static Values* values = nullptr;
  std::call_once(once, [] {
    values = JoinSharedValues();
    if (!values) {
      // Without a usable runtime folder no other copy can be found either;
      // the values then serve this process alone.
      static Values local{};
      values = &local;
    }
  });
  return values;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) std::int16_t INITQL(std::int16_t handle) {
  Values* v = TheValues();
  const auto wanted = static_cast<std::uint16_t>(handle);
  std::atomic_ref<std::uint16_t> first(v->first_window);
  std::uint16_t expected = 0;
  // Registering only while nothing is registered is one step for all callers.
  first.compare_exchange_strong(expected, wanted);
  return first.load() == wanted ? 1 : 0;
}

__attribute__((visibility("default"))) std::int16_t MESSAGEBOTTLE(std::int16_t flag) {
  Values* v = TheValues();
  std::atomic_ref<std::int16_t> result(v->last_post_result);
  if (flag != 0) {
    const win::HWND target = std::atomic_ref<std::uint16_t>(v->first_window).load();
    const bool posted = platform::linux_desktop::PostToWindow(target, win::WM_MOUSEMOVE, 0, 0);
    result.store(posted ? kPostOk : 0);
  }
  return result.load();
}

__attribute__((visibility("default"))) std::int16_t WEP(std::int16_t /*exit_code*/) { return 1; }

}  // extern "C"
