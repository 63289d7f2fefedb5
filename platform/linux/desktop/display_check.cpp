#include "display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace platform::linux_desktop {

Result<xcb_connection_t*> ConnectXDisplay() {
  const char* display = std::getenv("DISPLAY");
  const std::string name = display != nullptr ? display : "";
  int screen = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen);
  const int error = xcb_connection_has_error(connection);
  if (error == 0) return connection;
  xcb_disconnect(connection);
  // A server that answers but lacks the screen DISPLAY names (":0.7") makes
  // the toolkit abort just the same; say which it is.
  if (error == XCB_CONN_CLOSED_INVALID_SCREEN) {
    return Error{"the X server of DISPLAY=" + name + " has no screen " + std::to_string(screen) +
                 " (is DISPLAY the one the desktop session set?)"};
  }
  return Error{"no X server answers on DISPLAY=" + name +
               " (is the desktop session still running, and is DISPLAY the one it set?)"};
}

std::string WaylandDisplayProblem() {
  const char* display = std::getenv("WAYLAND_DISPLAY");
  const std::string name = display != nullptr ? display : "";
  std::string path = name;
  if (path.empty() || path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || *runtime == '\0') {
      return "WAYLAND_DISPLAY=" + name + " names no compositor Quillet can reach: XDG_RUNTIME_DIR is not set";
    }
    path = std::string(runtime) + "/" + (path.empty() ? "wayland-0" : path);
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  bool reached = false;
  if (path.size() < sizeof address.sun_path) {
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    reached = fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (fd >= 0) ::close(fd);
  }
  if (reached) return {};
  return "no Wayland compositor answers on WAYLAND_DISPLAY=" + name + " (" + path +
         "; is the desktop session still running, and is WAYLAND_DISPLAY the one it set?)";
}

}  // namespace platform::linux_desktop
