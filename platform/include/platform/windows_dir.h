// The folder that plays the part of the Windows directory: where bare
// initialization-file names such as "quillet.ini" and "win.ini" live.
#pragma once

#include <string>

#include "platform/result.h"

namespace platform::profile {

// $QUILLET_HOME when set, otherwise $XDG_CONFIG_HOME/quillet, otherwise
// $HOME/.config/quillet. No trailing "/".
std::string WindowsDirectoryPath();

// Creates the Windows directory and any missing parents (mode 0700) if it
// does not exist yet. Called before the first write of a bare name.
Result<> EnsureWindowsDirectory();

// The Linux path of the bare file name NAME in the Windows directory. File
// names there are matched without regard to case, as the program passes both
// "Win.ini" and "win.ini": an existing file whose name differs only in case is
// used (platform/folders.h, the lookup the program's own paths use too);
// otherwise NAME as given.
std::string PathInWindowsDirectory(const std::string& name);

}  // namespace platform::profile
