/*
 * Gives each control its window record, its place in the parent chain and the tests for whether a
 * user could reach it. Messages sent to the window come back through HandleMessage, and focus
 * changes go through the form.
 */
#include "forms/sim/sim_control.h"

#include "forms/sim/sim_form.h"
#include "platform/backend.h"
#include "platform/window_table.h"

namespace forms::sim {

SimControl::SimControl(SimForm& form, SimControl* parent, std::string name, Rect bounds)
    : bounds_(bounds), form_(form), parent_(parent), name_(std::move(name)) {}

SimControl::~SimControl() { ReleaseWindow(); }

void SimControl::CreateWindow(const std::string& class_name, const std::string& caption) {
  win::HWND parent = parent_ != nullptr ? parent_->hwnd_ : form_.hWnd();
  platform::WindowRecord record{parent, 0, class_name, 0, caption};
  // The callback holds this control's address, so the window must go before the control does; the
  // destructor sees to that.
  hwnd_ = platform::Windows().Create(record, [this](win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
    return HandleMessage(msg, wparam, lparam);
  });
}

void SimControl::SyncCaption(const std::string& caption) {
  if (hwnd_ == 0) return;
  if (platform::WindowRecord* record = platform::Windows().FindMutable(hwnd_)) record->caption = caption;
}

void SimControl::ReleaseWindow() {
  if (hwnd_ == 0) return;
  platform::Windows().Destroy(hwnd_);
  hwnd_ = 0;
}

// A control on page 1 of a strip that shows page 0 is not displayed, though its own shown_ is
// true.
bool SimControl::Displayed() const {
  for (const SimControl* c = this; c != nullptr; c = c->parent_) {
    if (!c->shown_) return false;
    if (c->page_ >= 0 && c->parent_ != nullptr && c->parent_->ShownPage() != c->page_) return false;
  }
  return true;
}

bool SimControl::Reachable() const { return form_.Loaded() && Displayed() && form_.AcceptsInput(); }

void SimControl::ApplyVisible(bool visible) {
  shown_ = visible;
  // Hiding a container also takes the focus from a control inside it.
  if (!visible && form_.Focused() != nullptr && !form_.Focused()->Displayed()) form_.MoveFocus(nullptr);
}

void SimControl::FocusFromCode() {
  if (TakesFocus() && form_.Loaded()) form_.MoveFocus(this);
}

}  // namespace forms::sim
