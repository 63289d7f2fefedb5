// A form's system menu, the same in every toolkit: which entries it shows
// and what choosing one does. A toolkit only draws the menu and carries out
// the window system's own commands (moving, sizing, switching windows).
#pragma once

#include <functional>
#include <vector>

#include "forms/form.h"
#include "platform/window_table.h"

namespace forms {

// The entries of HWND's system menu: the ones the program made through
// GetSystemMenu, or the standard ones before it asked for the menu.
std::vector<platform::MenuItem> SystemMenuEntries(win::HWND hwnd);

bool IsSeparator(const platform::MenuItem& item);

// Whether HWND's system menu has the command ID (a separator is none).
bool OffersSystemCommand(win::HWND hwnd, win::UINT id);

// Carries out the system command ID on FORM, when it is loaded: Close
// unloads it; Restore, Minimize and Maximize set its window state; Move,
// Size and Switch To are the window system's and go to WINDOW_SYSTEM;
// anything else goes to the form's on_system_command.
void CarryOutSystemCommand(Form& form, win::UINT id, const std::function<void(win::UINT)>& window_system);

}  // namespace forms
