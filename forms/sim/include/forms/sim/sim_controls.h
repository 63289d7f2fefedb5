// The in-memory standard controls: labels, push buttons, text boxes and
// drop-down lists, each with the User… methods that tests drive them with.
#pragma once

#include <string>
#include <vector>

#include "forms/controls.h"
#include "forms/form.h"
#include "forms/sim/sim_control.h"

namespace forms::sim {

class SimLabel : public SimControlOf<Label> {
 public:
  SimLabel(SimForm& form, SimControl* parent, const ControlSpec& spec);
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }
  void SetColors(win::COLORREF fore, win::COLORREF back) override;
  void SetFont(const std::string& face, double points) override;
  void SetAlignment(TextAlign align) override { align_ = align; }

  win::COLORREF ForeColor() const { return fore_; }
  win::COLORREF BackColor() const { return back_; }
  const std::string& FontFace() const { return face_; }
  double FontPoints() const { return points_; }
  TextAlign Alignment() const { return align_; }

  // A mouse button pressed on the label at X, Y (twips, label coordinates).
  bool UserMouseDown(MouseButton button, int x = 0, int y = 0, int shift = 0);

 private:
  std::string caption_;
  win::COLORREF fore_ = win::RGB(0, 0, 0);
  win::COLORREF back_ = win::RGB(192, 192, 192);
  std::string face_ = "MS Sans Serif";
  double points_ = 8.25;
  TextAlign align_ = TextAlign::Left;
};

class SimButton : public SimControlOf<CommandButton> {
 public:
  SimButton(SimForm& form, SimControl* parent, const ControlSpec& spec);
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }
  void SetRole(ButtonRole role) override { role_ = role; }
  ButtonRole Role() const { return role_; }
  bool TakesFocus() const override { return true; }

  // Focus moves to the button (the control losing it hears LostFocus
  // first), then Click.
  bool UserClick();
  bool UserMouseMove(int x = 0, int y = 0, int button = 0, int shift = 0);
  // Click without a change of focus, as the Enter and Escape keys give the
  // default and the cancel button.
  void RaiseClick();

 protected:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) override;

 private:
  std::string caption_;
  ButtonRole role_ = ButtonRole::Normal;
};

class SimTextBox : public SimControlOf<TextBox> {
 public:
  SimTextBox(SimForm& form, SimControl* parent, const ControlSpec& spec);
  std::string Text() const override { return text_; }
  void SetText(const std::string& text) override;
  void SetAccessibleName(const std::string& name) override { accessible_name_ = name; }
  const std::string& AccessibleName() const { return accessible_name_; }
  bool TakesFocus() const override { return true; }

  // Focuses the box if it has not the focus, then types each character at
  // the end of the text: KeyPress first, and a key set to 0 adds nothing.
  // Character 8 (backspace) deletes the last character.
  bool UserType(const std::string& text);
  // Enter: with a reachable default button on the form that button is
  // clicked and the box hears nothing; otherwise KeyPress with 13, and a
  // single-line box adds nothing either way.
  bool UserPressEnter();

 private:
  void TypeKey(int key);
  std::string text_;
  std::string accessible_name_;
};

class SimComboBox : public SimControlOf<ComboBox> {
 public:
  SimComboBox(SimForm& form, SimControl* parent, const ControlSpec& spec);
  void AddItem(const std::string& text) override;
  void RemoveItem(int index) override;
  int ListCount() const override { return static_cast<int>(items_.size()); }
  std::string List(int index) const override;
  int ListIndex() const override { return index_; }
  // An index outside -1 .. ListCount() - 1 is ignored, leaving the current
  // entry as it is.
  void SetListIndex(int index) override;
  std::string Text() const override;
  bool TakesFocus() const override { return true; }

  const std::vector<std::string>& Items() const { return items_; }
  // The user opens the list and picks entry INDEX: focus first, then Click if
  // the entry changed.
  bool UserPick(int index);
  // Picks the first entry equal to TEXT; false when there is none.
  bool UserPickText(const std::string& text);

 protected:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) override;

 private:
  void Changed();
  std::vector<std::string> items_;
  int index_ = -1;
};

}  // namespace forms::sim
