#include "platform/files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/ascii.h"
#include "platform/backend.h"
#include "platform/folder_listing.h"
#include "platform/paths.h"

namespace platform::files {
namespace {

std::string BaseFolder() { return HasBackend() ? CurrentBackend().places.windows_directory : std::string(); }

}  // namespace

bool WildcardMatchNoCase(std::string_view pattern, std::string_view name) {
  // Iterative match with one back-tracking point for the last "*".
  std::size_t p = 0, n = 0, star = std::string_view::npos, mark = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || LowerAscii(pattern[p]) == LowerAscii(name[n]))) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == '*') {
      star = p++;
      mark = n;
    } else if (star != std::string_view::npos) {
      p = star + 1;
      n = ++mark;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> ListFiles(std::string_view windows_folder, std::string_view pattern) {
  auto folder = ResolveFolder(windows_folder);
  if (!folder) return {};
  Listing names = KnownListing(*folder, pattern);
  if (!names) names = ReadListing(*folder, pattern);
  return *names;
}

bool Exists(std::string_view windows_path) {
  auto path = paths::Resolve(windows_path, BaseFolder());
  if (!path) return false;
  struct stat st;
  return ::stat(path->c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<std::unique_ptr<LineReader>> LineReader::Open(std::string_view windows_path) {
  auto path = paths::Resolve(windows_path, BaseFolder());
  if (!path) return Error{"cannot open " + std::string(windows_path) + ": No such file or directory"};
  std::FILE* file = std::fopen(path->c_str(), "rbe");
  if (!file) return Error{"cannot open " + *path + ": " + std::strerror(errno)};
  return std::unique_ptr<LineReader>(new LineReader(file));
}

LineReader::~LineReader() {
  if (file_) std::fclose(file_);
}

bool LineReader::Next(std::string& line) {
  line.clear();
  int c = getc_unlocked(file_);
  if (c == EOF) return false;
  while (c != EOF) {
    if (c == '\n') break;
    if (c == '\r') {
      int next = getc_unlocked(file_);
      if (next != '\n' && next != EOF) ungetc(next, file_);
      break;
    }
    line.push_back(static_cast<char>(c));
    c = getc_unlocked(file_);
  }
  return true;
}

}  // namespace platform::files
