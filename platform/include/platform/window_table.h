// What the window system knows of each window: the answers behind GetParent,
// GetWindow, GetClassWord, GetClassName and GetWindowText, and, for windows of
// this program, the handler that takes their messages. Both back-ends keep
// their windows here: the simulated desktop from its script, the Linux desktop
// from what the watch saw and from the forms it created.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/win16.h"

namespace platform {

struct WindowRecord {
  win::HWND parent = 0;
  win::HWND owner = 0;
  std::string class_name;
  win::HMODULE class_module = 0;
  std::string caption;
};

// Takes a message sent or posted to a window of this program.
using MessageHandler = std::function<win::LRESULT(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam)>;

class WindowTable {
 public:
  // Not copied: a copy would keep a pointer into the original (Cached).
  WindowTable() = default;
  WindowTable(const WindowTable&) = delete;
  WindowTable& operator=(const WindowTable&) = delete;
  // A new window with a handle from the back-end's allocator; 0 when none is free.
  win::HWND Create(WindowRecord record, MessageHandler handler = {});
  // A window under a handle the caller chose (the simulated desktop's scripts
  // name their handles). Replaces a window that had the same handle.
  void Insert(win::HWND hwnd, WindowRecord record, MessageHandler handler = {});
  void Destroy(win::HWND hwnd);
  void Clear();

  const WindowRecord* Find(win::HWND hwnd) const;
  WindowRecord* FindMutable(win::HWND hwnd);
  void SetHandler(win::HWND hwnd, MessageHandler handler);
  bool HasHandler(win::HWND hwnd) const;
  // Delivers a message to a window of this program at once; 0 when the window
  // is unknown or has no handler.
  win::LRESULT Deliver(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  std::size_t size() const { return windows_.size(); }

 private:
  struct Entry {
    WindowRecord record;
    MessageHandler handler;
    bool allocated = false;  // handle came from the back-end's allocator
  };
  // A handle of this table's own, for a back-end that hands out none.
  win::HWND LocalHandle();

  // The entry found last, or null. A report asks about the same window
  // several times in a row (its parent, its owner, its module), and a hit
  // here spares the hash's division. Both back-ends use the table on the
  // program's thread alone; an entry stays where it is until it is erased,
  // and every erase forgets this one.
  Entry* Cached(win::HWND hwnd) const;
  mutable win::HWND last_hwnd_ = 0;
  mutable Entry* last_entry_ = nullptr;

  std::unordered_map<win::HWND, Entry> windows_;
  win::HWND next_local_ = 0x100;  // where the search for a local handle goes on
};

// Modules and the Windows-form path GetModuleFileName gives for each.
class ModuleTable {
 public:
  ModuleTable() = default;
  ModuleTable(const ModuleTable&) = delete;
  ModuleTable& operator=(const ModuleTable&) = delete;
  // The module for PATH, registered once per distinct path.
  win::HMODULE Register(const std::string& windows_path);
  void Insert(win::HMODULE module, std::string windows_path);
  std::optional<std::string> Path(win::HMODULE module) const;
  // The same without a copy (every event asks): null for an unknown module,
  // valid until the table next changes.
  const std::string* FindPath(win::HMODULE module) const;
  void Clear();

 private:
  // The path found last, or null, as in WindowTable: every report of a
  // program start asks for its module's path.
  mutable win::HMODULE last_module_ = 0;
  mutable const std::string* last_path_ = nullptr;

  std::unordered_map<win::HMODULE, std::string> paths_;
  std::unordered_map<std::string, win::HMODULE> by_path_;
  win::HMODULE next_ = 1;
};

// Menus: the system menu of each window, as a list the forms layer shows.
struct MenuItem {
  win::UINT id = 0;     // 0 for a separator
  std::string caption;  // with its "&" mnemonic and any "\t" accelerator text
  win::UINT flags = win::MF_STRING;
};

class MenuTable {
 public:
  // The system menu of HWND, made with the standard entries on first request
  // or when REVERT is set.
  win::HMENU SystemMenu(win::HWND hwnd, bool revert);
  std::vector<MenuItem>* Items(win::HMENU menu);
  // The menu of HWND made so far, or null.
  const std::vector<MenuItem>* SystemMenuItems(win::HWND hwnd) const;
  void Clear();

  static std::vector<MenuItem> StandardSystemMenu();

 private:
  std::unordered_map<win::HWND, win::HMENU> by_window_;
  std::unordered_map<win::HMENU, std::vector<MenuItem>> menus_;
  win::HMENU next_ = 1;
};

}  // namespace platform
