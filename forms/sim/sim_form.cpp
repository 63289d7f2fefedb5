/*
 * Keeps a form's state in memory, owns its controls and plays the user's actions on it. The
 * User... methods first check that the form or control can take input and return false if not;
 * calls from code skip that check. Handlers run synchronously and may unload the form, so they are
 * copied before the call and Loaded() is asked again after a focus change. Unloading releases the
 * windows but keeps the control objects until the form is destroyed.
 */
#include "forms/sim/sim_form.h"

#include <algorithm>

#include "forms/frame.h"
#include "forms/sim/sim_controls.h"
#include "forms/sim/sim_extra_controls.h"
#include "forms/sim/sim_toolkit.h"
#include "forms/system_menu.h"
#include "platform/backend.h"

namespace forms::sim {
namespace {

// All the builders below end here, so every control learns its tab page from the placement.
template <class T>
T& Build(const Placement& at, const ControlSpec& spec) {
  T& made = MakeControl<T>(*at.form, *at.form, at.parent, spec);
  made.SetPage(at.page);
  return made;
}

}  // namespace

Label& BuildLabel(const Placement& at, const ControlSpec& spec) { return Build<SimLabel>(at, spec); }
CommandButton& BuildButton(const Placement& at, const ControlSpec& spec) { return Build<SimButton>(at, spec); }
TextBox& BuildTextBox(const Placement& at, const ControlSpec& spec) { return Build<SimTextBox>(at, spec); }
ComboBox& BuildComboBox(const Placement& at, const ControlSpec& spec) { return Build<SimComboBox>(at, spec); }
PictureButton& BuildPictureButton(const Placement& at, const ControlSpec& spec) {
  return Build<SimPictureButton>(at, spec);
}
Panel3D& BuildPanel(const Placement& at, const ControlSpec& spec) { return Build<SimPanel>(at, spec); }
TabStrip& BuildTabStrip(const Placement& at, const ControlSpec& spec) { return Build<SimTabStrip>(at, spec); }
Image& BuildImage(const Placement& at, const ControlSpec& spec) { return Build<SimImage>(at, spec); }

SimForm::SimForm(SimToolkit& toolkit, const FormSpec& spec)
    : toolkit_(toolkit),
      spec_(spec),
      caption_(spec.caption),
      bounds_(spec.bounds),
      state_(spec.state),
      canvas_(SimToolkit::kTwipsPerPixel, SimToolkit::kTwipsPerPixel) {
  platform::WindowRecord record{0, 0, "ThunderForm", 0, caption_};
  hwnd_ = platform::Windows().Create(record, [this](win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
    return HandleMessage(msg, wparam, lparam);
  });
  toolkit_.Register(*this);
}

SimForm::~SimForm() {
  toolkit_.Forget(*this);
  // Control windows go before the form's own window, which is the parent of the outermost ones. No
  // unload events are raised here; only Unload() does that.
  for (auto& control : controls_) control->ReleaseWindow();
  if (hwnd_ != 0) platform::Windows().Destroy(hwnd_);
  hwnd_ = 0;
  controls_.clear();
}

void SimForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (hwnd_ == 0) return;
  if (platform::WindowRecord* record = platform::Windows().FindMutable(hwnd_)) record->caption = caption;
}

// A modal Show returns at once rather than waiting for the form to close. Its effect is that
// AcceptsInput() turns false for the other forms while this one is visible.
void SimForm::Show(ShowMode mode) {
  if (!loaded_) return;  // an unloaded form is not loaded again; make a new one
  if (visible_) ++brought_to_front_;
  visible_ = true;
  if (mode == ShowMode::Modal && !modal_) {
    modal_ = true;
    toolkit_.PushModal(*this);
  }
}

void SimForm::SetVisible(bool visible) {
  if (!loaded_) return;
  visible_ = visible;
}

void SimForm::SetWindowState(WindowState state) {
  if (!loaded_ || state == state_) return;
  state_ = state;
  auto handler = on_resize;
  if (handler) handler();
}

void SimForm::Move(const Rect& bounds) {
  // A move that keeps the size raises no Resize. The new bounds are stored first, so the handler
  // reads the new size.
  bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  bounds_ = bounds;
  if (resized && loaded_) {
    auto handler = on_resize;
    if (handler) handler();
  }
}

// The frame is measured in pixels and the bounds in twips: a width of 6000 with 6 pixels of frame
// leaves 6000 - 6 * 15 = 5910. A form smaller than its frame gives 0.
int SimForm::ScaleWidth() const {
  return std::max(0, bounds_.width - FrameExtra(spec_, caption_).width * SimToolkit::kTwipsPerPixel);
}

int SimForm::ScaleHeight() const {
  return std::max(0, bounds_.height - FrameExtra(spec_, caption_).height * SimToolkit::kTwipsPerPixel);
}

