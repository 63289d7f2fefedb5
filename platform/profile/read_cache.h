// The parse of a file kept between reads. Every event reads its value from
// the file, and most events find the file as the last one left it; a parse is
// therefore kept and reused for as long as the file is provably the one it
// was made from, and a read then costs one look at the file instead of a
// scan (path_proof.h says how the file is known to be the same).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace platform::profile::detail {

// The value of KEY in the first section named SECTION of PATH (names matched
// without regard to case, both already trimmed), unquoted, placed in BUFFER
// of SIZE as CopyToBuffer places it; returns the count placed, or nullopt
// when the file, the section or the key is missing (BUFFER untouched). *FILE
// is set to what a scan of the file gives: its Error when the file cannot be
// read. The value is copied straight from the kept parse, as every event
// reads one.
std::optional<int> CachedValue(const std::string& path, std::string_view section, std::string_view key, char* buffer,
                               int size, Result<>* file);

// Whether the last read of PATH left a kept parse proven by the kernel's
// notices of change (path_proof.h) rather than by a walk of the path.
bool ProvenByNotices(const std::string& path);

}  // namespace platform::profile::detail
