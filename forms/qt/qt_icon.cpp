#include "qt_icon.h"

#include <QCursor>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include "qt_pictures.h"

namespace forms::qt {

IconWidget::IconWidget(std::function<void(QPoint)> open_menu)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint),
      open_menu_(std::move(open_menu)) {
  setFixedSize(72, 56);
  setAttribute(Qt::WA_TranslucentBackground, false);
  setFocusPolicy(Qt::StrongFocus);
}

void IconWidget::BeginKeyboardMove() {
  key_moving_ = true;
  key_start_ = pos();
  grabKeyboard();
}

void IconWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.drawPixmap((width() - 32) / 2, 2, Picture("icon"));
  p.setPen(Qt::black);
  p.drawText(QRect(0, 36, width(), 18), Qt::AlignHCenter | Qt::AlignTop, caption);
}

void IconWidget::mousePressEvent(QMouseEvent* event) {
  if (key_moving_) {
    key_moving_ = false;
    releaseKeyboard();
    return;
  }
  if (open_menu_ && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
    open_menu_(event->globalPosition().toPoint());
  }
}

void IconWidget::keyPressEvent(QKeyEvent* event) {
  if (!key_moving_) return QWidget::keyPressEvent(event);
  switch (event->key()) {
    case Qt::Key_Left: move(pos() + QPoint(-8, 0)); break;
    case Qt::Key_Right: move(pos() + QPoint(8, 0)); break;
    case Qt::Key_Up: move(pos() + QPoint(0, -8)); break;
    case Qt::Key_Down: move(pos() + QPoint(0, 8)); break;
    case Qt::Key_Escape: move(key_start_); [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key_moving_ = false;
      releaseKeyboard();
      break;
    default: break;
  }
}

DesktopIcon::DesktopIcon(const std::string& caption, std::function<void(QPoint)> open_menu) {
  icon_ = new IconWidget(open_menu);
  icon_->caption = QString::fromStdString(caption);
  icon_->setWindowTitle(QString::fromStdString(caption));
  QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                  : QRect(0, 0, 1024, 768);
  icon_->move(screen.left() + 8, screen.bottom() - icon_->height() - 8);
  if (QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(QIcon(Picture("icon")));
    tray_->setToolTip(QString::fromStdString(caption));
    QObject::connect(tray_, &QSystemTrayIcon::activated, tray_,
                     [open_menu](QSystemTrayIcon::ActivationReason) { open_menu(QCursor::pos()); });
  }
}

void DesktopIcon::SetCaption(const std::string& caption) {
  if (icon_) {
    icon_->caption = QString::fromStdString(caption);
    icon_->update();
  }
  if (tray_) tray_->setToolTip(QString::fromStdString(caption));
}

void DesktopIcon::Show() {
  if (tray_) {
    tray_->show();
  } else if (icon_) {
    icon_->show();
  }
}

void DesktopIcon::Hide() {
  if (tray_) tray_->hide();
  if (icon_) icon_->hide();
}

bool DesktopIcon::Move() {
  if (!icon_ || !icon_->isVisible()) return false;
  // The icon moves by the arrow keys, as the help says; a window manager's
  // own move would follow the mouse instead.
  icon_->BeginKeyboardMove();
  return true;
}

void DesktopIcon::Remove() {
  if (icon_) {
    icon_->Detach();
    icon_->hide();
    icon_->deleteLater();
  }
  if (tray_) {
    tray_->hide();
    tray_->deleteLater();
  }
}

}  // namespace forms::qt
