#include "qt_icon.h"

#include <xcb/xcb.h>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QWindow>

#include <cstdlib>
#include <future>
#include <string>

#include "qt_pictures.h"
#include "qt_root_quiet.h"

namespace forms::qt {
namespace {

// Whether any screen of the X server has an XEmbed tray: an owner of its
// _NET_SYSTEM_TRAY_Sn selection. An atom that was never made has no owner.
bool XEmbedTrayOwned(xcb_connection_t* c) {
  const int screens = xcb_setup_roots_length(xcb_get_setup(c));
  for (int i = 0; i < screens; ++i) {
    const std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(i);
    xcb_intern_atom_reply_t* atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, static_cast<std::uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t selection = atom != nullptr ? atom->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(atom);
    if (selection == XCB_ATOM_NONE) continue;
    xcb_get_selection_owner_reply_t* owner =
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection), nullptr);
    const bool owned = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
    std::free(owner);
    if (owned) return true;
  }
  return false;
}

// What the worker found: false when neither kind of tray can be there.
std::future<bool>& MaybeTray() {
  static std::future<bool> maybe;
  return maybe;
}

}  // namespace

void BeginTrayQuestion() {
  if (MaybeTray().valid()) return;
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* x = x11 != nullptr ? x11->connection() : nullptr;
  MaybeTray() = std::async(std::launch::async, [x] {
    // A StatusNotifierItem host registers with this watcher; Qt asks the
    // watcher next, on the same (now connected) session bus.
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected() && bus.interface()->isServiceRegistered(QStringLiteral("org.kde.StatusNotifierWatcher")))
      return true;
    return x != nullptr && XEmbedTrayOwned(x);
  });
}

// wait() returns once the worker's thread has ended: std::async's thread is
// joined by the first wait for its result.
void EndTrayQuestion() {
  if (MaybeTray().valid()) MaybeTray().wait();
}

IconWidget::IconWidget(std::function<void(QPoint)> open_menu)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint),
      open_menu_(std::move(open_menu)) {
  setFixedSize(72, 56);
  setAttribute(Qt::WA_TranslucentBackground, false);
  setFocusPolicy(Qt::StrongFocus);
  MarkQuietWindow(*this);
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
    case Qt::Key_Left:
      move(pos() + QPoint(-8, 0));
      break;
    case Qt::Key_Right:
      move(pos() + QPoint(8, 0));
      break;
    case Qt::Key_Up:
      move(pos() + QPoint(0, -8));
      break;
    case Qt::Key_Down:
      move(pos() + QPoint(0, 8));
      break;
    case Qt::Key_Escape:
      move(key_start_);
      [[fallthrough]];
    case Qt::Key_Return:
    case Qt::Key_Enter:
      key_moving_ = false;
      releaseKeyboard();
      break;
    default:
      break;
  }
}

DesktopIcon::DesktopIcon(const std::string& caption, std::function<void(QPoint)> open_menu, TrayMenu tray_menu)
    : tray_menu_source_(std::move(tray_menu)) {
  icon_ = new IconWidget(open_menu);
  icon_->caption = QString::fromStdString(caption);
  icon_->setWindowTitle(QString::fromStdString(caption));
  QRect screen =
      QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry() : QRect(0, 0, 1024, 768);
  icon_->move(screen.left() + 8, screen.bottom() - icon_->height() - 8);
  caption_ = caption;
}

// Asked at the first show, not when the icon is made, so that the worker
// has the form's whole load to answer in; nothing sees the tray's icon
// before it is shown.
void DesktopIcon::AskForTray() {
  if (tray_asked_) return;
  tray_asked_ = true;
  // Qt's own question takes round trips on this thread; where the worker
  // found neither a StatusNotifierItem watcher nor an XEmbed tray, its
  // answer could only be no.
  const bool maybe_tray = MaybeTray().valid() ? MaybeTray().get() : true;
  if (maybe_tray && QSystemTrayIcon::isSystemTrayAvailable()) {
    tray_ = new QSystemTrayIcon(QIcon(Picture("icon")));
    tray_->setToolTip(QString::fromStdString(caption_));
    tray_menu_ = std::make_unique<QMenu>();
    QObject::connect(tray_menu_.get(), &QMenu::aboutToShow, tray_menu_.get(), [this] { RefreshTrayMenu(); });
    QObject::connect(tray_menu_.get(), &QMenu::triggered, tray_menu_.get(), [this](QAction* action) {
      if (tray_menu_source_.choose) tray_menu_source_.choose(action->data().toUInt());
    });
    tray_->setContextMenu(tray_menu_.get());
    // A right click opens the context menu by itself; any other click opens
    // the same menu where the pointer is.
    QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [this](QSystemTrayIcon::ActivationReason reason) {
      if (reason == QSystemTrayIcon::Context || QGuiApplication::modalWindow() != nullptr) return;
      RefreshTrayMenu();
      tray_menu_->popup(QCursor::pos());
    });
  }
}

DesktopIcon::~DesktopIcon() {
  if (tray_) tray_->setContextMenu(nullptr);
}

// Makes the tray's menu hold what it should now. It is rebuilt only when that
// changed, so a tray host that has read the menu's layout keeps valid ids.
void DesktopIcon::RefreshTrayMenu() {
  if (!tray_menu_ || !tray_menu_source_.build) return;
  std::unique_ptr<QMenu> fresh = tray_menu_source_.build();
  QList<QAction*> now = tray_menu_->actions();
  QList<QAction*> wanted = fresh->actions();
  bool same = now.size() == wanted.size();
  for (qsizetype i = 0; same && i < now.size(); ++i) {
    same = now[i]->text() == wanted[i]->text() && now[i]->data() == wanted[i]->data() &&
           now[i]->isSeparator() == wanted[i]->isSeparator();
  }
  if (same) return;
  tray_menu_->clear();
  for (QAction* action : wanted) {
    fresh->removeAction(action);
    action->setParent(tray_menu_.get());
    tray_menu_->addAction(action);
  }
}

void DesktopIcon::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (icon_) {
    icon_->caption = QString::fromStdString(caption);
    icon_->update();
  }
  if (tray_) tray_->setToolTip(QString::fromStdString(caption));
}

void DesktopIcon::Show() {
  AskForTray();
  if (tray_) {
    RefreshTrayMenu();  // the system menu is complete by the time the icon shows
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
    tray_->setContextMenu(nullptr);
    tray_->deleteLater();
  }
  tray_menu_.reset();
  tray_menu_source_ = TrayMenu{};
  tray_asked_ = true;  // a show after this puts no tray icon up
}

}  // namespace forms::qt
