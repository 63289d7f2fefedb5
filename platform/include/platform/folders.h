// Folders as every part below the desktop uses them: making one with its
// parents, and finding an entry of one without regard to letter case.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

#include "platform/result.h"

namespace platform {

// Makes FOLDER and each missing folder above it with MODE, like mkdir -p.
// A folder that is there already is fine; anything else in its place, or a
// folder that cannot be made, gives "cannot create FOLDER: reason". A folder
// made inside another user's folder (by root) is given to that user.
Result<> MakeFolders(const std::string& folder, mode_t mode);

// The entry of FOLDER (a Linux path; empty for the working folder) named
// NAME without regard to case, for letters beyond A to Z as well ("Ölfeld"
// and "ÖLFELD"; bytes that are not UTF-8 must match exactly): one named
// exactly so first, otherwise the
// first match in byte order, so that the choice does not depend on the order
// the file system lists its entries. "." and ".." name themselves. Nothing
// when no entry matches.
std::optional<std::string> FindEntryNoCase(const std::string& folder, const std::string& name);

}  // namespace platform
