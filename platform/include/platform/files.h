// The file services of the forms run-time: the hidden file list's folder
// listing, the existence test and reading a text file line by line. Paths are
// in Windows form and resolved as paths.h says.
#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/result.h"

namespace platform::files {

// Regular files of FOLDER whose names match PATTERN ("*" and "?" wildcards)
// without regard to case, in name order without regard to case. Hidden files
// (names starting with ".") are left out. Empty when the folder is missing or
// cannot be listed. A folder read earlier and unchanged since is not read
// again (folder_listing.h).
std::vector<std::string> ListFiles(std::string_view windows_folder, std::string_view pattern);

bool Exists(std::string_view windows_path);

// Reads a text file line by line. A line ends at LF, CR LF or CR; the ending
// is not part of the line. Bytes are passed on as they are.
class LineReader {
 public:
  static Result<std::unique_ptr<LineReader>> Open(std::string_view windows_path);
  ~LineReader();
  bool Next(std::string& line);

 private:
  explicit LineReader(std::FILE* file) : file_(file) {}
  std::FILE* file_;
};

// Calls ON_LINE with each line of a text file, the lines ended as LineReader
// ends them, reading the file in large blocks instead of a byte at a time.
// The Error LineReader::Open gives when the file cannot be opened.
Result<> ForEachLine(std::string_view windows_path, const std::function<void(std::string_view line)>& on_line);

bool WildcardMatchNoCase(std::string_view pattern, std::string_view name);

}  // namespace platform::files
