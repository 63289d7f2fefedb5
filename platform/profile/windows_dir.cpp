/*
 * Works out the folder that stands for the Windows directory from the environment at each call,
 * with nothing kept, and finds files in it whatever the case of their names.
 */
#include "platform/windows_dir.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>

#include "platform/folders.h"

namespace platform::profile {
namespace {

// An unset variable and an empty one both come back as "", so callers test only for empty.
std::string Env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string HomeDirectory() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir) return entry->pw_dir;
  return "/";
}

// The size test keeps the root: "/a//" becomes "/a", but "/" stays.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

}  // namespace

std::string WindowsDirectoryPath() {
  std::string home = Env("QUILLET_HOME");
  if (!home.empty()) return WithoutTrailingSlash(home);
  // A relative XDG_CONFIG_HOME is to be ignored, as the base-directory rules say.
  std::string config = Env("XDG_CONFIG_HOME");
  if (!config.empty() && config.front() == '/') return WithoutTrailingSlash(config) + "/quillet";
  return WithoutTrailingSlash(HomeDirectory()) + "/.config/quillet";
}

Result<> EnsureWindowsDirectory() { return MakeFolders(WindowsDirectoryPath(), 0700); }

std::string PathInWindowsDirectory(const std::string& name) {
  std::string dir = WindowsDirectoryPath();
  std::optional<std::string> found = FindEntryNoCase(dir, name);
  if (found) return *found;
  // No entry matched, so the name is used as given; the root case avoids "//name".
  return dir == "/" ? "/" + name : dir + "/" + name;
}

}  // namespace platform::profile
