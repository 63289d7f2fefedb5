/*
 * Turns a form's border and button settings into two bit masks, one for what the user may do with
 * the window and one for what its frame shows, and writes both to an X11 window property. Each
 * setting changes the two masks together, so a button is not drawn without its function. The
 * property is written only after its name has been resolved to an atom by the X server.
 */
#include "qt_window_hints.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QWidget>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace forms::qt {
namespace {

// The Motif hints property as window managers read it.
constexpr std::uint32_t kHintFunctions = 1u << 0;
constexpr std::uint32_t kHintDecorations = 1u << 1;
// Bit 0 of either mask would mean "all", turning the other bits into exceptions, so both lists
// start at bit 1.
constexpr std::uint32_t kFuncResize = 1u << 1;
constexpr std::uint32_t kFuncMove = 1u << 2;
constexpr std::uint32_t kFuncMinimize = 1u << 3;
constexpr std::uint32_t kFuncMaximize = 1u << 4;
constexpr std::uint32_t kFuncClose = 1u << 5;
constexpr std::uint32_t kDecorBorder = 1u << 1;
constexpr std::uint32_t kDecorResizeHandle = 1u << 2;
constexpr std::uint32_t kDecorTitle = 1u << 3;
constexpr std::uint32_t kDecorMenu = 1u << 4;
constexpr std::uint32_t kDecorMinimize = 1u << 5;
constexpr std::uint32_t kDecorMaximize = 1u << 6;

// Waits for the server's reply. The 0 lets the server create a missing atom, so XCB_ATOM_NONE
// means the request failed.
xcb_atom_t Atom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
  if (reply == nullptr) return XCB_ATOM_NONE;
  xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

}  // namespace

void ApplyFrameHints(QWidget& window, const FormSpec& spec) {
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;  // offscreen, Wayland
  if (spec.border == Border::None || spec.icon_form) return;   // frameless: Qt's hints already say so
  std::uint32_t functions = kFuncMove;
  std::uint32_t decorations = kDecorBorder | kDecorTitle;
  if (spec.border == Border::Sizable) {
    functions |= kFuncResize;
    decorations |= kDecorResizeHandle;
  }
  // With a fixed border and only this box, functions is 4 | 32 = 36 and decorations 2 | 8 | 16 =
  // 26.
  if (spec.control_box) {
    functions |= kFuncClose;
    decorations |= kDecorMenu;
  }
  if (spec.min_button) {
    functions |= kFuncMinimize;
    decorations |= kDecorMinimize;
  }
  if (spec.max_button) {
    functions |= kFuncMaximize;
    decorations |= kDecorMaximize;
  }
  xcb_connection_t* connection = x11->connection();
  xcb_atom_t hints = Atom(connection, "_MOTIF_WM_HINTS");
  if (hints == XCB_ATOM_NONE) return;
  const std::uint32_t value[5] = {kHintFunctions | kHintDecorations, functions, decorations, 0, 0};
  // Replaces the whole property, including hints Qt wrote earlier.
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window.winId()), hints, hints, 32, 5,
                      value);
  // xcb buffers requests; without the flush the change could wait unsent.
  xcb_flush(connection);
}

}  // namespace forms::qt
