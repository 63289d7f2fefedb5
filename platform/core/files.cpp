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

namespace {

Result<std::FILE*> OpenText(std::string_view windows_path) {
  auto path = paths::Resolve(windows_path, BaseFolder());
  if (!path) return Error{"cannot open " + std::string(windows_path) + ": No such file or directory"};
  std::FILE* file = std::fopen(path->c_str(), "rbe");
  if (!file) return Error{"cannot open " + *path + ": " + std::strerror(errno)};
  return file;
}

// Hands the complete lines at the start of TEXT to ON_LINE and returns how
// many bytes they took. A CR at the very end waits for more text, as it may be
// the first half of a CR LF; AT_END hands over the last line even without
// its end.
std::size_t SplitLines(std::string_view text, bool at_end, const std::function<void(std::string_view)>& on_line) {
  std::size_t pos = 0;
  // The next LF is found once and serves every line up to it, so a file
  // with one kind of line end is not searched again for the other.
  std::size_t lf = std::string_view::npos;
  bool lf_known = false;
  while (pos < text.size()) {
    if (!lf_known || (lf != std::string_view::npos && lf < pos)) {
      lf = text.find('\n', pos);
      lf_known = true;
    }
    std::size_t limit = lf == std::string_view::npos ? text.size() : lf;
    const void* cr = std::memchr(text.data() + pos, '\r', limit - pos);
    std::size_t end = cr ? static_cast<std::size_t>(static_cast<const char*>(cr) - text.data()) : limit;
    if (end == text.size()) {
      if (!at_end) break;
      on_line(text.substr(pos));
      return text.size();
    }
    std::size_t next = end + 1;
    if (text[end] == '\r') {
      if (next == text.size() && !at_end) break;
      if (next < text.size() && text[next] == '\n') ++next;
    }
    on_line(text.substr(pos, end - pos));
    pos = next;
  }
  return pos;
}

}  // namespace

Result<std::unique_ptr<LineReader>> LineReader::Open(std::string_view windows_path) {
  Result<std::FILE*> file = OpenText(windows_path);
  if (!file) return Error{file.error()};
  return std::unique_ptr<LineReader>(new LineReader(*file));
}

Result<> ForEachLine(std::string_view windows_path, const std::function<void(std::string_view line)>& on_line) {
  Result<std::FILE*> opened = OpenText(windows_path);
  if (!opened) return Error{opened.error()};
  std::FILE* file = *opened;
  constexpr std::size_t kBlock = 1 << 16;
  std::string buffer;
  std::size_t have = 0;
  for (;;) {
    if (buffer.size() < have + kBlock) buffer.resize(have + kBlock);
    std::size_t n = std::fread(buffer.data() + have, 1, kBlock, file);
    have += n;
    bool at_end = n == 0;
    std::size_t used = SplitLines(std::string_view(buffer.data(), have), at_end, on_line);
    if (at_end) break;
    buffer.erase(0, used);
    have -= used;
  }
  std::fclose(file);
  return {};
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
