// The shapes of the 16-bit window system the logic was designed for: handles,
// message numbers, flags and truth values. The logic speaks only these; each
// back-end translates them to what its desktop has.
#pragma once

#include <cstdint>

namespace win {

using HWND = std::uint16_t;     // 0 = no window
using HMODULE = std::uint16_t;  // 0 = no module
using HMENU = std::uint16_t;    // 0 = no menu
using UINT = std::uint16_t;
using WORD = std::uint16_t;
using WPARAM = std::uint16_t;
using LPARAM = std::int32_t;
using LRESULT = std::int32_t;
using BOOL = std::int16_t;
using DWORD = std::uint32_t;
using COLORREF = std::uint32_t;  // 0x00BBGGRR

inline constexpr BOOL True = -1;
inline constexpr BOOL False = 0;

// Messages.
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_NCLBUTTONDOWN = 0x00A1;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_USER = 0x0400;
inline constexpr UINT CB_FINDSTRING = WM_USER + 12;
inline constexpr LRESULT CB_ERR = -1;

// GetWindow / GetClassWord.
inline constexpr UINT GW_OWNER = 4;
inline constexpr int GCW_HMODULE = -16;

// Hit-test code for a drag by the caption.
inline constexpr WPARAM HTCAPTION = 2;

// sndPlaySound.
inline constexpr UINT SND_SYNC = 0x0000;
inline constexpr UINT SND_ASYNC = 0x0001;

// Menus.
inline constexpr UINT MF_STRING = 0x0000;
inline constexpr UINT MF_SEPARATOR = 0x0800;
inline constexpr UINT MF_BYPOSITION = 0x0400;

// Standard system-menu command identifiers.
inline constexpr UINT SC_SIZE = 0xF000;
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_TASKLIST = 0xF130;
inline constexpr UINT SC_RESTORE = 0xF120;

// ShowWindow commands.
inline constexpr int SW_SHOWNORMAL = 1;

// GetFreeSystemResources.
inline constexpr UINT GFSR_SYSTEMRESOURCES = 0x0000;

// GetSysColor indices.
inline constexpr int COLOR_ACTIVECAPTION = 2;
inline constexpr int COLOR_CAPTIONTEXT = 9;

constexpr WORD LOWORD(LPARAM l) { return static_cast<WORD>(static_cast<std::uint32_t>(l) & 0xFFFF); }
constexpr WORD HIWORD(LPARAM l) { return static_cast<WORD>((static_cast<std::uint32_t>(l) >> 16) & 0xFFFF); }
constexpr LPARAM MAKELPARAM(WORD lo, WORD hi) {
  return static_cast<LPARAM>((static_cast<std::uint32_t>(hi) << 16) | lo);
}
constexpr COLORREF RGB(int r, int g, int b) {
  return static_cast<COLORREF>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}

}  // namespace win
