// The tab strip of the Qt forms: pages that cover the strip, and the tabs in
// the band below the lowest page control.
#pragma once

class QWidget;

namespace forms::qt {

// Lays out again every tab strip in WINDOW, after its client area changed
// size or its page controls were all placed.
void RelayoutStrips(QWidget& window);

}  // namespace forms::qt
