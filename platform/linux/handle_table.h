// Window handles that are unique across all of this user's processes.
//
// Quillet's own windows and the foreign windows it watches are named by 16-bit
// handles, and a handle posted from one process must name the same window in
// another. The table is a file in the runtime folder, mapped shared by every
// process: entry N holds the process id that owns handle N, 0 when free.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/win16.h"

namespace platform::linux_desktop {

class HandleTable {
 public:
  // Entry 0 is never a handle (0 means "no window"); it holds the shared
  // cursor from which the next search for a free entry starts.
  static constexpr std::size_t kEntries = 65536;

  // Maps the table file "handles" of the runtime folder DIR, creating it when
  // missing; an Error when the file cannot be used.
  static Result<std::unique_ptr<HandleTable>> OpenShared(const std::string& dir);
  // A table that only this process sees.
  static std::unique_ptr<HandleTable> OpenLocal();

  ~HandleTable();
  HandleTable(const HandleTable&) = delete;
  HandleTable& operator=(const HandleTable&) = delete;

  // A free handle now owned by this process, or 0 when all are taken. Entries
  // whose owner has died (also by SIGKILL) count as free.
  win::HWND Allocate();
  // Frees HWND when this process owns it; a handle of another process stays.
  void Release(win::HWND hwnd);
  // The living process that owns HWND, or 0.
  pid_t Owner(win::HWND hwnd) const;

  bool shared() const { return !dir_.empty(); }
  // The runtime folder the table lives in; empty for a local table.
  const std::string& dir() const { return dir_; }

 private:
  HandleTable(std::int32_t* entries, bool mapped, std::string dir);

  std::int32_t* entries_;
  bool mapped_;
  std::string dir_;
};

// The process's table: the runtime folder's when it can be used, else a local
// one (see handle_table.cpp). Opened at first use.
HandleTable& Handles();
// Why Handles() is a local table; empty when it is the shared one.
const std::string& HandlesProblem();

win::HWND AllocateHandle();
void ReleaseHandle(win::HWND hwnd);
pid_t HandleOwner(win::HWND hwnd);

}  // namespace platform::linux_desktop
