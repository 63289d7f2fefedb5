#include "qt_form.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <cmath>

#include "forms/frame.h"
#include "forms/qt/qt_toolkit.h"
#include "forms/system_menu.h"
#include "platform/backend.h"
#include "platform/window_table.h"
#include "qt_icon.h"
#include "qt_pictures.h"
#include "qt_tab_strip.h"
#include "qt_window_hints.h"

namespace forms::qt {

void ClientWidget::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), palette().window());
  if (canvas != nullptr && !canvas->Image().isNull()) p.drawImage(0, 0, canvas->Image());
}

void ClientWidget::resizeEvent(QResizeEvent*) {
  if (canvas != nullptr) canvas->Fit(size());
}

void FormWindow::BeginManualMove() {
  moving_ = true;
  grab_start_ = QCursor::pos();
  start_pos_ = pos();
  grabMouse();
}

void FormWindow::paintEvent(QPaintEvent*) {
  if (border_width <= 0) return;
  QPainter p(this);
  p.setPen(border);
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void FormWindow::mouseMoveEvent(QMouseEvent* event) {
  if (moving_) move(start_pos_ + (QCursor::pos() - grab_start_));
}

void FormWindow::mouseReleaseEvent(QMouseEvent* event) {
  if (!moving_) return;
  moving_ = false;
  releaseMouse();
}

void FormWindow::closeEvent(QCloseEvent* event) {
  // The form decides: a form without a control box stays, one with it unloads.
  event->ignore();
  if (form_ != nullptr) form_->CloseRequested();
}

void FormWindow::moveEvent(QMoveEvent*) {
  if (form_ != nullptr) form_->Moved();
}

QtForm::QtForm(QtToolkit& toolkit, const FormSpec& spec)
    : spec_(spec),
      caption_(spec.caption),
      bounds_(spec.bounds),
      state_(spec.state),
      tppx_(toolkit.TwipsPerPixelX()),
      tppy_(toolkit.TwipsPerPixelY()) {
  bool caption_bar = HasCaptionBar(spec, spec.caption);
  decorated_ = caption_bar;
  Qt::WindowFlags flags = Qt::Window;
  if (caption_bar) {
    // Only the hints the form asks for: no window menu, minimize or maximize
    // button unless its spec has them.
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (spec.control_box) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
    if (spec.min_button) flags |= Qt::WindowMinimizeButtonHint;
    if (spec.max_button) flags |= Qt::WindowMaximizeButtonHint;
  } else {
    flags |= Qt::FramelessWindowHint;
    border_px_ = spec.border == Border::None ? 0 : 1;
  }
  window_ = new FormWindow(*this, flags);
  window_->setWindowTitle(QString::fromStdString(caption_.empty() ? spec.window_title : caption_));
  // An icon form's own window is never shown: only the windows it owns
  // would take its icon, and none exists before the first turn.
  if (spec.icon_form && HeldUntilFirstTurn()) {
    QMetaObject::invokeMethod(
        window_, [window = window_] { window->setWindowIcon(QIcon(Picture("icon"))); }, Qt::QueuedConnection);
  } else {
    window_->setWindowIcon(QIcon(Picture("icon")));
  }
  window_->border = QColor(0, 0, 0);
  window_->border_width = border_px_;
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, ToQColor(spec.back_color));
  window_->setPalette(palette);
  window_->setAutoFillBackground(true);
  client_ = new ClientWidget(window_);
  client_->setPalette(palette);
  canvas_ = std::make_unique<QtCanvas>(*client_, tppx_, tppy_, ToQColor(spec.back_color));
  client_->canvas = canvas_.get();
  if (spec.icon_form) {
    std::shared_ptr<bool> alive = alive_;
    TrayMenu tray_menu{[this] { return BuildMenu(MenuPlace::kTray); },
                       [this, alive](unsigned id) {
                         // After the menu has closed, as for the system menu.
                         QTimer::singleShot(0, [this, alive, id] {
                           if (*alive && loaded_) CarryOut(static_cast<win::UINT>(id));
                         });
                       }};
    icon_ = std::make_unique<DesktopIcon>(
        caption_, [this](QPoint at) { OpenSystemMenu(at); }, std::move(tray_menu));
  }
  platform::WindowRecord record{0, 0, "ThunderForm", 0, caption_};
  hwnd_ = platform::Windows().Create(
      record, [this](win::UINT msg, win::WPARAM w, win::LPARAM l) { return HandleMessage(msg, w, l); });
  Layout();
}

QtForm::~QtForm() {
  if (loaded_) Teardown();
  *alive_ = false;
  controls_.clear();
}

void QtForm::Teardown() {
  loaded_ = false;
  visible_ = false;
  for (auto& control : controls_) control->Release();
  if (hwnd_ != 0) platform::Windows().Destroy(hwnd_);
  hwnd_ = 0;
  menu_.reset();
  if (window_) {
    window_->Detach();
    window_->hide();
    window_->deleteLater();  // the event being handled may come from one of its widgets
  }
  if (icon_) icon_->Remove();
  if (modal_loop_ != nullptr) modal_loop_->quit();
}

