// The frame a form asks the window manager for, beyond what Qt tells it.
#pragma once

#include "forms/form.h"

class QWidget;

namespace forms::qt {

// Writes the Motif frame hints of WINDOW (already created) from SPEC: a title
// bar and border, plus the window menu, minimize and maximize buttons only
// when the form has them, and resizing only for a sizable border. Qt leaves
// out the decorations field for a title bar without buttons, and window
// managers then draw every button. Does nothing off X11.
void ApplyFrameHints(QWidget& window, const FormSpec& spec);

}  // namespace forms::qt
