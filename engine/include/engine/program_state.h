// Program-wide values: set by the start-up, read by the About box, the Help
// command and the program sounds' repeat filter.
#pragma once

#include <string>

namespace engine {

// The file name of the program whose window event was handled last; emptied
// by the timers of the main form and of the Configure Sounds dialog.
extern std::string LastProgramName;

extern std::string ProgramTitle;  // "Quillet" once started
extern std::string VersionText;   // "5.0"
extern std::string HelpFileName;  // "quillet5.hlp"

}  // namespace engine
