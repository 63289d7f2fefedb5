/*
 * Picture buttons, panels, tab strips and images. A container's Where() gives the form, parent and
 * page for controls built inside it, and that page number later decides whether they are
 * displayed. User actions return false when the control can't be reached, and true once the action
 * has begun, even if a handler then closes the form.
 */
#include "forms/sim/sim_extra_controls.h"

#include "forms/sim/sim_form.h"

namespace forms::sim {

SimPictureButton::SimPictureButton(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds) {
  CreateWindow("Button", "");
}

bool SimPictureButton::UserClick() {
  if (!Reachable()) return false;
  form_.MoveFocus(this);
  // Moving the focus can run a text box's LostFocus handler, which may unload the form; the click
  // is then dropped.
  if (!form_.Loaded()) return true;
  auto handler = on_click;  // a copy: the handler may unload the form
  if (handler) handler();
  return true;
}

SimPanel::SimPanel(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : ContainerOf(form, parent, spec.name, spec.bounds) {
  CreateWindow("SSPanel", spec.caption);
}

// Page -1 means the control sits on no tab page.
Placement SimPanel::Where() { return Placement{&form_, this, -1}; }

Placement SimTabPage::Where() { return Placement{&strip_.OwnerForm(), &strip_, index_}; }

SimTabStrip::SimTabStrip(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds) {
  CreateWindow("MhTab", "");
}

Container& SimTabStrip::AddPage(const std::string& caption) {
  int index = PageCount();
  pages_.push_back(std::make_unique<SimTabPage>(*this, index, caption));
  // The first page added becomes the current one; later pages don't change the choice.
  if (current_ < 0) current_ = 0;
  return *pages_.back();
}

void SimTabStrip::SetCurrentPage(int index) {
  if (index < 0 || index >= PageCount() || index == current_) return;
  current_ = index;
  // Checked after current_ changes, because Displayed() compares against the page now shown.
  if (form_.Focused() != nullptr && !form_.Focused()->Displayed()) form_.MoveFocus(nullptr);
}

std::string SimTabStrip::PageCaption(int index) const {
  if (index < 0 || index >= PageCount()) return {};
  return pages_[index]->Caption();
}

bool SimTabStrip::UserChooseTab(int index) {
  if (!Reachable() || index < 0 || index >= PageCount()) return false;
  form_.MoveFocus(this);
  if (!form_.Loaded()) return true;
  SetCurrentPage(index);
  return true;
}

SimImage::SimImage(SimForm& form, SimControl* parent, const ControlSpec& spec)
    : SimControlOf(form, parent, spec.name, spec.bounds) {}  // windowless, as the run-time's images are

}  // namespace forms::sim
