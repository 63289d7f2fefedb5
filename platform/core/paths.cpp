#include "platform/paths.h"

#include <dirent.h>
#include <sys/stat.h>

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
    if (EqualsNoCase(candidate, name) && (!best || candidate < *best)) best = std::string(candidate);
  }
  ::closedir(dir);
  if (!best) return std::nullopt;
  return Join(folder, *best);
}

std::string Absolute(std::string_view windows_path, std::string_view base_folder) {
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
