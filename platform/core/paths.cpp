#include "platform/paths.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/folders.h"

namespace platform::paths {
namespace {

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

// Built in place: every settings read joins its file's name to the folder.
std::string Join(std::string_view folder, std::string_view name) {
  if (folder.empty()) return std::string(name);
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder);
  if (folder.back() != '/') path.push_back('/');
  path.append(name);
  return path;
}

std::string Absolute(std::string_view windows_path, std::string_view base_folder) {
  // "~/" (or "~\") at the start stands for the home folder, as in a shell.
  if (windows_path.size() >= 2 && windows_path[0] == '~' && (windows_path[1] == '/' || windows_path[1] == '\\')) {
    return Join(HomeFolder(), ToLinux(windows_path.substr(2)));
  }
  std::string linux_path = ToLinux(windows_path);
  if (!linux_path.empty() && linux_path.front() == '/') return linux_path;
  if (base_folder.empty()) return linux_path;
  return Join(base_folder, linux_path);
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
    auto next = FindEntryNoCase(current, part);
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
    if (found) next = FindEntryNoCase(current, part);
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
  // The engine tells a program module by an upper-case "EXE", so an
  // extension in any other case is written over, not kept.
  bool has_exe = name.size() >= 4 && EqualsNoCase(name.substr(name.size() - 4), ".exe");
  if (has_exe) result.resize(result.size() - 4);
  result += ".EXE";
  return result;
}

std::string ProgramModulePath(std::string_view linux_program_path) {
  std::size_t slash = linux_program_path.find_last_of('/');
  std::string folder =
      slash == std::string_view::npos ? std::string() : std::string(linux_program_path.substr(0, slash + 1));
  return ToWindows(folder) + ProgramFileName(linux_program_path);
}

}  // namespace platform::paths
