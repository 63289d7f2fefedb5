// Loading a library by its Windows file name, and finding its entry points by
// name without regard to letter case.
//
// A name "X.dll" (any case) stands for "libx.so": it is looked for first in
// the folder of the running program, where the build and the installation put
// Quillet's own libraries, then along the normal search path of the dynamic
// loader.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform::linux_desktop {

// The folder of the running program (/proc/self/exe), empty if unknown.
std::string ProgramFolder();

// The Linux file name that stands for FILE_NAME: "QLLINK.DLL" → "libqllink.so".
// Names not ending in ".dll" are kept as they are.
std::string SharedObjectName(const std::string& file_name);

// dlopen of FILE_NAME as described above. FILE_NAME must be a bare file name.
// The library's handle, or an Error when it cannot be loaded.
Result<void*> LoadLibrary16(const std::string& file_name);

// The entry point NAME of LIBRARY: tried as given, in upper case and in lower
// case. nullptr when none is found.
void* GetProcAddress16(void* library, const std::string& name);

}  // namespace platform::linux_desktop
