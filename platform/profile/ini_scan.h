// A read of an initialization file that streams it block by block, so a read
// needs no more memory than the longest line and stops as soon as it has its
// answer. Outside the sections a reader asks for, only header lines are looked
// at. Single values are read through the parse read_cache.h keeps.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "ini_text.h"
#include "platform/result.h"

namespace platform::profile::detail {

// What the scan looks at next.
enum class Scan {
  HeadersOnly,  // skip to the next header line
  Lines,        // hand over every line up to the next header
  Stop,         // the reader has its answer
};

class ScanHandler {
 public:
  virtual ~ScanHandler() = default;
  virtual Scan OnHeader(std::string_view name) = 0;
  // Entry and other lines, only while the last answer was Scan::Lines.
  virtual Scan OnLine(const LineView& line) { return Scan::Lines; }
};

// What tells one version of a file from another: a write changes at least its
// change time, a replacement its device or inode.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;  // since the epoch
  std::int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The identity of the regular file at PATH now, links followed; nullopt when
// there is none or it cannot be had (a scan then tells why).
std::optional<FileIdentity> RegularFileIdentity(const std::string& path);

// The identity of the regular file open as FD (O_PATH will do); nullopt when
// it is no regular file or cannot be had.
std::optional<FileIdentity> OpenFileIdentity(int fd);

// Scans PATH. A missing file is no error (the handler sees nothing); a file
// that cannot be read gives an Error with a one-line message. IDENTITY, when
// given, is set to that of the file opened, and to nullopt when none was.
Result<> ScanFile(const std::string& path, ScanHandler& handler, std::optional<FileIdentity>* identity = nullptr);

}  // namespace platform::profile::detail
