// What every in-memory control shares: its design name, bounds, visibility,
// window handle and its place among the form's containers. Tests drive the
// controls through the User… methods of each kind, which act as a user
// would and refuse (return false, doing nothing) when a user could not reach
// the control: hidden, on a page in the back, on a hidden or unloaded form,
// or on a form that a modal form in front blocks.
#pragma once

#include <string>

#include "forms/controls.h"
#include "forms/geometry.h"
#include "platform/win16.h"

namespace forms::sim {

class SimForm;
class SimTabPage;

class SimControl {
 public:
  SimControl(SimForm& form, SimControl* parent, std::string name, Rect bounds);
  virtual ~SimControl();
  SimControl(const SimControl&) = delete;
  SimControl& operator=(const SimControl&) = delete;

  const std::string& Name() const { return name_; }
  SimForm& OwnerForm() const { return form_; }
  SimControl* ParentControl() const { return parent_; }
  // Whether a user could see and use the control now.
  bool Reachable() const;
  // Whether the control takes the keyboard focus when clicked.
  virtual bool TakesFocus() const { return false; }
  // The window handle under which the window table knows the control; 0 for
  // windowless controls (images) and after the form was unloaded.
  win::HWND Handle() const { return hwnd_; }
  // Drops the window handle; the form calls it when it unloads.
  void ReleaseWindow();
  // The Visible property set by code; hiding the focused control moves the
  // focus away, raising its LostFocus.
  void ApplyVisible(bool visible);
  // SetFocus from code: the control losing the focus hears it first.
  void FocusFromCode();

  bool shown_ = true;  // the Visible property
  Rect bounds_;

 protected:
  // Registers the control's window with the window table.
  void CreateWindow(const std::string& class_name, const std::string& caption);
  void SyncCaption(const std::string& caption);
  virtual win::LRESULT HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) { return 0; }

  SimForm& form_;
  SimControl* parent_;
  std::string name_;
  win::HWND hwnd_ = 0;

  int page_ = -1;  // index of the tab page holding it, when the parent is a tab strip

 public:
  // Puts the control on tab page PAGE of its parent, a tab strip.
  void SetPage(int page) { page_ = page; }
  // The page in front, for a tab strip; -1 for every other control.
  virtual int ShownPage() const { return -1; }
  // Visible with all its containers, and its page in front: what the user
  // could see if the form were shown.
  bool Displayed() const;
};

// Implements the Control interface on top of SimControl's state.
template <class Interface>
class SimControlOf : public Interface, public SimControl {
 public:
  using SimControl::SimControl;
  win::HWND hWnd() const override { return hwnd_; }
  void SetVisible(bool visible) override { ApplyVisible(visible); }
  bool Visible() const override { return shown_; }
  Rect Bounds() const override { return bounds_; }
  void Move(const Rect& bounds) override { bounds_ = bounds; }
  void SetFocus() override { FocusFromCode(); }
};

}  // namespace forms::sim
