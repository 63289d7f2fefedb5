#include "display_check.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace platform::linux_desktop {

std::string XDisplayProblem() {
  const char* display = std::getenv("DISPLAY");
  const std::string name = display != nullptr ? display : "";
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const int error = xcb_connection_has_error(connection);
  xcb_disconnect(connection);
  if (error == 0) return {};
  return "no X server answers on DISPLAY=" + name +
         " (is the desktop session still running, and is DISPLAY the one it set?)";
}

}  // namespace platform::linux_desktop
