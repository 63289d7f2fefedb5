/*
 * Answers window, message, menu and system-value calls in the manner of the Windows API, from the
 * platform's own tables and the current back-end. Window queries look the handle up in the window
 * table and give 0 when it is not there. Messages for a window with a handler go through that
 * table, posted ones by way of the back-end's loop. Menu calls edit the menu table's item lists in
 * place.
 */
#include "platform/user.h"

#include "platform/backend.h"
#include "platform/buffer.h"
#include "platform/window_table.h"

namespace win {

using platform::CurrentBackend;
using platform::Windows;

HWND GetParent(HWND hwnd) {
  const auto* record = Windows().Find(hwnd);
  return record ? record->parent : 0;
}

HWND GetWindow(HWND hwnd, UINT cmd) {
  if (cmd != GW_OWNER) return 0;
  const auto* record = Windows().Find(hwnd);
  return record ? record->owner : 0;
}

WORD GetClassWord(HWND hwnd, int index) {
  if (index != GCW_HMODULE) return 0;
  const auto* record = Windows().Find(hwnd);
  return record ? record->class_module : 0;
}

// An unknown window leaves the buffer untouched here, while GetWindowText empties it.
int GetClassName(HWND hwnd, char* buffer, int size) {
  const auto* record = Windows().Find(hwnd);
  if (!record) return 0;
  return platform::CopyToBuffer(record->class_name, buffer, size);
}

int GetWindowText(HWND hwnd, char* buffer, int size) {
  const auto* record = Windows().Find(hwnd);
  if (!record) {
    if (buffer && size > 0) buffer[0] = '\0';
    return 0;
  }
  return platform::CopyToBuffer(record->caption, buffer, size);
}

// True means the message was queued or the poster took it, not that it was handled. The poster is
// tried only for a window without a handler in the table.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  if (Windows().HasHandler(hwnd)) {
    // Checked again at delivery: the window may be gone by then.
    CurrentBackend().loop->Post([=] { Windows().Deliver(hwnd, msg, wparam, lparam); });
    return True;
  }
  auto* poster = CurrentBackend().poster;
  if (poster && poster->Post(hwnd, msg, wparam, lparam)) return True;
  return False;
}

LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
  return Windows().Deliver(hwnd, msg, wparam, lparam);
}

void ReleaseCapture() {
  const auto& release = CurrentBackend().release_capture;
  if (release) release();
}

UINT GetFreeSystemResources(UINT kind) {
  auto* system = CurrentBackend().system;
  if (!system) return 0;
  int percent = system->FreeResourcesPercent();
  // Clamped while still signed, as -1 cast to UINT would become a huge value.
  if (percent < 0) percent = 0;
  if (percent > 100) percent = 100;
  return static_cast<UINT>(percent);
}

COLORREF GetSysColor(int index) {
  auto* system = CurrentBackend().system;
  if (system) return system->SysColor(index);
  return index == COLOR_CAPTIONTEXT ? RGB(255, 255, 255) : RGB(0, 0, 128);
}

HMENU GetSystemMenu(HWND hwnd, BOOL revert) {
  // SystemMenu makes a menu for whatever handle it is given, so unknown windows are turned away
  // first.
  if (!Windows().Find(hwnd)) return 0;
  return platform::Menus().SystemMenu(hwnd, revert != 0);
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id, const char* item) {
  auto* items = platform::Menus().Items(menu);
  if (!items) return False;
  platform::MenuItem entry{id, (flags & MF_SEPARATOR) || !item ? std::string() : std::string(item),
                           static_cast<UINT>(flags & ~MF_BYPOSITION)};
  if (flags & MF_SEPARATOR) entry.id = 0;
  std::size_t at = items->size();
  if (flags & MF_BYPOSITION) {
    // A position past the end appends, as the window system does.
    if (position < items->size()) at = position;
  } else {
    // Here position is the id of the item to insert before. With SC_CLOSE in the standard menu the
    // new item lands at index 6 and Close moves to 7; an id not found appends.
    for (std::size_t i = 0; i < items->size(); ++i) {
      if ((*items)[i].id == position) {
        at = i;
        break;
      }
    }
  }
  items->insert(items->begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  return True;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
  auto* items = platform::Menus().Items(menu);
  if (!items) return False;
  if (flags & MF_BYPOSITION) {
    if (position >= items->size()) return False;
    items->erase(items->begin() + position);
    return True;
  }
  for (auto it = items->begin(); it != items->end(); ++it) {
    // Separators carry id 0, so they can be removed by position only.
    if (it->id == position && it->id != 0) {
      items->erase(it);
      return True;
    }
  }
  return False;
}

}  // namespace win
