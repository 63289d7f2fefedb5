// A read of an initialization file that streams it block by block, so a read
// needs no more memory than the longest line and stops as soon as it has its
// answer. Outside the sections a reader asks for, only header lines are looked
// at, which keeps a lookup in a large file close to the cost of reading it.
#pragma once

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
  // A handler that cares for the headers of one section name only says so
  // here; while skipping to a header the scan then looks for that name
  // instead of stopping at every header. Headers of other names may still be
  // reported (a handler must check the name either way).
  virtual bool OnlySection(std::string_view* name) const { return false; }
};

// Scans PATH. A missing file is no error (the handler sees nothing); a file
// that cannot be read gives an Error with a one-line message.
Result<> ScanFile(const std::string& path, ScanHandler& handler);

}  // namespace platform::profile::detail
