#include "platform/paths.h"

#include <dirent.h>
#include <locale.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <wctype.h>

#include <cstdlib>

#include <algorithm>
#include <vector>

namespace platform::paths {
namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool HasDrive(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

std::vector<std::string> Components(std::string_view linux_path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (start <= linux_path.size()) {
    std::size_t slash = linux_path.find('/', start);
    if (slash == std::string_view::npos) slash = linux_path.size();
    if (slash > start) parts.emplace_back(linux_path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

// The next code point of TEXT from AT, moving AT past it; nothing when the
// bytes there are not UTF-8.
std::optional<char32_t> NextCodePoint(std::string_view text, std::size_t& at) {
  const auto lead = static_cast<unsigned char>(text[at]);
  int length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
  if (length == 0 || at + static_cast<std::size_t>(length) > text.size()) return std::nullopt;
  char32_t code = length == 1 ? lead : lead & (0x7F >> length);
  for (int i = 1; i < length; ++i) {
    const auto next = static_cast<unsigned char>(text[at + static_cast<std::size_t>(i)]);
    if ((next >> 6) != 0x2) return std::nullopt;
    code = (code << 6) | (next & 0x3F);
  }
  at += static_cast<std::size_t>(length);
  return code;
}

// Lowering by the C library's Unicode tables, which the C.UTF-8 locale
// carries whatever locale the user runs in.
char32_t LowerLetter(char32_t code) {
  static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(nullptr));
  if (code < 0x80 || utf8 == static_cast<locale_t>(nullptr)) {
    return (code >= 'A' && code <= 'Z') ? code - 'A' + 'a' : code;
  }
  return static_cast<char32_t>(::towlower_l(static_cast<wint_t>(code), utf8));
}

// Whether two file names are the same without regard to case, for letters
// beyond A to Z as well ("Ölfeld" and "ÖLFELD"). Bytes that are not UTF-8 must
// match exactly.
bool SameNameNoCase(std::string_view a, std::string_view b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    std::size_t before_i = i, before_j = j;
    auto x = NextCodePoint(a, i);
    auto y = NextCodePoint(b, j);
    if (!x || !y) {
      if (a[before_i] != b[before_j]) return false;
      i = before_i + 1;
      j = before_j + 1;
      continue;
    }
    if (LowerLetter(*x) != LowerLetter(*y)) return false;
  }
  return i == a.size() && j == b.size();
}

// The user's home folder: $HOME, else the password database's entry.
std::string HomeFolder() {
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr) return entry->pw_dir;
  return "/";
}

bool EntryExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// The entry of FOLDER named NAME, an exact match first, then the first match
// without regard to case in byte order, so the choice does not depend on the
// order the file system lists its entries.
std::optional<std::string> FindEntry(const std::string& folder, const std::string& name) {
  if (name == "." || name == "..") return Join(folder, name);
  std::string exact = Join(folder, name);
  if (EntryExists(exact)) return exact;
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::nullopt;
  std::optional<std::string> best;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view candidate = entry->d_name;
    if (SameNameNoCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  ::closedir(dir);
  if (!best) return std::nullopt;
  return Join(folder, *best);
}

std::string Absolute(std::string_view windows_path, std::string_view base_folder) {
  // "~/" (or "~\") at the start stands for the home folder, as in a shell.
  if (windows_path.size() >= 2 && windows_path[0] == '~' && (windows_path[1] == '/' || windows_path[1] == '\\')) {
    return Join(HomeFolder(), ToLinux(windows_path.substr(2)));
  }
  std::string linux_path = ToLinux(windows_path);
  if (!linux_path.empty() && linux_path.front() == '/') return linux_path;
  if (base_folder.empty()) return linux_path;
  return Join(std::string(base_folder), linux_path);
}

}  // namespace

std::string ToLinuxAbsolute(std::string_view windows_path, std::string_view base_folder) {
  return Absolute(windows_path, base_folder);
}

std::string ToLinux(std::string_view windows_path) {
  if (HasDrive(windows_path)) {
    windows_path.remove_prefix(2);
    // "C:" alone, or "C:name", stands for the root as well.
    std::string rest(windows_path);
    std::replace(rest.begin(), rest.end(), '\\', '/');
    if (rest.empty() || rest.front() != '/') rest.insert(rest.begin(), '/');
    return rest;
  }
  std::string path(windows_path);
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::string ToWindows(std::string_view linux_path) {
  std::string path(linux_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

std::optional<std::string> Resolve(std::string_view windows_path, std::string_view base_folder) {
  if (windows_path.empty()) return std::nullopt;
  std::string absolute = Absolute(windows_path, base_folder);
  // Most names are spelled as on disk: one look settles them.
  if (EntryExists(absolute)) return absolute;
  bool rooted = !absolute.empty() && absolute.front() == '/';
  std::string current = rooted ? "/" : "";
  for (const std::string& part : Components(absolute)) {
    auto next = FindEntry(current, part);
    if (!next) return std::nullopt;
    current = *next;
  }
  if (current.empty()) current = ".";
  return current;
}

std::string ResolveForWrite(std::string_view windows_path, std::string_view base_folder) {
  std::string absolute = Absolute(windows_path, base_folder);
  if (EntryExists(absolute)) return absolute;
  bool rooted = !absolute.empty() && absolute.front() == '/';
  std::vector<std::string> parts = Components(absolute);
  std::string current = rooted ? "/" : "";
  bool found = true;
  for (const std::string& part : parts) {
    std::optional<std::string> next;
    if (found) next = FindEntry(current, part);
    if (next) {
      current = *next;
    } else {
      // Past the first missing component nothing can match; keep the rest as given.
      found = false;
      current = Join(current, part);
    }
  }
  return current;
}

std::string ProgramFileName(std::string_view linux_program_path) {
  std::size_t slash = linux_program_path.find_last_of('/');
  std::string_view name = slash == std::string_view::npos ? linux_program_path : linux_program_path.substr(slash + 1);
  std::string result(name);
  bool has_exe = name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".exe");
  if (!has_exe) result += ".EXE";
  return result;
}

std::string ProgramModulePath(std::string_view linux_program_path) {
  std::size_t slash = linux_program_path.find_last_of('/');
  std::string folder = slash == std::string_view::npos ? std::string() : std::string(linux_program_path.substr(0, slash + 1));
  return ToWindows(folder) + ProgramFileName(linux_program_path);
}

std::string ToLower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = LowerAscii(c);
  return lower;
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

bool LessNoCase(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  for (std::size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(LowerAscii(a[i]));
    unsigned char y = static_cast<unsigned char>(LowerAscii(b[i]));
    if (x != y) return x < y;
  }
  if (a.size() != b.size()) return a.size() < b.size();
  return a < b;
}

}  // namespace platform::paths