QSize QtForm::FrameExtra() const {
  if (!decorated_) return QSize(0, 0);
  if (window_ && window_->isVisible()) {
    QSize extra = window_->frameGeometry().size() - window_->size();
    if (extra.width() > 0 || extra.height() > 0) return extra;
  }
  // Before the window manager has framed the window, the frame the in-memory
  // toolkit assumes too.
  Rect frame = forms::FrameExtra(spec_, spec_.caption);
  return QSize(frame.width, frame.height);
}

void QtForm::Layout() {
  if (!window_) return;
  QRect outer = ToPxRect(bounds_, tppx_, tppy_);
  window_->move(outer.topLeft());
  SizeWithin(outer.size(), FrameExtra());
}

// Sizes the window so that it and a frame of the given extra size fill the
// design's outer size, and lays the client area out inside its border.
void QtForm::SizeWithin(QSize outer, QSize extra) {
  laid_out_extra_ = extra;
  QSize inner(std::max(1, outer.width() - extra.width()), std::max(1, outer.height() - extra.height()));
  if (spec_.border == Border::Sizable) {
    window_->resize(inner);
  } else {
    window_->setFixedSize(inner);
  }
  client_->setGeometry(border_px_, border_px_, inner.width() - 2 * border_px_, inner.height() - 2 * border_px_);
  canvas_->Fit(client_->size());
  RelayoutStrips(*window_);
}

// The outer size is the design's: once the window manager has framed the
// window with a frame other than the one assumed, the client area is sized
// again so that frame and client together keep that size. The position is
// left to the window manager's placement.
void QtForm::FitToFrame() {
  if (!window_ || !decorated_ || !window_->isVisible()) return;
  QSize extra = window_->frameGeometry().size() - window_->size();
  if ((extra.width() <= 0 && extra.height() <= 0) || extra == laid_out_extra_) return;
  SizeWithin(ToPxRect(bounds_, tppx_, tppy_).size(), extra);
}

void QtForm::SetToolTip(const std::string& text) {
  Form::SetToolTip(text);
  if (client_) client_->setToolTip(QString::fromStdString(text));
}

void QtForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (window_) window_->setWindowTitle(QString::fromStdString(caption));
  if (icon_) icon_->SetCaption(caption);
  if (hwnd_ == 0) return;
  if (platform::WindowRecord* record = platform::Windows().FindMutable(hwnd_)) record->caption = caption;
}

void QtForm::Show(ShowMode mode) {
  if (!loaded_) return;  // an unloaded form is not loaded again; make a new one
  visible_ = true;
  if (spec_.icon_form) {
    // The icon form is never shown as an ordinary window: only its icon.
    if (icon_) icon_->Show();
    return;
  }
  if (mode == ShowMode::Modal && modal_loop_ == nullptr) {
    if (window_->isVisible()) window_->hide();
    window_->setWindowModality(Qt::ApplicationModal);
  }
  RelayoutStrips(*window_);                          // the page controls are all in place by now
  window_->winId();                                  // the native window must exist before its frame hints are written
  if (decorated_) ApplyFrameHints(*window_, spec_);  // a frameless form keeps Qt's "no decorations"
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (mode == ShowMode::Modal && modal_loop_ == nullptr) {
    QEventLoop loop;
    modal_loop_ = &loop;
    std::shared_ptr<bool> alive = alive_;
    loop.exec();
    if (*alive) modal_loop_ = nullptr;
  }
}

void QtForm::SetVisible(bool visible) {
  if (!loaded_) return;
  if (visible) {
    Show(ShowMode::Modeless);
    return;
  }
  visible_ = false;
  if (icon_) icon_->Hide();
  if (window_ && !spec_.icon_form) window_->hide();
  if (modal_loop_ != nullptr) modal_loop_->quit();  // a hidden modal form lets its caller go on
}

void QtForm::SetWindowState(WindowState state) {
  if (!loaded_ || state == state_) return;
  state_ = state;
  if (!spec_.icon_form && window_) {
    Qt::WindowStates states = state == WindowState::Minimized   ? Qt::WindowMinimized
                              : state == WindowState::Maximized ? Qt::WindowMaximized
                                                                : Qt::WindowNoState;
    window_->setWindowState(states);
  }
  auto handler = on_resize;
  if (handler) handler();
}

void QtForm::Move(const Rect& bounds) {
  bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  bounds_ = bounds;
  if (!spec_.icon_form) Layout();
  if (resized && loaded_) {
    auto handler = on_resize;
    if (handler) handler();
  }
}

