#include "platform/kernel.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/backend.h"
#include "platform/buffer.h"
#include "platform/folders.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/window_table.h"

namespace platform {
namespace {

bool IsBareName(std::string_view file) {
  return file.find('\\') == std::string_view::npos && file.find('/') == std::string_view::npos;
}

}  // namespace

std::string ProfileFilePath(const char* file) {
  std::string_view name = file ? file : "";
  const std::string& windows_directory = CurrentBackend().places.windows_directory;
  // A bare name means the Windows directory; a relative path is taken from it too.
  return paths::ResolveForWrite(name, windows_directory);
}

namespace {

// FILE as named, from FOLDER. Every event reads the same file, so the last
// answer is kept; a name from the home folder ("~/") is worked out afresh,
// as the home folder may change between reads.
const std::string& NamedPath(std::string_view file, const std::string& folder) {
  thread_local std::string last_file, last_folder, last_path;
  if (!file.empty() && file.front() == '~') {
    thread_local std::string fresh;
    fresh = paths::ToLinuxAbsolute(file, folder);
    return fresh;
  }
  if (file != last_file || folder != last_folder || last_path.empty()) {
    last_path = paths::ToLinuxAbsolute(file, folder);
    last_file = file;
    last_folder = folder;
  }
  return last_path;
}

profile::Reading ReadProfile(const char* section, const char* key, const char* default_value, char* buffer, int size,
                             const char* file) {
  const char* section_name = section ? section : "";
  const char* default_text = default_value ? default_value : "";
  // Most names are spelled as on disk, so the file is read as named first;
  // only a value not found there pays for the search without regard to case.
  const std::string& exact = NamedPath(file ? file : "", CurrentBackend().places.windows_directory);
  // One reading, returned from one place, is built where the caller keeps it.
  profile::Reading reading = profile::Read(exact, section_name, key, default_text, buffer, size);
  if (reading.presence != profile::Presence::Found && reading.file.ok()) {
    std::string resolved = ProfileFilePath(file);
    if (resolved != exact) reading = profile::Read(resolved, section_name, key, default_text, buffer, size);
  }
  return reading;
}

}  // namespace

Result<int> GetPrivateProfileStringChecked(const char* section, const char* key, const char* default_value,
                                           char* buffer, int size, const char* file) {
  profile::Reading reading = ReadProfile(section, key, default_value, buffer, size, file);
  if (!reading.file.ok()) return Error{reading.file.error()};
  return reading.count;
}

Result<> WritePrivateProfileStringChecked(const char* section, const char* key, const char* value, const char* file) {
  std::string_view name = file ? file : "";
  // The Windows directory is made on the first write, readable by the user alone.
  const std::string& folder = CurrentBackend().places.windows_directory;
  if (IsBareName(name) && !folder.empty()) {
    if (Result<> made = MakeFolders(folder, 0700); !made) return made;
  }
  return profile::WriteString(ProfileFilePath(file), section, key, value);
}

}  // namespace platform

namespace win {

int GetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer, int size,
                            const char* file) {
  return platform::ReadProfile(section, key, default_value, buffer, size, file).count;
}

BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file) {
  if (!section) return False;
  return platform::WritePrivateProfileStringChecked(section, key, value, file).ok() ? True : False;
}

UINT GetWindowsDirectory(char* buffer, UINT size) {
  std::string folder = platform::paths::ToWindows(platform::CurrentBackend().places.windows_directory);
  return static_cast<UINT>(platform::CopyToBuffer(folder, buffer, static_cast<int>(size)));
}

int GetModuleFileName(HMODULE module, char* buffer, int size) {
  const std::string* path = platform::Modules().FindPath(module);
  if (!path) return 0;
  return platform::CopyToBuffer(*path, buffer, size);
}

std::uint64_t GetFreeSpace(UINT flags) {
  auto* system = platform::CurrentBackend().system;
  return system ? system->FreeMemoryBytes() : 0;
}

}  // namespace win
