// The pictures the toolkit draws itself, in colours of the standard 16-colour
// palette: "speaker" (24 x 22, the preview buttons), "icon" (32 x 32, the
// program's icon: a quill over a note, drawn from packaging/icons/quillet.svg
// at the screen's device pixel ratio) and "logo" (181 x 50).
#pragma once

#include <QPixmap>
#include <string>

namespace forms::qt {

QPixmap Picture(const std::string& name);

}  // namespace forms::qt
