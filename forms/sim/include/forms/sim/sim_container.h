// Placing controls on a form, a panel or a tab page of the in-memory
// toolkit. Every container hands the work to the form, which owns all of
// its controls and finds them by design name.
#pragma once

#include "forms/extra_controls.h"
#include "forms/form.h"

namespace forms::sim {

class SimForm;
class SimControl;

// Where a new control goes: its form, the control it sits on (null for the
// form itself) and the tab page index when that control is a tab strip.
struct Placement {
  SimForm* form = nullptr;
  SimControl* parent = nullptr;
  int page = -1;
};

Label& BuildLabel(const Placement& at, const ControlSpec& spec);
CommandButton& BuildButton(const Placement& at, const ControlSpec& spec);
TextBox& BuildTextBox(const Placement& at, const ControlSpec& spec);
ComboBox& BuildComboBox(const Placement& at, const ControlSpec& spec);
PictureButton& BuildPictureButton(const Placement& at, const ControlSpec& spec);
Panel3D& BuildPanel(const Placement& at, const ControlSpec& spec);
TabStrip& BuildTabStrip(const Placement& at, const ControlSpec& spec);
Image& BuildImage(const Placement& at, const ControlSpec& spec);

template <class Base>
class SimContainerOf : public Base {
 public:
  using Base::Base;
  Label& AddLabel(const ControlSpec& spec) override { return BuildLabel(Where(), spec); }
  CommandButton& AddButton(const ControlSpec& spec) override { return BuildButton(Where(), spec); }
  TextBox& AddTextBox(const ControlSpec& spec) override { return BuildTextBox(Where(), spec); }
  ComboBox& AddComboBox(const ControlSpec& spec) override { return BuildComboBox(Where(), spec); }
  PictureButton& AddPictureButton(const ControlSpec& spec) override { return BuildPictureButton(Where(), spec); }
  Panel3D& AddPanel(const ControlSpec& spec) override { return BuildPanel(Where(), spec); }
  TabStrip& AddTabStrip(const ControlSpec& spec) override { return BuildTabStrip(Where(), spec); }
  Image& AddImage(const ControlSpec& spec) override { return BuildImage(Where(), spec); }

 protected:
  virtual Placement Where() = 0;
};

}  // namespace forms::sim
