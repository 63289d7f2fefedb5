/*
 * Keeps the process's windows, modules and menus, each under a numeric handle where 0 means none.
 * Window and module lookups remember their last hit, so code that removes entries must also forget
 * that pointer. Messages reach a window through the handler stored beside its record. Modules are
 * indexed both by handle and by path, and the two maps have to change together. A system menu is
 * built when a window's menu is first asked for.
 */
#include "platform/window_table.h"

#include "platform/backend.h"

namespace platform {

// Without a back-end allocator handles come from a plain counter; 0 is never a window.
win::HWND WindowTable::LocalHandle() {
  // When the counter wraps to 0 it resumes at 0x100. Handles still in the table are skipped, and 0
  // comes back if 0x10000 tries find none free.
  for (int tries = 0; tries < 0x10000; ++tries) {
    win::HWND h = next_local_++;
    if (next_local_ == 0) next_local_ = 0x100;
    if (h != 0 && !windows_.contains(h)) return h;
  }
  return 0;
}

win::HWND WindowTable::Create(WindowRecord record, MessageHandler handler) {
  win::HWND hwnd = 0;
  bool allocated = false;
  if (HasBackend() && CurrentBackend().allocate_handle) {
    hwnd = CurrentBackend().allocate_handle();
    // Remembers where the handle came from: only one given by the back-end is handed back to it,
    // not one from LocalHandle.
    allocated = hwnd != 0;
  }
  if (hwnd == 0) hwnd = LocalHandle();
  if (hwnd == 0) return 0;
  windows_[hwnd] = Entry{std::move(record), std::move(handler), allocated};
  return hwnd;
}

// The caller chooses the handle, and an entry already under it is replaced. It is marked as not
// allocated, so Destroy and Clear will not pass it to release_handle.
void WindowTable::Insert(win::HWND hwnd, WindowRecord record, MessageHandler handler) {
  if (hwnd == 0) return;
  windows_[hwnd] = Entry{std::move(record), std::move(handler), false};
}

void WindowTable::Destroy(win::HWND hwnd) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return;
  // Copied out first, since the erase ends the entry's life. The handle is released last, when the
  // table no longer holds it and the back-end may give it out again.
  bool allocated = it->second.allocated;
  last_entry_ = nullptr;
  windows_.erase(it);
  if (allocated && HasBackend() && CurrentBackend().release_handle) CurrentBackend().release_handle(hwnd);
}

void WindowTable::Clear() {
  for (auto& [hwnd, entry] : windows_) {
    if (entry.allocated && HasBackend() && CurrentBackend().release_handle) CurrentBackend().release_handle(hwnd);
  }
  last_entry_ = nullptr;
  windows_.clear();
}

// Only hits are remembered; a miss leaves the last one in place. A null last_entry_ turns the
// shortcut off whatever last_hwnd_ says, so Destroy and Clear need to reset just the pointer.
WindowTable::Entry* WindowTable::Cached(win::HWND hwnd) const {
  if (last_entry_ && last_hwnd_ == hwnd) return last_entry_;
  auto it = windows_.find(hwnd);
  if (it == windows_.end()) return nullptr;
  last_hwnd_ = hwnd;
  // The table is the owner of its entries; only a const lookup passes here.
  last_entry_ = const_cast<Entry*>(&it->second);
  return last_entry_;
}

const WindowRecord* WindowTable::Find(win::HWND hwnd) const {
  const Entry* entry = Cached(hwnd);
  return entry ? &entry->record : nullptr;
}

WindowRecord* WindowTable::FindMutable(win::HWND hwnd) {
  Entry* entry = Cached(hwnd);
  return entry ? &entry->record : nullptr;
}

void WindowTable::SetHandler(win::HWND hwnd, MessageHandler handler) {
  auto it = windows_.find(hwnd);
  if (it != windows_.end()) it->second.handler = std::move(handler);
}

// PostMessage uses this to choose between the loop and the poster, so setting an empty handler
// sends later posts to the poster.
bool WindowTable::HasHandler(win::HWND hwnd) const {
  auto it = windows_.find(hwnd);
  return it != windows_.end() && static_cast<bool>(it->second.handler);
}

