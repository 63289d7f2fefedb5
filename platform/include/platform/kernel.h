// Windows KERNEL: the initialization files, the Windows directory, module
// names and free memory.
#pragma once

#include <cstdint>
#include <string>

#include "platform/result.h"
#include "platform/win16.h"

namespace win {

// FILE is a Windows-form name: a bare name means the Windows directory.
int GetPrivateProfileString(const char* section, const char* key, const char* default_value, char* buffer, int size,
                            const char* file);
BOOL WritePrivateProfileString(const char* section, const char* key, const char* value, const char* file);
UINT GetWindowsDirectory(char* buffer, UINT size);
int GetModuleFileName(HMODULE module, char* buffer, int size);
// Free memory in bytes. 64 bits wide: a 32-bit count would wrap on any machine
// with more than 4 GB free.
std::uint64_t GetFreeSpace(UINT flags);

}  // namespace win

namespace platform {

// The longest path the system allows, its terminating zero included (PATH_MAX
// on Linux). The logic reads sound values, module paths and captions through
// buffers of this size, so that nothing a user can name comes back cut.
inline constexpr int kLongestPath = 4096;

// GetPrivateProfileString that also says why a file could not be read, for
// the one caller that reports it: the number of characters placed, or the
// file's Error (the buffer then holds the default).
Result<int> GetPrivateProfileStringChecked(const char* section, const char* key, const char* default_value,
                                           char* buffer, int size, const char* file);

// WritePrivateProfileString that also says why a write failed, for the
// dialog, which reports it.
Result<> WritePrivateProfileStringChecked(const char* section, const char* key, const char* value, const char* file);

// The Linux path of a profile file name as the Windows calls take it.
std::string ProfileFilePath(const char* file);

}  // namespace platform
