#include "platform/windows_dir.h"

#include <dirent.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "ini_text.h"

namespace platform::profile {
namespace {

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

std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// A folder made in another user's folder (root making a user's settings
// folder) goes to that user, so that the user's own writes are not shut out
// of it. The change succeeds only for a privileged writer, the one case that
// needs it.
void GiveToParentsOwner(const std::string& folder) {
  size_t slash = folder.rfind('/');
  std::string parent = slash == 0 ? "/" : folder.substr(0, slash);
  struct stat info {};
  if (::stat(parent.c_str(), &info) != 0 || info.st_uid == ::geteuid()) return;
  [[maybe_unused]] int ignored = ::chown(folder.c_str(), info.st_uid, info.st_gid);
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

Result<> EnsureWindowsDirectory() {
  std::string dir = WindowsDirectoryPath();
  struct stat info {};
  if (::stat(dir.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) return {};
    return Error{"cannot create " + dir + ": " + std::strerror(ENOTDIR)};
  }
  // Each missing folder on the way is made in turn, like mkdir -p.
  for (size_t slash = dir.find('/', 1);; slash = dir.find('/', slash + 1)) {
    std::string part = slash == std::string::npos ? dir : dir.substr(0, slash);
    if (::mkdir(part.c_str(), 0700) == 0) {
      GiveToParentsOwner(part);
    } else if (errno != EEXIST) {
      return Error{"cannot create " + dir + ": " + std::strerror(errno)};
    }
    if (slash == std::string::npos) break;
  }
  return {};
}

std::string PathInWindowsDirectory(const std::string& name) {
  std::string dir = WindowsDirectoryPath();
  std::string exact = dir == "/" ? "/" + name : dir + "/" + name;
  struct stat info {};
  if (::lstat(exact.c_str(), &info) == 0) return exact;
  DIR* folder = ::opendir(dir.c_str());
  if (!folder) return exact;
  // Of several names that differ only in case, the first in byte order is
  // used, so the choice does not depend on the order the folder lists them in.
  std::string best;
  while (dirent* entry = ::readdir(folder)) {
    std::string_view candidate = entry->d_name;
    if (detail::EqualsNoCase(candidate, name) && (best.empty() || candidate < best)) best = candidate;
  }
  ::closedir(folder);
  if (best.empty()) return exact;
  return dir == "/" ? "/" + best : dir + "/" + best;
}

}  // namespace platform::profile
