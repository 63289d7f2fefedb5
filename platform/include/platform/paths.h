// How the Windows-form paths the logic sees and builds map to Linux paths, and
// how a Linux program is named as the logic expects a program module. The
// rules are written down for users in docs/paths.md.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/ascii.h"

namespace platform::paths {

// "\" and "/" both separate; a leading drive ("C:") stands for the root.
// Nothing is looked up: "C:\Sounds\tada.wav" becomes "/Sounds/tada.wav".
std::string ToLinux(std::string_view windows_path);
// "/" becomes "\"; nothing else changes.
std::string ToWindows(std::string_view linux_path);

// WINDOWS_PATH as a Linux path, one that starts with "~/" taken from the home
// folder and any other relative one from BASE_FOLDER; nothing is looked up.
std::string ToLinuxAbsolute(std::string_view windows_path, std::string_view base_folder);

// The existing Linux file or folder that WINDOWS_PATH names, each component
// found without regard to letter case, letters beyond A to Z included (an
// exact match wins). A path that starts with "~/" is taken from the home
// folder, any other relative path from BASE_FOLDER (a Linux path). Nothing
// when no such entry exists.
std::optional<std::string> Resolve(std::string_view windows_path, std::string_view base_folder = {});

// Like Resolve, for a file that may not exist yet: the folders are resolved
// without regard to case, and the last component is kept as given when no
// entry matches it.
std::string ResolveForWrite(std::string_view windows_path, std::string_view base_folder = {});

// The module path of a Linux program: its path in Windows form with ".EXE"
// appended to the file name; a name that ends in ".exe" in any case has that
// ending written as ".EXE". "/usr/bin/xterm" gives "\usr\bin\xterm.EXE",
// "/opt/w/notepad.exe" gives "\opt\w\notepad.EXE".
std::string ProgramModulePath(std::string_view linux_program_path);
// The file name part of ProgramModulePath: "xterm.EXE".
std::string ProgramFileName(std::string_view linux_program_path);

// Names compare as platform/ascii.h says (ASCII letters only); the dialog
// stores them in ASCII lower case.
using platform::EqualsNoCase;
using platform::LessNoCase;
using platform::ToLower;

}  // namespace platform::paths
