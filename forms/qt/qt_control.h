// What every Qt control shares: its widget, placed at its twips bounds
// converted to pixels; its window handle in the platform's window table, so
// that the logic's window calls reach it; and where a new control goes. The
// controls themselves are in qt_controls.cpp and qt_tab_strip.cpp.
#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "forms/container_of.h"
#include "forms/extra_controls.h"
#include "forms/form.h"
#include "platform/backend.h"
#include "platform/window_table.h"

class QEvent;

namespace forms::qt {

class QtForm;
// The caption as a screen reader says it: "&&" is "&", a lone "&" goes.
std::string WithoutAmpersand(const std::string& caption);
// The run-time's mouse button and shift codes (1 left, 2 right, 4 middle;
// 1 Shift, 2 Ctrl, 4 Alt).
int ButtonCode(Qt::MouseButton button);
int ButtonsCode(Qt::MouseButtons buttons);
int ShiftCode(Qt::KeyboardModifiers modifiers);

// Whether what can wait for the event loop's first turn does
// (QtToolkit::HoldUntilFirstTurn).
bool HeldUntilFirstTurn();

// Runs FN for each event on WATCHED; FN says whether it ate it. The filter
// lives as long as OWNER (WATCHED itself when not given): a control's filters
// go with the control, even when its widget is deleted later.
class Filter : public QObject {
 public:
  Filter(QObject* watched, std::function<bool(QEvent*)> fn) : Filter(watched, watched, std::move(fn)) {}
  Filter(QObject* watched, QObject* owner, std::function<bool(QEvent*)> fn) : QObject(owner), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(event); }

 private:
  std::function<bool(QEvent*)> fn_;
};

class QtControlCore {
 public:
  QtControlCore(QtForm& form, QWidget* widget, const Rect& bounds) : form_(form), widget_(widget), bounds_(bounds) {}
  virtual ~QtControlCore() { Release(); }
  QWidget* Widget() const { return widget_; }
  void Release() {
    if (hwnd_ == 0) return;
    platform::Windows().Destroy(hwnd_);
    hwnd_ = 0;
  }

 protected:
  void Register(const std::string& class_name, const std::string& caption, win::HWND parent) {
    platform::WindowRecord record{parent, 0, class_name, 0, caption};
    hwnd_ = platform::Windows().Create(
        record, [this](win::UINT msg, win::WPARAM w, win::LPARAM l) { return HandleMessage(msg, w, l); });
  }
  void SyncCaption(const std::string& caption) {
    if (hwnd_ == 0) return;
    if (platform::WindowRecord* record = platform::Windows().FindMutable(hwnd_)) record->caption = caption;
  }
  virtual win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) { return 0; }
  virtual void Place();

  QtForm& form_;
  QPointer<QWidget> widget_;
  // The context of every connection and filter that calls back into this
  // control: they end with it, although Qt may delete the widget later.
  QObject guard_;
  Rect bounds_;
  win::HWND hwnd_ = 0;
  bool shown_ = true;
  template <class I>
  friend class QtControlOf;
};

template <class Interface>
class QtControlOf : public Interface, public QtControlCore {
 public:
  using QtControlCore::QtControlCore;
  win::HWND hWnd() const override { return hwnd_; }
  void SetVisible(bool visible) override {
    shown_ = visible;
    if (widget_) widget_->setVisible(visible);
  }
  bool Visible() const override { return shown_; }
  Rect Bounds() const override { return bounds_; }
  void Move(const Rect& bounds) override {
    bounds_ = bounds;
    Place();
  }
  void SetFocus() override {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
  }
};

// Where a new control goes.
struct QtPlacement {
  QtForm* form;
  QWidget* parent;
  win::HWND parent_hwnd;
};

Label& BuildLabel(const QtPlacement& at, const ControlSpec& spec);
CommandButton& BuildButton(const QtPlacement& at, const ControlSpec& spec);
TextBox& BuildTextBox(const QtPlacement& at, const ControlSpec& spec);
ComboBox& BuildComboBox(const QtPlacement& at, const ControlSpec& spec);
PictureButton& BuildPictureButton(const QtPlacement& at, const ControlSpec& spec);
Panel3D& BuildPanel(const QtPlacement& at, const ControlSpec& spec);
TabStrip& BuildTabStrip(const QtPlacement& at, const ControlSpec& spec);
Image& BuildImage(const QtPlacement& at, const ControlSpec& spec);

// Forms, panels and tab pages place their controls as forms/container_of.h says.
template <class Base>
using QtContainerOf = ContainerOf<Base, QtPlacement>;

}  // namespace forms::qt