void SimForm::Unload() {
  // unloading_ stops a handler that calls Unload() again from starting a second round.
  if (!loaded_ || unloading_) return;
  unloading_ = true;
  auto query = on_query_unload;  // copies: the handlers may reset their own slots
  if (query) query();
  auto unload = on_unload;
  if (unload) unload();
  // Cleared only after both handlers, which can still use the form and its controls as loaded.
  loaded_ = false;
  visible_ = false;
  // Set directly rather than through MoveFocus, so no LostFocus is raised during the unload.
  focused_ = nullptr;
  // The controls themselves stay alive, since the unload may have been started from a click
  // handler of one of them.
  for (auto& control : controls_) control->ReleaseWindow();
  if (hwnd_ != 0) platform::Windows().Destroy(hwnd_);
  hwnd_ = 0;
  toolkit_.Forget(*this);
  unloading_ = false;
}

bool SimForm::AcceptsInput() const {
  if (!loaded_ || !visible_) return false;
  // Only the frontmost visible modal form takes input; without one, every loaded and visible form
  // does.
  SimForm* modal = toolkit_.ModalForm();
  return modal == nullptr || modal == this;
}

void SimForm::Close() { Unload(); }

// Needs a control box, unlike Close() and WM_CLOSE.
bool SimForm::UserClose() {
  if (!AcceptsInput() || !spec_.control_box) return false;
  Close();
  return true;
}

bool SimForm::UserSetWindowState(WindowState state) {
  if (!AcceptsInput()) return false;
  SetWindowState(state);
  return true;
}

// A focused text box decides for itself, a focused button is clicked, and otherwise the default
// button is.
bool SimForm::UserPressEnter() {
  if (!AcceptsInput()) return false;
  if (auto* box = dynamic_cast<SimTextBox*>(focused_)) return box->UserPressEnter();
  if (auto* button = dynamic_cast<SimButton*>(focused_)) {
    button->RaiseClick();
    return true;
  }
  if (auto* button = dynamic_cast<SimButton*>(ButtonWithRole(ButtonRole::Default))) {
    button->RaiseClick();
    return true;
  }
  return false;
}

bool SimForm::UserPressEscape() {
  if (!AcceptsInput()) return false;
  auto* button = dynamic_cast<SimButton*>(ButtonWithRole(ButtonRole::Cancel));
  if (button == nullptr) return false;
  button->RaiseClick();
  return true;
}

bool SimForm::UserSetFocus(SimControl& control) {
  if (&control.OwnerForm() != this || !control.Reachable() || !control.TakesFocus()) return false;
  MoveFocus(&control);
  return true;
}

std::vector<std::string> SimForm::SystemMenuCaptions() const {
  std::vector<std::string> captions;
  for (const platform::MenuItem& item : SystemMenuEntries(hwnd_)) {
    captions.push_back(IsSeparator(item) ? "-" : item.caption);
  }
  return captions;
}

bool SimForm::UserChooseSystemMenu(win::UINT id) {
  if (!AcceptsInput() || id == 0 || !OffersSystemCommand(hwnd_, id)) return false;
  CarryOut(id);
  return true;
}

void SimForm::CarryOut(win::UINT id) {
  // The window system's own commands are recorded for the tests to see.
  CarryOutSystemCommand(*this, id, [this](win::UINT command) { window_system_commands_.push_back(command); });
}

win::LRESULT SimForm::HandleMessage(win::UINT msg, win::WPARAM wparam, win::LPARAM lparam) {
  switch (msg) {
    case win::WM_NCLBUTTONDOWN:
      if (wparam == win::HTCAPTION) ++system_moves_;
      return 0;
    case win::WM_SYSCOMMAND:
      // Windows uses the low four bits of its own commands internally, so 0xF012 is carried out as
      // 0xF010. Ids that stay below 0xF000 are passed on whole: 0x0123 remains 0x0123.
      CarryOut(static_cast<win::UINT>(wparam & 0xFFF0) >= 0xF000 ? static_cast<win::UINT>(wparam & 0xFFF0)
                                                                 : static_cast<win::UINT>(wparam));
      return 0;
    case win::WM_CLOSE:
      Close();
      return 0;
    default:
      return 0;
  }
}

void SimForm::Adopt(std::unique_ptr<SimControl> control) {
  // The name must be read before the move, which leaves control null.
  by_name_.emplace(control->Name(), control.get());
  controls_.push_back(std::move(control));
}

void SimForm::MoveFocus(SimControl* control) {
  if (control == focused_) return;
  SimControl* previous = focused_;
  // The focus has already moved when LostFocus runs, so the handler sees the new state and may
  // move it again. Only text boxes raise the event.
  focused_ = control;
  if (auto* box = dynamic_cast<SimTextBox*>(previous)) {
    auto handler = box->on_lost_focus;
    if (handler) handler();
  }
}

void SimForm::DropFocusFrom(SimControl& control) {
  if (focused_ == &control) MoveFocus(nullptr);
}

// Takes the first match in the order the controls were adopted; hidden buttons and those on
// another tab page don't count.
SimControl* SimForm::ButtonWithRole(ButtonRole role) const {
  for (const auto& control : controls_) {
    auto* button = dynamic_cast<SimButton*>(control.get());
    if (button != nullptr && button->Role() == role && button->Reachable()) return button;
  }
  return nullptr;
}

}  // namespace forms::sim
