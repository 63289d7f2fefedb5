// The in-memory form. It records what the desktop would show (visibility,
// window state, bounds, focus, whether it was shown modal) and lets tests act
// on it as a user would: close it from the window system, restore it, drag
// it by its caption, and, for the icon form, choose from its system menu.
//
// Showing a form modal cannot block in memory: Show(ShowMode::Modal) marks
// the form modal-shown and returns at once. While it stays loaded, the other
// forms refuse user input, as they would behind a real modal window.
//
// The outer frame has the fixed metrics of forms/frame.h, so that client
// sizes are exact.
#pragma once

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "forms/form.h"
#include "forms/sim/sim_canvas.h"
#include "forms/sim/sim_container.h"
#include "forms/sim/sim_control.h"
#include "platform/window_table.h"

namespace forms::sim {

class SimToolkit;

class SimForm : public SimContainerOf<Form> {
 public:
  SimForm(SimToolkit& toolkit, const FormSpec& spec);
  ~SimForm() override;

  win::HWND hWnd() const override { return hwnd_; }
  const FormSpec& Spec() const override { return spec_; }
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }
  void Show(ShowMode mode) override;
  void SetVisible(bool visible) override;
  bool Visible() const override { return visible_ && loaded_; }
  void SetWindowState(WindowState state) override;
  WindowState GetWindowState() const override { return state_; }
  Rect Bounds() const override { return bounds_; }
  void Move(const Rect& bounds) override;
  int ScaleWidth() const override;
  int ScaleHeight() const override;
  void Unload() override;
  bool Loaded() const override { return loaded_; }
  Canvas& Background() override { return canvas_; }

  // --- What tests read -------------------------------------------------
  SimCanvas& Drawing() { return canvas_; }
  bool ShownModal() const { return modal_; }
  // How often Show brought the form to the front while it was shown.
  int BroughtToFront() const { return brought_to_front_; }
  // The control with the keyboard focus, or null.
  SimControl* Focused() const { return focused_; }
  // Whether the window system was asked to start moving the form by its
  // caption (WM_NCLBUTTONDOWN with HTCAPTION), and how often.
  int SystemMoves() const { return system_moves_; }
  // System-menu commands the window system carried out itself (move, task
  // list, size).
  const std::vector<win::UINT>& WindowSystemCommands() const { return window_system_commands_; }
  // A control by design name, "Command1(2)"; null when absent or of another kind.
  template <class T>
  T* Find(const std::string& name) const {
    auto it = by_name_.find(name);
    return it == by_name_.end() ? nullptr : dynamic_cast<T*>(it->second);
  }
  // Whether user input reaches the form: loaded, visible and not behind a
  // modal form.
  bool AcceptsInput() const;

  // --- What tests do ---------------------------------------------------
  // The window system's close button or Alt+F4: refused (false) when the
  // form has no control box; otherwise the form unloads.
  bool UserClose();
  // The user restores, maximizes or minimizes the window; Resize follows.
  bool UserSetWindowState(WindowState state);
  // Enter and Escape with no control handling them: the default and the
  // cancel button are clicked. False when the form has no such button.
  bool UserPressEnter();
  bool UserPressEscape();
  // Moves the focus as the Tab key or a click would: the control losing the
  // focus hears LostFocus first.
  bool UserSetFocus(SimControl& control);
  // The icon form's system menu, as the user sees it; a separator reads "-".
  std::vector<std::string> SystemMenuCaptions() const;
  // Chooses the entry with ID; false when the menu has no such entry or the
  // form takes no input. Close unloads the form; Restore, Minimize and
  // Maximize change the window state; Move, Size and Switch To are recorded;
  // anything else goes to on_system_command.
  bool UserChooseSystemMenu(win::UINT id);

  // --- For the toolkit's controls --------------------------------------
  void Adopt(std::unique_ptr<SimControl> control);
  // Moves the focus to CONTROL (null: nowhere), raising LostFocus of the
  // text box that had it.
  void MoveFocus(SimControl* control);
  // The control CONTROL no longer takes the focus (hidden, page in the back).
  void DropFocusFrom(SimControl& control);
  SimToolkit& Toolkit() const { return toolkit_; }
  // The reachable button with ROLE, or null.
  SimControl* ButtonWithRole(ButtonRole role) const;

 protected:
  Placement Where() override { return Placement{this, nullptr, -1}; }

 private:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);
  void CarryOut(win::UINT id);
  void Close();

  SimToolkit& toolkit_;
  FormSpec spec_;
  std::string caption_;
  Rect bounds_;
  WindowState state_;
  win::HWND hwnd_ = 0;
  bool loaded_ = true;
  bool visible_ = false;
  bool modal_ = false;
  bool unloading_ = false;
  int brought_to_front_ = 0;
  int system_moves_ = 0;
  std::vector<win::UINT> window_system_commands_;
  SimCanvas canvas_;
  SimControl* focused_ = nullptr;
  std::vector<std::unique_ptr<SimControl>> controls_;
  std::unordered_map<std::string, SimControl*> by_name_;
};

}  // namespace forms::sim