void QtForm::Unload() {
  if (!loaded_ || unloading_) return;
  unloading_ = true;
  std::shared_ptr<bool> alive = alive_;
  auto query = on_query_unload;
  if (query) query();
  auto unload = on_unload;
  if (unload) unload();
  if (!*alive) return;
  bool icon_form = spec_.icon_form;
  Teardown();
  unloading_ = false;
  if (icon_form) QtToolkit::IconFormUnloaded();
}

void QtForm::StartMove() {
  if (!window_ || !window_->isVisible()) return;
  QWindow* handle = window_->windowHandle();
  if (handle != nullptr && handle->startSystemMove()) return;
  window_->BeginManualMove();  // no window manager to do it
}

win::LRESULT QtForm::HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) {
  switch (msg) {
    case win::WM_NCLBUTTONDOWN:
      if (w == win::HTCAPTION) StartMove();
      return 0;
    case win::WM_SYSCOMMAND:
      CarryOut(static_cast<win::UINT>(w));
      return 0;
    case win::WM_CLOSE:
      Unload();
      return 0;
    default:
      return 0;
  }
}

namespace {

// On Wayland a client cannot place its own windows.
bool CompositorPlacesWindows() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

}  // namespace

std::unique_ptr<QMenu> QtForm::BuildMenu(MenuPlace place) {
  auto menu = std::make_unique<QMenu>();
  for (const platform::MenuItem& item : SystemMenuEntries(hwnd_)) {
    if (IsSeparator(item)) {
      menu->addSeparator();
      continue;
    }
    // The panel places a tray icon, and a Wayland compositor every window: no Move there.
    if (item.id == win::SC_MOVE && (place == MenuPlace::kTray || CompositorPlacesWindows())) continue;
    // Qt shows the text after a tab as the shortcut and keeps "&" as the mnemonic.
    QAction* action = menu->addAction(QString::fromStdString(item.caption));
    action->setData(static_cast<uint>(item.id));
  }
  return menu;
}

void QtForm::OpenSystemMenu(QPoint at) {
  if (!loaded_ || QGuiApplication::modalWindow() != nullptr) return;  // a modal form is in front
  menu_ = BuildMenu();
  std::shared_ptr<bool> alive = alive_;
  QObject::connect(menu_.get(), &QMenu::triggered, menu_.get(), [this, alive](QAction* action) {
    win::UINT id = static_cast<win::UINT>(action->data().toUInt());
    // After the menu has closed, so that a modal form opened by the command
    // does not run inside the menu's own event handling.
    QTimer::singleShot(0, [this, alive, id] {
      if (*alive) CarryOut(id);
    });
  });
  menu_->popup(at);
}

void QtForm::CarryOut(win::UINT id) {
  CarryOutSystemCommand(*this, id, [this](win::UINT command) { WindowSystemCommand(command); });
}

void QtForm::WindowSystemCommand(win::UINT id) {
  switch (id) {
    case win::SC_MOVE:
      if (!icon_ || !icon_->Move()) StartMove();
      return;
    default:
      // Switch To and Size: no window switcher is known on a plain X
      // desktop; nothing to do.
      return;
  }
}

void QtForm::SetKeyButton(ButtonRole role, QPushButton* button) {
  QPointer<QPushButton> target = button;
  auto click = [target] {
    if (target && target->isVisible()) target->click();
  };
  if (role == ButtonRole::Default) {
    for (auto& key : default_keys_) delete key;
    default_keys_[0] = new QShortcut(QKeySequence(Qt::Key_Return), window_);
    default_keys_[1] = new QShortcut(QKeySequence(Qt::Key_Enter), window_);
    for (auto& key : default_keys_) QObject::connect(key, &QShortcut::activated, key, click);
  } else if (role == ButtonRole::Cancel) {
    delete cancel_key_;
    cancel_key_ = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    QObject::connect(cancel_key_, &QShortcut::activated, cancel_key_, click);
  }
}

QWidget* QtForm::Window() const {
  QWidget* icon = icon_ ? icon_->Window() : nullptr;
  return icon != nullptr ? icon : static_cast<QWidget*>(window_);
}

std::unique_ptr<Form> MakeQtForm(QtToolkit& toolkit, const FormSpec& spec) {
  return std::make_unique<QtForm>(toolkit, spec);
}

QWidget* WindowOf(Form& form) { return dynamic_cast<QtForm&>(form).Window(); }
QWidget* ClientOf(Form& form) { return dynamic_cast<QtForm&>(form).Client(); }
QWidget* WidgetOf(Control& control) {
  auto* core = dynamic_cast<QtControlCore*>(&control);
  return core != nullptr ? core->Widget() : nullptr;
}
std::unique_ptr<QMenu> BuildSystemMenu(Form& form) { return dynamic_cast<QtForm&>(form).BuildMenu(); }
void ChooseSystemMenu(Form& form, win::UINT id) {
  auto& qt_form = dynamic_cast<QtForm&>(form);
  if (OffersSystemCommand(qt_form.hWnd(), id)) qt_form.CarryOut(id);
}

}  // namespace forms::qt
