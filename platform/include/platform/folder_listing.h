// The listings of the folders that sound values name, kept while each folder
// stays as it was, so that a folder of many files is read once and not at
// every event. Safe to use from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::files {

// Matching file names in list order (as ListFiles gives them), shared by all
// who asked while the folder did not change.
using Listing = std::shared_ptr<const std::vector<std::string>>;

// The Linux folder a Windows-form folder text names, resolved as paths.h says;
// nothing when it names none (empty text, a missing component). Call it on
// the program's thread: it looks at the back-end's Windows directory.
std::optional<std::string> ResolveFolder(std::string_view windows_folder);

// The listing of LINUX_FOLDER for PATTERN read earlier, when the folder is
// still the same folder (device and inode) with the same modification and
// change times, and those times lay far enough before the reading that a
// change in the same tick of the file system's clock cannot have been missed.
// Null when the folder has to be read (again). A path that is no folder gives
// the empty listing at once. Costs one stat.
Listing KnownListing(const std::string& linux_folder, std::string_view pattern);

// Reads LINUX_FOLDER as ListFiles does and keeps the result for
// KnownListing. Takes as long as the folder is big.
Listing ReadListing(const std::string& linux_folder, std::string_view pattern);

// How many times ReadListing has read a folder in this process.
std::uint64_t ListingsRead();

}  // namespace platform::files
