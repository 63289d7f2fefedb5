// Placing controls on a form, a panel or a tab page of the in-memory
// toolkit (forms/container_of.h). Every container hands the work to the
// form, which owns all of its controls and finds them by design name.
#pragma once

#include "forms/container_of.h"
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
using SimContainerOf = ContainerOf<Base, Placement>;

}  // namespace forms::sim
