// The read-modify-write of one file that other processes may write at the
// same time, and the atomic replacement that keeps it whole through a crash.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace platform::profile::detail {

enum class Creation {
  Allowed,    // a missing file is edited as an empty one and then created
  Forbidden,  // a missing file stays missing: the edit is a no-op
};

// Given the current text (empty when the file is missing), returns the new
// text, or nullopt when nothing needs to be written.
using Editor = std::function<std::optional<std::string>(const std::string& current)>;

// Serialises against other writers with an exclusive flock on the file's
// folder, reads the file, applies EDITOR and replaces the file by writing
// ".NAME.new-XXXXXX" beside it, fsyncing it and renaming it over the old one.
// The old permission bits and owner are kept (a new file gets 0600 and the
// folder's owner). A symbolic link is followed only to a file of the owner of
// PATH's folder, and a dangling one is kept as a link. On any failure the old
// file is left as it was and the Error's message names PATH.
Result<> UpdateFile(const std::string& path, Creation creation, const Editor& editor);

}  // namespace platform::profile::detail
