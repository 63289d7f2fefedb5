// Whether the X server that DISPLAY names (or the Wayland compositor that
// WAYLAND_DISPLAY names) answers, asked before the toolkit
// starts: Qt aborts the process when it cannot connect, which says nothing
// useful and ends with a core dump's status.
#pragma once

#include <string>

namespace platform::linux_desktop {

// Empty when a connection to the X server of DISPLAY could be made and the
// server has the screen DISPLAY names; else one line for the user saying
// which display did not answer or which screen is missing.
std::string XDisplayProblem();

// The same for the Wayland compositor of WAYLAND_DISPLAY (a socket name in
// XDG_RUNTIME_DIR, or an absolute path): empty when its socket takes a
// connection.
std::string WaylandDisplayProblem();

}  // namespace platform::linux_desktop
