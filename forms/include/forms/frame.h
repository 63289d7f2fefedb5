// The frame the window system puts around a form, with fixed metrics that
// every toolkit assumes until a real window manager says otherwise: a
// border of 1 pixel for Border::FixedSingle, 3 for FixedDialog and 4 for
// Sizable, none for Border::None, and a caption bar of 18 pixels when the
// form has a border and something to show on the bar (a caption, a control
// box, a minimize or a maximize button).
#pragma once

#include <string>

#include "forms/form.h"
#include "forms/geometry.h"

namespace forms {

// Whether a form of SPEC whose caption is CAPTION has a caption bar.
bool HasCaptionBar(const FormSpec& spec, const std::string& caption);

// The frame in pixels: left and top are where the client area starts inside
// the outer rectangle, width and height how much the frame takes off it.
Rect FrameExtra(const FormSpec& spec, const std::string& caption);

}  // namespace forms
