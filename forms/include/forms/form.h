// A form: a top-level window of the program with its controls. The logic of
// each form (the icon form, the Configure Sounds dialog, the About box) builds
// its controls in its load step through these calls and keeps references to
// them; the toolkit owns the controls and destroys them with the form.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "forms/controls.h"
#include "forms/geometry.h"
#include "platform/win16.h"

namespace forms {

class Canvas;
class PictureButton;
class Panel3D;
class TabStrip;
class Image;

enum class ShowMode { Modeless, Modal };
enum class WindowState { Normal = 0, Minimized = 1, Maximized = 2 };
enum class Border { None, FixedSingle, FixedDialog, Sizable };

struct FormSpec {
  std::string name;  // the design name: "Form1", "Form2", "about3d"
  std::string caption;
  // The title the window system lists for a form without a caption; a
  // caption, when there is one, is the title.
  std::string window_title;
  Rect bounds;  // outer rectangle, twips
  Border border = Border::Sizable;
  bool control_box = true;  // window menu
  bool min_button = true;
  bool max_button = true;
  win::COLORREF back_color = win::RGB(192, 192, 192);
  WindowState state = WindowState::Normal;
  bool icon_form = false;  // lives on the desktop as an icon (the main form)
};

struct ControlSpec {
  std::string name;  // design name with index, e.g. "Command1(2)"; also the accessible name when no caption
  Rect bounds;       // twips, relative to the parent container
  std::string caption = {};
  int tab_index = -1;
};

// Something controls can be placed on: a form, a panel, a tab page.
class Container {
 public:
  virtual ~Container() = default;
  virtual Label& AddLabel(const ControlSpec& spec) = 0;
  virtual CommandButton& AddButton(const ControlSpec& spec) = 0;
  virtual TextBox& AddTextBox(const ControlSpec& spec) = 0;
  virtual ComboBox& AddComboBox(const ControlSpec& spec) = 0;
  virtual PictureButton& AddPictureButton(const ControlSpec& spec) = 0;
  virtual Panel3D& AddPanel(const ControlSpec& spec) = 0;
  virtual TabStrip& AddTabStrip(const ControlSpec& spec) = 0;
  virtual Image& AddImage(const ControlSpec& spec) = 0;
};

class Form : public Container {
 public:
  virtual win::HWND hWnd() const = 0;
  virtual const FormSpec& Spec() const = 0;
  virtual void SetCaption(const std::string& caption) = 0;
  virtual std::string Caption() const = 0;
  // The text shown when the pointer rests on the form; empty for none.
  virtual void SetToolTip(const std::string& text) { tool_tip_ = text; }
  const std::string& ToolTip() const { return tool_tip_; }

  // Shows the form; Modal returns when the form has been unloaded. Showing a
  // form that is shown already brings it to the front.
  virtual void Show(ShowMode mode) = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual bool Visible() const = 0;
  virtual void SetWindowState(WindowState state) = 0;
  virtual WindowState GetWindowState() const = 0;
  // Outer rectangle in twips, screen coordinates.
  virtual Rect Bounds() const = 0;
  virtual void Move(const Rect& bounds) = 0;
  // Client area in twips.
  virtual int ScaleWidth() const = 0;
  virtual int ScaleHeight() const = 0;
  // Destroys the window and its controls: on_query_unload runs first, then
  // on_unload, as for a close request. The control objects stay valid (and
  // inert) until the form object is destroyed, so a handler that unloads its
  // own form may still return through its control. An unloaded form cannot be
  // shown again: loading afresh means creating a new form.
  virtual void Unload() = 0;
  virtual bool Loaded() const = 0;
  // The drawing on the form's persistent background.
  virtual Canvas& Background() = 0;

  // A close request (the window system's or the program's); runs before
  // unloading, once per unloading. A form whose spec has no control box does
  // not close on the window system's request.
  std::function<void()> on_query_unload;
  std::function<void()> on_unload;
  std::function<void()> on_resize;
  // A command chosen on the form's system menu that the window system does not
  // handle itself (the subclassing control's event).
  std::function<void(win::UINT id)> on_system_command;

 private:
  std::string tool_tip_;
};

}  // namespace forms
