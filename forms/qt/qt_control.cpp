/*
 * Keeps the start-up hold flag, translates captions and Qt input states into the run-time's forms,
 * and places a control's widget. The hold ends through a call queued on the application object, so
 * it lasts until the event loop first delivers posted calls.
 */
#include "qt_control.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "forms/qt/qt_toolkit.h"
#include "qt_form.h"

namespace forms::qt {
namespace {

bool g_held_until_first_turn = false;

}  // namespace

void QtToolkit::HoldUntilFirstTurn() {
  g_held_until_first_turn = true;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [] { g_held_until_first_turn = false; }, Qt::QueuedConnection);
}

bool HeldUntilFirstTurn() { return g_held_until_first_turn; }

std::string WithoutAmpersand(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // Steps over the second "&" of a pair, so that "Save && E&xit" gives "Save & Exit".
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

int ButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton:
      return 1;
    case Qt::RightButton:
      return 2;
    case Qt::MiddleButton:
      return 4;
    default:
      return 0;
  }
}

// The buttons held are added up as bits: left and right together give 3.
int ButtonsCode(Qt::MouseButtons buttons) {
  return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) |
         (buttons & Qt::MiddleButton ? 4 : 0);
}

int ShiftCode(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
         (modifiers & Qt::AltModifier ? 4 : 0);
}

void QtControlCore::Place() {
  if (widget_) widget_->setGeometry(ToPxRect(bounds_, form_.Tppx(), form_.Tppy()));
}

}  // namespace forms::qt