// A result of 0 may come from the handler or mean that there was none to call.
win::LRESULT WindowTable::Deliver(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  auto it = windows_.find(hwnd);
  if (it == windows_.end() || !it->second.handler) return 0;
  // The handler may destroy its own window; keep it alive for the call.
  MessageHandler handler = it->second.handler;
  return handler(msg, wparam, lparam);
}

// A path already registered gets its existing handle back, so repeated calls do not use up
// numbers.
win::HMODULE ModuleTable::Register(const std::string& windows_path) {
  auto it = by_path_.find(windows_path);
  if (it != by_path_.end()) return it->second;
  for (int tries = 0; tries < 0x10000; ++tries) {
    win::HMODULE h = next_++;
    if (next_ == 0) next_ = 1;
    if (h != 0 && !paths_.contains(h)) {
      Insert(h, windows_path);
      return h;
    }
  }
  return 0;
}

void ModuleTable::Insert(win::HMODULE module, std::string windows_path) {
  if (module == 0) return;
  // The module's former path is dropped first; otherwise Register would still answer that path
  // with this module.
  auto old = paths_.find(module);
  if (old != paths_.end()) by_path_.erase(old->second);
  // The path of a module already there is assigned in place below, so a
  // kept pointer stays valid; forgetting it is simply the plainer rule.
  last_path_ = nullptr;
  // This map is filled first because the next line moves the string away.
  by_path_[windows_path] = module;
  paths_[module] = std::move(windows_path);
}

std::optional<std::string> ModuleTable::Path(win::HMODULE module) const {
  auto it = paths_.find(module);
  if (it == paths_.end()) return std::nullopt;
  return it->second;
}

const std::string* ModuleTable::FindPath(win::HMODULE module) const {
  if (last_path_ && last_module_ == module) return last_path_;
  auto it = paths_.find(module);
  if (it == paths_.end()) return nullptr;
  last_module_ = module;
  last_path_ = &it->second;
  return last_path_;
}

void ModuleTable::Clear() {
  last_path_ = nullptr;
  paths_.clear();
  by_path_.clear();
  next_ = 1;
}

// Positions count from 0 and include the separators, so Close is at 6 and the task list item at 8.
std::vector<MenuItem> MenuTable::StandardSystemMenu() {
  return {
      {win::SC_RESTORE, "&Restore", win::MF_STRING},
      {win::SC_MOVE, "&Move", win::MF_STRING},
      {win::SC_SIZE, "&Size", win::MF_STRING},
      {win::SC_MINIMIZE, "Mi&nimize", win::MF_STRING},
      {win::SC_MAXIMIZE, "Ma&ximize", win::MF_STRING},
      {0, "", win::MF_SEPARATOR},
      {win::SC_CLOSE, "&Close\tAlt+F4", win::MF_STRING},
      {0, "", win::MF_SEPARATOR},
      {win::SC_TASKLIST, "S&witch To...\tCtrl+Esc", win::MF_STRING},
  };
}

win::HMENU MenuTable::SystemMenu(win::HWND hwnd, bool revert) {
  auto it = by_window_.find(hwnd);
  if (it != by_window_.end()) {
    // Reverting refills the list under the same handle, so a menu handle the caller already holds
    // stays good.
    if (revert) menus_[it->second] = StandardSystemMenu();
    return it->second;
  }
  win::HMENU menu = next_++;
  by_window_[hwnd] = menu;
  menus_[menu] = StandardSystemMenu();
  return menu;
}

// Gives the live list, not a copy: InsertMenu and RemoveMenu change the menu through this pointer.
std::vector<MenuItem>* MenuTable::Items(win::HMENU menu) {
  auto it = menus_.find(menu);
  return it == menus_.end() ? nullptr : &it->second;
}

const std::vector<MenuItem>* MenuTable::SystemMenuItems(win::HWND hwnd) const {
  auto it = by_window_.find(hwnd);
  if (it == by_window_.end()) return nullptr;
  auto menu = menus_.find(it->second);
  return menu == menus_.end() ? nullptr : &menu->second;
}

void MenuTable::Clear() {
  by_window_.clear();
  menus_.clear();
  next_ = 1;
}

}  // namespace platform
