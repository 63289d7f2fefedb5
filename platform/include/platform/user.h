// Windows USER: the window, message and menu calls the logic makes, under
// their platform names and with the shapes the logic relies on.
#pragma once

#include "platform/win16.h"

namespace win {

HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT cmd);      // GW_OWNER only
WORD GetClassWord(HWND hwnd, int index);  // GCW_HMODULE only
int GetClassName(HWND hwnd, char* buffer, int size);
int GetWindowText(HWND hwnd, char* buffer, int size);

// Queues the message for the window's owner and returns at once; non-zero when queued.
BOOL PostMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
// Delivers the message to a window of this program and returns its result.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam);
void ReleaseCapture();

UINT GetFreeSystemResources(UINT kind);
COLORREF GetSysColor(int index);

HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT id, const char* item);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);

}  // namespace win
