// The pictures the toolkit draws itself, in colours of the standard 16-colour
// palette: "speaker" (24 x 22, the preview buttons), "icon" (32 x 32, the
// program's icon: a quill over a note, drawn from packaging/icons/quillet.svg
// at the screen's device pixel ratio) and "logo" (181 x 50).
#pragma once

#include <QPixmap>
#include <string>

namespace forms::qt {

QPixmap Picture(const std::string& name);

// Starts drawing the program's icon on a worker, for the first Picture("icon")
// to take when it is asked: decoding the SVG (and loading Qt's SVG plug-in)
// then goes on while the program starts. Called on the main thread once the
// application exists; without it the icon is drawn when first asked for.
void BeginDrawingIcon();
// Waits for that worker, if one was started, and joins it; the drawing stays
// for the first Picture("icon").
void EndDrawingIcon();

}  // namespace forms::qt
