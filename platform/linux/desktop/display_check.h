// Whether the X server that DISPLAY names (or the Wayland compositor that
// WAYLAND_DISPLAY names) answers, asked before the toolkit
// starts: Qt aborts the process when it cannot connect, which says nothing
// useful and ends with a core dump's status.
#pragma once

#include <string>

#include "platform/result.h"

struct xcb_connection_t;

namespace platform::linux_desktop {

// A connection to the X server of DISPLAY, made when the server answers and
// has the screen DISPLAY names; else one line for the user saying which
// display did not answer or which screen is missing. The connection is the
// caller's: the program hands it on to its message watch, so that checking
// the display costs no connection of its own.
Result<xcb_connection_t*> ConnectXDisplay();

// The same for the Wayland compositor of WAYLAND_DISPLAY (a socket name in
// XDG_RUNTIME_DIR, or an absolute path): empty when its socket takes a
// connection.
std::string WaylandDisplayProblem();

}  // namespace platform::linux_desktop
