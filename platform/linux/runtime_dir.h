// The per-user folder that Quillet's running copies share: the instance lock,
// the window-handle table, the postboxes and the instance link library's
// values all live here. Only this user may enter it, so every file in it is
// private to the user's own processes.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform {

// Returns "$XDG_RUNTIME_DIR/quillet" when XDG_RUNTIME_DIR is a folder of
// this user with mode 0700, else "$XDG_CACHE_HOME/quillet-runtime" (or
// "~/.cache/quillet-runtime") when that cache folder is this user's and
// writable by nobody else, creating the folder with mode 0700 when it is
// missing. Nothing is created in a folder that fails its check. A runtime
// folder that is a symbolic link, belongs to another user or has any mode
// other than 0700 is refused with an Error that says why.
Result<std::string> RuntimeDir();

// How OpenRuntimeFile treats a missing file.
enum class IfMissing { kCreate, kFail };

// Opens NAME (a plain file name, no '/') inside the runtime folder DIR for
// reading and writing, with O_NOFOLLOW and O_CLOEXEC, mode 0600 when created.
// An existing file must be a regular file owned by this user; its mode is
// brought to 0600. Returns the descriptor.
Result<int> OpenRuntimeFile(const std::string& dir, const std::string& name, IfMissing if_missing);

}  // namespace platform
