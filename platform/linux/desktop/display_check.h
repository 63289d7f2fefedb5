// Whether the X server that DISPLAY names answers, asked before the toolkit
// starts: Qt aborts the process when it cannot connect, which says nothing
// useful and ends with a core dump's status.
#pragma once

#include <string>

namespace platform::linux_desktop {

// Empty when a connection to the X server of DISPLAY could be made; else one
// line for the user saying which display did not answer.
std::string XDisplayProblem();

}  // namespace platform::linux_desktop
