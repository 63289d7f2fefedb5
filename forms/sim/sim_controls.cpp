#include "forms/sim/sim_controls.h"

#include <algorithm>

#include "forms/sim/sim_form.h"
#include "forms/sim/sim_toolkit.h"
#include "platform/paths.h"

namespace forms::sim {

// ---- Label ----------------------------------------------------------------

SimLabel::SimLabel(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds), caption_(spec.caption) {
  CreateWindow("Static", caption_);
}

void SimLabel::SetCaption(const std::string& caption) {
  caption_ = caption;
  SyncCaption(caption);
}

void SimLabel::SetColors(win::COLORREF fore, win::COLORREF back) {
  fore_ = fore;
  back_ = back;
}

void SimLabel::SetFont(const std::string& face, double points) {
  face_ = face;
  points_ = points;
}

bool SimLabel::UserMouseDown(MouseButton button, int x, int y, int shift) {
  if (!Reachable()) return false;
  auto handler = on_mouse_down;  // a copy: the handler may unload the form
  if (handler) handler(static_cast<int>(button), shift, x, y);
  return true;
}

// ---- Push button ----------------------------------------------------------

SimButton::SimButton(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds), caption_(spec.caption) {
  CreateWindow("Button", caption_);
}

void SimButton::SetCaption(const std::string& caption) {
  caption_ = caption;
  SyncCaption(caption);
}

void SimButton::RaiseClick() {
  auto handler = on_click;  // a copy: the handler may unload the form
  if (handler) handler();
}

bool SimButton::UserClick() {
  if (!Reachable()) return false;
  form_.MoveFocus(this);
  if (!form_.Loaded()) return true;  // LostFocus of the previous control closed the form
  RaiseClick();
  return true;
}

bool SimButton::UserMouseMove(int x, int y, int button, int shift) {
  if (!Reachable()) return false;
  auto handler = on_mouse_move;
  if (handler) handler(button, shift, x, y);
  return true;
}

win::LRESULT SimButton::HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  if (msg == win::WM_MOUSEMOVE) {
    // The key-state flags of the message, turned into the event's button and
    // shift codes; the position arrives in pixels and the event takes twips.
    int button = ((wparam & 0x0001) ? 1 : 0) | ((wparam & 0x0002) ? 2 : 0) | ((wparam & 0x0010) ? 4 : 0);
    int shift = ((wparam & 0x0004) ? 1 : 0) | ((wparam & 0x0008) ? 2 : 0);
    int x = static_cast<std::int16_t>(win::LOWORD(lparam)) * SimToolkit::kTwipsPerPixel;
    int y = static_cast<std::int16_t>(win::HIWORD(lparam)) * SimToolkit::kTwipsPerPixel;
    auto handler = on_mouse_move;
    if (handler) handler(button, shift, x, y);
  }
  return 0;
}

// ---- Text box -------------------------------------------------------------

SimTextBox::SimTextBox(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds) {
  CreateWindow("Edit", "");
}

void SimTextBox::SetText(const std::string& text) {
  text_ = text;
  SyncCaption(text);
}

void SimTextBox::TypeKey(int key) {
  auto handler = on_key_press;
  if (handler) handler(key);
  if (key == 0 || key == 13) return;  // swallowed, or Enter in a one-line box
  if (key == 8) {
    if (!text_.empty()) text_.pop_back();
  } else {
    text_ += static_cast<char>(key);
  }
  SyncCaption(text_);
}

bool SimTextBox::UserType(const std::string& text) {
  if (!Reachable()) return false;
  if (form_.Focused() != this) form_.MoveFocus(this);
  for (unsigned char c : text) {
    if (!form_.Loaded()) break;
    TypeKey(c);
  }
  return true;
}

bool SimTextBox::UserPressEnter() {
  if (!Reachable()) return false;
  if (form_.Focused() != this) form_.MoveFocus(this);
  if (!form_.Loaded()) return true;
  if (auto* button = dynamic_cast<SimButton*>(form_.ButtonWithRole(ButtonRole::Default))) {
    button->RaiseClick();
    return true;
  }
  TypeKey(13);
  return true;
}

// ---- Drop-down list -------------------------------------------------------

SimComboBox::SimComboBox(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds) {
  CreateWindow("ComboBox", "");
}

void SimComboBox::AddItem(const std::string& text) {
  // Lists are mostly filled in order: an entry that sorts last goes straight on.
  if (items_.empty() || !platform::paths::LessNoCase(text, items_.back())) {
    items_.push_back(text);
    return;
  }
  // After any equal entries, so that entries added alike keep their order.
  auto at = std::upper_bound(items_.begin(), items_.end(), text, [](const std::string& a, const std::string& b) {
    return platform::paths::LessNoCase(a, b);
  });
  int position = static_cast<int>(at - items_.begin());
  items_.insert(at, text);
  if (index_ >= 0 && position <= index_) ++index_;
}

void SimComboBox::RemoveItem(int index) {
  if (index < 0 || index >= ListCount()) return;
  items_.erase(items_.begin() + index);
  if (index == index_) {
    index_ = -1;  // no current entry now, and no Click for it
    SyncCaption("");
  } else if (index < index_) {
    --index_;
  }
}

std::string SimComboBox::List(int index) const {
  if (index < 0 || index >= ListCount()) return {};
  return items_[index];
}

void SimComboBox::SetListIndex(int index) {
  if (index < -1 || index >= ListCount() || index == index_) return;
  index_ = index;
  SyncCaption(Text());
  Changed();
}

std::string SimComboBox::Text() const { return index_ >= 0 ? items_[index_] : std::string(); }

void SimComboBox::Changed() {
  auto handler = on_click;
  if (handler) handler();
}

bool SimComboBox::UserPick(int index) {
  if (!Reachable() || index < 0 || index >= ListCount()) return false;
  form_.MoveFocus(this);
  if (!form_.Loaded()) return true;
  SetListIndex(index);
  return true;
}

bool SimComboBox::UserPickText(const std::string& text) {
  auto it = std::find(items_.begin(), items_.end(), text);
  if (it == items_.end()) return false;
  return UserPick(static_cast<int>(it - items_.begin()));
}

win::LRESULT SimComboBox::HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  // CB_FINDSTRING cannot carry its text in a 32-bit lParam here: callers use
  // FindString, and the message answers that nothing was found.
  if (msg == win::CB_FINDSTRING) return win::CB_ERR;
  return 0;
}

}  // namespace forms::sim
