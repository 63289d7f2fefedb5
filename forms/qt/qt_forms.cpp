// The Qt forms and controls. Each control is a Qt widget placed at its twips
// position converted to pixels, with a window handle in the platform's
// window table so that the logic's window calls reach it.
#include "qt_forms.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSystemTrayIcon>
#include <QTabBar>
#include <QTimer>
#include <QWindow>
#include <algorithm>

#include "forms/qt/qt_toolkit.h"
#include "platform/backend.h"
#include "platform/paths.h"
#include "platform/window_table.h"
#include "qt_pictures.h"
#include "qt_window_hints.h"

namespace forms::qt {
namespace {

// Strips the mnemonic marks so that a screen reader gets plain words: a single "&" is dropped,
// even at the very end, and "&&" becomes one "&". "&Save && E&xit" comes out as "Save & Exit".
std::string WithoutAmpersand(const std::string& caption) {
  std::string out;
  for (std::size_t i = 0; i < caption.size(); ++i) {
    if (caption[i] == '&') {
      // The extra step of i skips the second "&" of the pair; without it that one would be
      // examined again as a mark of its own.
      if (i + 1 < caption.size() && caption[i + 1] == '&') out += '&', ++i;
      continue;
    }
    out += caption[i];
  }
  return out;
}

// One button as a bit value, the same bits that ButtonsCode combines. Buttons other than these
// three give 0.
int ButtonCode(Qt::MouseButton button) {
  switch (button) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

// The buttons held down, as a sum of the ButtonCode values: left and middle together give 1 + 4 =
// 5.
int ButtonsCode(Qt::MouseButtons buttons) {
  return (buttons & Qt::LeftButton ? 1 : 0) | (buttons & Qt::RightButton ? 2 : 0) | (buttons & Qt::MiddleButton ? 4 : 0);
}

// The modifier keys as a sum of bits: Ctrl with Alt gives 2 + 4 = 6.
int ShiftCode(Qt::KeyboardModifiers modifiers) {
  return (modifiers & Qt::ShiftModifier ? 1 : 0) | (modifiers & Qt::ControlModifier ? 2 : 0) |
         (modifiers & Qt::AltModifier ? 4 : 0);
}

// Runs FN for each event on WATCHED; FN says whether it ate it. The filter
// lives as long as OWNER (WATCHED itself when not given): a control's filters
// go with the control, even when its widget is deleted later.
class Filter : public QObject {
 public:
  Filter(QObject* watched, std::function<bool(QEvent*)> fn) : Filter(watched, watched, std::move(fn)) {}
  // The owner becomes the Qt parent, which is why callers can write a bare "new Filter" and keep
  // no pointer. Qt drops a destroyed filter from the watched object by itself.
  Filter(QObject* watched, QObject* owner, std::function<bool(QEvent*)> fn) : QObject(owner), fn_(std::move(fn)) {
    watched->installEventFilter(this);
  }
  // Every event of the watched object comes through here, so each function must test the type
  // first. Returning true stops the event before the widget sees it.
  bool eventFilter(QObject* watched, QEvent* event) override { return fn_(event); }

 private:
  std::function<bool(QEvent*)> fn_;
};

// An entry with id 0 counts as a separator even without the flag, as it would have no command to
// carry out.
bool IsSeparator(const platform::MenuItem& item) { return item.id == 0 || (item.flags & win::MF_SEPARATOR) != 0; }

}  // namespace

class QtForm;

// ---------------------------------------------------------------------------
// What every control shares.

class QtControlCore {
 public:
  // Stores the parts and nothing more: the constructors of the concrete controls set up the
  // widget, call Place and, where the control has a handle, Register. The bounds are in twips.
  QtControlCore(QtForm& form, QWidget* widget, const Rect& bounds) : form_(form), widget_(widget), bounds_(bounds) {}
  // Gives up the window handle but does not delete the widget, which belongs to its Qt parent.
  virtual ~QtControlCore() { Release(); }
  QWidget* Widget() const { return widget_; }
  // Can be called twice: the form's Teardown releases each control, and the destructor calls it
  // again later. The handle has to go before the object does, because the handler given to the
  // window table holds a plain pointer to this control.
  void Release() {
    if (hwnd_ == 0) return;
    platform::Windows().Destroy(hwnd_);
    hwnd_ = 0;
  }

 protected:
  // Enters the control in the window table and routes the messages for its handle to the virtual
  // HandleMessage, so a control reacts to messages by overriding that. A control that skips this
  // call keeps handle 0.
  void Register(const std::string& class_name, const std::string& caption, win::HWND parent) {
    platform::WindowRecord record{parent, 0, class_name, 0, caption};
    hwnd_ = platform::Windows().Create(record, [this](win::UINT msg, win::WPARAM w, win::LPARAM l) {
      return HandleMessage(msg, w, l);
    });
  }
  // Keeps the caption in the window table equal to what the control shows. With no handle, before
  // Register or after Release, there is no record to update.
  void SyncCaption(const std::string& caption) {
    if (hwnd_ == 0) return;
    if (platform::WindowRecord* record = platform::Windows().FindMutable(hwnd_)) record->caption = caption;
  }
  virtual win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) { return 0; }
  // Virtual because a label also refits its face whenever its rectangle is set. Every change of
  // bounds_ through Move ends here.
  virtual void Place();

  QtForm& form_;
  // Turns null when Qt deletes the widget. After an unload the control object lives on in its form
  // while the widget goes, hence the tests of this pointer before use.
  QPointer<QWidget> widget_;
  // The context of every connection and filter that calls back into this
  // control: they end with it, although Qt may delete the widget later.
  QObject guard_;
  // The design rectangle in twips. It is the source for the pixel geometry and is not read back
  // from the widget, so rounding to pixels does not build up over repeated moves.
  Rect bounds_;
  win::HWND hwnd_ = 0;
  bool shown_ = true;
  template <class I>
  friend class QtControlOf;
};

// Joins a control's public interface to the shared core, so that a concrete class needs to write
// just what is particular to it. The same object is reachable both as Interface and as
// QtControlCore; WidgetOf relies on that.
template <class Interface>
class QtControlOf : public Interface, public QtControlCore {
 public:
  using QtControlCore::QtControlCore;
  win::HWND hWnd() const override { return hwnd_; }
  void SetVisible(bool visible) override {
    shown_ = visible;
    if (widget_) widget_->setVisible(visible);
  }
  // Answers what was last asked for, not what is on the screen: a control on a tab page that is
  // not in front still reports true, where QWidget::isVisible would say false.
  bool Visible() const override { return shown_; }
  Rect Bounds() const override { return bounds_; }
  void Move(const Rect& bounds) override {
    bounds_ = bounds;
    Place();
  }
  void SetFocus() override {
    if (widget_) widget_->setFocus(Qt::OtherFocusReason);
  }
};

// Where a new control goes.
struct QtPlacement {
  // The form that will own the control and whose twips ratio converts its position, whatever panel
  // or page the control sits in.
  QtForm* form;
  // The Qt parent, which the control's position is relative to.
  QWidget* parent;
  // The handle recorded as the parent in the window table.
  win::HWND parent_hwnd;
};

// Declared ahead of the control classes because QtContainerOf calls these builders, while the
// panel and the tab page are themselves containers built on it.
Label& BuildLabel(const QtPlacement& at, const ControlSpec& spec);
CommandButton& BuildButton(const QtPlacement& at, const ControlSpec& spec);
TextBox& BuildTextBox(const QtPlacement& at, const ControlSpec& spec);
ComboBox& BuildComboBox(const QtPlacement& at, const ControlSpec& spec);
PictureButton& BuildPictureButton(const QtPlacement& at, const ControlSpec& spec);
Panel3D& BuildPanel(const QtPlacement& at, const ControlSpec& spec);
TabStrip& BuildTabStrip(const QtPlacement& at, const ControlSpec& spec);
Image& BuildImage(const QtPlacement& at, const ControlSpec& spec);

// Gives a form, a panel or a tab page the same set of Add methods. They differ just in the
// placement that Where() returns, which is asked for anew at each Add.
template <class Base>
class QtContainerOf : public Base {
 public:
  using Base::Base;
  Label& AddLabel(const ControlSpec& spec) override { return BuildLabel(Where(), spec); }
  CommandButton& AddButton(const ControlSpec& spec) override { return BuildButton(Where(), spec); }
  TextBox& AddTextBox(const ControlSpec& spec) override { return BuildTextBox(Where(), spec); }
  ComboBox& AddComboBox(const ControlSpec& spec) override { return BuildComboBox(Where(), spec); }
  PictureButton& AddPictureButton(const ControlSpec& spec) override { return BuildPictureButton(Where(), spec); }
  Panel3D& AddPanel(const ControlSpec& spec) override { return BuildPanel(Where(), spec); }
  TabStrip& AddTabStrip(const ControlSpec& spec) override { return BuildTabStrip(Where(), spec); }
  Image& AddImage(const ControlSpec& spec) override { return BuildImage(Where(), spec); }

 protected:
  virtual QtPlacement Where() = 0;
};

// ---------------------------------------------------------------------------
// The form's windows.

void RelayoutStrips(QWidget& window);  // after the client area changed size

// The client area: paints the background drawing beneath the controls.
class ClientWidget : public QWidget {
 public:
  explicit ClientWidget(QWidget* parent) : QWidget(parent) {}
  // Not owned: the form holds the canvas and sets this after making both. The event handlers test
  // for null because the widget exists before its canvas does.
  QtCanvas* canvas = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The background goes down first, so that the area shows the form's colour where there is no
    // image to cover it.
    p.fillRect(rect(), palette().window());
    if (canvas != nullptr && !canvas->Image().isNull()) p.drawImage(0, 0, canvas->Image());
  }
  void resizeEvent(QResizeEvent*) override {
    // Keeps the drawing surface as large as the area it is painted on.
    if (canvas != nullptr) canvas->Fit(size());
  }
};

// The top-level window of a form. It passes close and move events on to the form and draws the
// thin border of a form without a window manager's frame.
class FormWindow : public QWidget {
 public:
  FormWindow(QtForm& form, Qt::WindowFlags flags) : QWidget(nullptr, flags), form_(&form) {}
  // The window is deleted later than the form is torn down, and possibly after the form is gone.
  // Clearing the pointer makes the close and move events that still arrive harmless to it.
  void Detach() { form_ = nullptr; }
  // Follows the mouse until the button is released: the move a window
  // manager would make, for desktops without one.
  void BeginManualMove() {
    moving_ = true;
    grab_start_ = QCursor::pos();
    start_pos_ = pos();
    // With the mouse grabbed, move and release events arrive even when the pointer leaves the
    // window. mouseReleaseEvent must give the grab back.
    grabMouse();
  }
  QColor border;
  int border_width = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent*) override;
  void paintEvent(QPaintEvent*) override {
    if (border_width <= 0) return;
    QPainter p(this);
    p.setPen(border);
    // With a one-pixel pen drawRect reaches one pixel past the rectangle's width and height, so
    // the right and bottom lines would fall outside the window without the -1.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  void mouseMoveEvent(QMouseEvent* event) override {
    // Works from the two starting points rather than adding up steps, so missed events cause no
    // drift. A window at (100, 100) grabbed at (150, 110) goes to (120, 95) when the cursor is at
    // (170, 105).
    if (moving_) move(start_pos_ + (QCursor::pos() - grab_start_));
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!moving_) return;
    moving_ = false;
    releaseMouse();
  }

 private:
  QtForm* form_;
  bool moving_ = false;
  QPoint grab_start_, start_pos_;
};

// The icon form on a desktop without a tray: a small window on the desktop
// with the program's icon and its caption beneath.
class IconWidget : public QWidget {
 public:
  // No parent, so the form's Teardown has to delete it. The strong focus policy lets it take keys
  // as well as clicks.
  explicit IconWidget(QtForm& form)
      : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnBottomHint), form_(&form) {
    setFixedSize(72, 56);
    setAttribute(Qt::WA_TranslucentBackground, false);
    setFocusPolicy(Qt::StrongFocus);
  }
  void Detach() { form_ = nullptr; }
  QString caption;
  // The keyboard move of the Move command: arrows move, Enter ends, Escape
  // puts the icon back.
  void BeginKeyboardMove() {
    // Grabbing the keyboard brings the arrow keys here whichever widget has the focus. Each way
    // out of the move, by key or by click, has to release it again.
    key_moving_ = true;
    key_start_ = pos();
    grabKeyboard();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // Centres the 32-pixel picture: in a width of 72 it starts at x = 20. The caption below starts
    // at y = 36, clear of the picture, which ends at 34.
    p.drawPixmap((width() - 32) / 2, 2, Picture("icon"));
    p.setPen(Qt::black);
    p.drawText(QRect(0, 36, width(), 18), Qt::AlignHCenter | Qt::AlignTop, caption);
  }
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override {
    if (!key_moving_) return QWidget::keyPressEvent(event);
    switch (event->key()) {
      case Qt::Key_Left: move(pos() + QPoint(-8, 0)); break;
      case Qt::Key_Right: move(pos() + QPoint(8, 0)); break;
      case Qt::Key_Up: move(pos() + QPoint(0, -8)); break;
      case Qt::Key_Down: move(pos() + QPoint(0, 8)); break;
      // Puts the icon back and then falls through, so that Escape ends the move and frees the
      // keyboard just as Enter does.
      case Qt::Key_Escape: move(key_start_); [[fallthrough]];
      case Qt::Key_Return:
      case Qt::Key_Enter:
        key_moving_ = false;
        releaseKeyboard();
        break;
      // Any other key leaves the move running.
      default: break;
    }
  }

 private:
  QtForm* form_;
  bool key_moving_ = false;
  QPoint key_start_;
};

// A form with its window, client area, canvas and controls. Sizes are kept in twips as the outer
// size, frame included, and turned into pixels at layout. The object may outlive its widgets after
// an unload, and handlers it calls may destroy it, which is what the QPointers and alive_ are for.
class QtForm : public QtContainerOf<Form> {
 public:
  QtForm(QtToolkit& toolkit, const FormSpec& spec);
  ~QtForm() override;

  win::HWND hWnd() const override { return hwnd_; }
  const FormSpec& Spec() const override { return spec_; }
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }
  void Show(ShowMode mode) override;
  void SetVisible(bool visible) override;
  bool Visible() const override { return loaded_ && visible_; }
  void SetWindowState(WindowState state) override;
  WindowState GetWindowState() const override { return state_; }
  Rect Bounds() const override { return bounds_; }
  void Move(const Rect& bounds) override;
  // The client area's width turned back into twips: at 15 twips per pixel, 200 pixels give 3000.
  // It excludes the frame, unlike Bounds().
  int ScaleWidth() const override { return static_cast<int>(std::lround(client_->width() * tppx_)); }
  int ScaleHeight() const override { return static_cast<int>(std::lround(client_->height() * tppy_)); }
  void Unload() override;
  bool Loaded() const override { return loaded_; }
  Canvas& Background() override { return *canvas_; }

  // The icon form has an ordinary window too, but that one stays hidden, so callers get the icon.
  QWidget* Window() const { return icon_ ? static_cast<QWidget*>(icon_) : static_cast<QWidget*>(window_); }
  QWidget* Client() const { return client_; }
  double Tppx() const { return tppx_; }
  double Tppy() const { return tppy_; }
  // The form owns every control, including those inside panels and tab pages. That keeps the
  // references returned by the Add methods valid until the form is destroyed, even after an
  // unload.
  void Adopt(std::unique_ptr<QtControlCore> control) { controls_.push_back(std::move(control)); }
  void CloseRequested() {
    if (spec_.control_box) Unload();
  }
  void Moved() {
    // Comes first because a move event can be the first sign that the window manager has framed
    // the window. The size is corrected from the design's, and then just the position is taken
    // over into bounds_.
    FitToFrame();
    if (window_ && !spec_.icon_form && window_->isVisible()) {
      bounds_.left = static_cast<int>(std::lround(window_->pos().x() * tppx_));
      bounds_.top = static_cast<int>(std::lround(window_->pos().y() * tppy_));
    }
  }
  std::unique_ptr<QMenu> BuildMenu();
  void OpenSystemMenu(QPoint at);
  void CarryOut(win::UINT id);
  // Whether the form's system menu has an entry with this id.
  bool Offers(win::UINT id);
  // The Default and Cancel keys.
  void SetKeyButton(ButtonRole role, QPushButton* button);

 protected:
  // Controls go into the client area, not the window itself, so their positions start inside the
  // drawn border.
  QtPlacement Where() override { return QtPlacement{this, client_, hwnd_}; }

 private:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l);
  void StartMove();
  QSize FrameExtra() const;
  void Layout();
  void FitToFrame();
  void Teardown();

  FormSpec spec_;
  std::string caption_;
  Rect bounds_;
  WindowState state_;
  double tppx_, tppy_;
  win::HWND hwnd_ = 0;
  // Starts true and is set to false by Teardown; nothing sets it back, so an unloaded form stays
  // unloaded.
  bool loaded_ = true;
  bool visible_ = false;
  // True while the unload handlers run, so that an Unload called from one of them returns at once
  // instead of raising them again.
  bool unloading_ = false;
  int border_px_ = 0;  // drawn by ourselves on a frameless form
  bool decorated_ = true;
  QSize laid_out_extra_;  // the frame that the last layout took off the outer size
  QPointer<FormWindow> window_;
  QPointer<IconWidget> icon_;
  QPointer<QSystemTrayIcon> tray_;
  QPointer<ClientWidget> client_;
  std::unique_ptr<QtCanvas> canvas_;
  // A member because popup() returns while the menu is still open; a local menu would be gone
  // before the user could choose.
  std::unique_ptr<QMenu> menu_;
  QPointer<QShortcut> default_keys_[2];
  QPointer<QShortcut> cancel_key_;
  // Points to the loop on the stack of a running modal Show, null otherwise. Others may ask it to
  // quit but do not own it.
  QEventLoop* modal_loop_ = nullptr;
  // Shared with timers and with methods that call handlers. The destructor sets it to false, so a
  // holder of a copy can tell that the form is gone without touching the form.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::unique_ptr<QtControlCore>> controls_;
};

void FormWindow::closeEvent(QCloseEvent* event) {
  // The form decides: a form without a control box stays, one with it unloads.
  event->ignore();
  if (form_ != nullptr) form_->CloseRequested();
}

void FormWindow::moveEvent(QMoveEvent*) {
  if (form_ != nullptr) form_->Moved();
}

void IconWidget::mousePressEvent(QMouseEvent* event) {
  // A click during a keyboard move drops the icon where it is and opens no menu.
  if (key_moving_) {
    key_moving_ = false;
    releaseKeyboard();
    return;
  }
  if (form_ != nullptr && (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)) {
    // The menu pops up at a screen position, so the global position is needed and not the one
    // inside the icon.
    form_->OpenSystemMenu(event->globalPosition().toPoint());
  }
}

// Builds the window, then the client area and its canvas, then the icon and the handle. Layout
// comes last because it sizes the client area and the canvas and so needs both. Nothing is shown
// until Show.
QtForm::QtForm(QtToolkit& toolkit, const FormSpec& spec)
    : spec_(spec),
      caption_(spec.caption),
      bounds_(spec.bounds),
      state_(spec.state),
      tppx_(toolkit.TwipsPerPixelX()),
      tppy_(toolkit.TwipsPerPixelY()) {
  // A bordered form with no caption and no buttons gets no title bar; it takes the frameless
  // branch below.
  bool caption_bar = spec.border != Border::None &&
                     (!spec.caption.empty() || spec.control_box || spec.min_button || spec.max_button);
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
    // With no window manager's frame, a bordered form needs a line of its own, one pixel wide;
    // Border::None gets none.
    border_px_ = spec.border == Border::None ? 0 : 1;
  }
  window_ = new FormWindow(*this, flags);
  window_->setWindowTitle(QString::fromStdString(caption_));
  window_->setWindowIcon(QIcon(Picture("icon")));
  window_->border = QColor(0, 0, 0);
  window_->border_width = border_px_;
  QPalette palette = window_->palette();
  palette.setColor(QPalette::Window, ToQColor(spec.back_color));
  window_->setPalette(palette);
  window_->setAutoFillBackground(true);
  client_ = new ClientWidget(window_);
  // The same palette as the window's, so that both areas have the form's background colour.
  client_->setPalette(palette);
  canvas_ = std::make_unique<QtCanvas>(*client_, tppx_, tppy_, ToQColor(spec.back_color));
  client_->canvas = canvas_.get();
  if (spec.icon_form) {
    // Made even when there is a tray; Show decides which of the two appears.
    icon_ = new IconWidget(*this);
    icon_->caption = QString::fromStdString(caption_);
    icon_->setWindowTitle(QString::fromStdString(caption_));
    // Falls back to a fixed rectangle when Qt reports no screen.
    QRect screen = QGuiApplication::primaryScreen() ? QGuiApplication::primaryScreen()->availableGeometry()
                                                    : QRect(0, 0, 1024, 768);
    // Lower left corner, 8 pixels from the edges. With the fallback rectangle, bottom() is 767, so
    // the 56-pixel icon lands at (8, 703).
    icon_->move(screen.left() + 8, screen.bottom() - icon_->height() - 8);
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
      tray_ = new QSystemTrayIcon(QIcon(Picture("icon")));
      tray_->setToolTip(QString::fromStdString(caption_));
      // The reason is ignored: any kind of activation opens the menu, at the cursor.
      QObject::connect(tray_, &QSystemTrayIcon::activated, tray_, [this](QSystemTrayIcon::ActivationReason) {
        OpenSystemMenu(QCursor::pos());
      });
    }
  }
  // A top-level record, with no parent. The handle made from it is the parent handle for controls
  // placed directly on the form.
  platform::WindowRecord record{0, 0, "ThunderForm", 0, caption_};
  hwnd_ = platform::Windows().Create(record, [this](win::UINT msg, win::WPARAM w, win::LPARAM l) {
    return HandleMessage(msg, w, l);
  });
  Layout();
}

QtForm::~QtForm() {
  // A form destroyed without an Unload still gives up its handles and windows, but its unload
  // handlers are not run.
  if (loaded_) Teardown();
  *alive_ = false;
  // The controls hold a reference to the form, so they go here, while its other members still
  // exist.
  controls_.clear();
}

// Takes the form off the screen and out of the window table but leaves the control objects in
// place, so references to them can still be used. The flags change first, so that anything called
// back meanwhile sees an unloaded form.
void QtForm::Teardown() {
  loaded_ = false;
  visible_ = false;
  // The controls' handles go before the handle of the form they belong to.
  for (auto& control : controls_) control->Release();
  if (hwnd_ != 0) platform::Windows().Destroy(hwnd_);
  hwnd_ = 0;
  // Can be deleted at once even for a command chosen from it: OpenSystemMenu runs commands from a
  // timer, not from the menu's own signal.
  menu_.reset();
  if (window_) {
    // Before hide(), so that no event caused by hiding comes back to the form.
    window_->Detach();
    window_->hide();
    window_->deleteLater();  // the event being handled may come from one of its widgets
  }
  if (icon_) {
    icon_->Detach();
    icon_->hide();
    icon_->deleteLater();
  }
  if (tray_) {
    tray_->hide();
    tray_->deleteLater();
  }
  // Lets a modal Show return. quit() just marks the loop as finished; Show goes on once the
  // handlers now running have returned.
  if (modal_loop_ != nullptr) modal_loop_->quit();
}

// How much wider and higher the outer size is than the window's inner size: nothing for a
// frameless form, the measured frame once there is one, and an assumed frame before that.
QSize QtForm::FrameExtra() const {
  if (!decorated_) return QSize(0, 0);
  if (window_ && window_->isVisible()) {
    QSize extra = window_->frameGeometry().size() - window_->size();
    if (extra.width() > 0 || extra.height() > 0) return extra;
  }
  // Before the window manager has framed the window, the frame the in-memory
  // toolkit assumes too.
  int border = spec_.border == Border::FixedSingle ? 1 : spec_.border == Border::FixedDialog ? 3 : 4;
  // The border on both sides, and 18 more in height for the title bar. A fixed dialog gives 6 by
  // 24, a sizable form 8 by 26.
  return QSize(2 * border, 2 * border + 18);
}

// Turns the design's outer rectangle into the window's position and inner size. An outer size of
// 300 by 200 pixels with a 6 by 24 frame gives an inner size of 294 by 176.
void QtForm::Layout() {
  if (!window_) return;
  QRect outer = ToPxRect(bounds_, tppx_, tppy_);
  QSize extra = FrameExtra();
  // Remembered so that FitToFrame can tell whether the real frame differs from the one used here.
  laid_out_extra_ = extra;
  // At least one pixel each way, even if the frame is larger than the design's whole size.
  QSize inner(std::max(1, outer.width() - extra.width()), std::max(1, outer.height() - extra.height()));
  window_->move(outer.topLeft());
  if (spec_.border == Border::Sizable) {
    window_->resize(inner);
  } else {
    // Fixes the minimum and maximum size along with the size, so the user cannot resize a form
    // whose border is not sizable.
    window_->setFixedSize(inner);
  }
  // Leaves room for the drawn border on all four sides: 100 by 50 with a border of 1 gives a
  // client area of 98 by 48 at (1, 1).
  client_->setGeometry(border_px_, border_px_, inner.width() - 2 * border_px_, inner.height() - 2 * border_px_);
  // Called directly because Qt holds back resize events for hidden widgets, and the canvas must
  // have its size before the form is first shown.
  canvas_->Fit(client_->size());
  // The tabs are placed in the visible part of their strip, which depends on the window's height.
  RelayoutStrips(*window_);
}

// The outer size is the design's: once the window manager has framed the
// window with a frame other than the one assumed, the client area is sized
// again so that frame and client together keep that size. The position is
// left to the window manager's placement.
void QtForm::FitToFrame() {
  if (!window_ || !decorated_ || !window_->isVisible()) return;
  QSize extra = window_->frameGeometry().size() - window_->size();
  // No difference means there is no frame yet, and the same difference as last time means the
  // layout already fits. The second test also ends the chain when resizing raises another move
  // event. For a 300 by 200 outer size laid out with 6 by 24, a real frame of 2 by 30 changes the
  // inner size to 298 by 170.
  if ((extra.width() <= 0 && extra.height() <= 0) || extra == laid_out_extra_) return;
  // Set before the resize, since the resize may lead back into this method.
  laid_out_extra_ = extra;
  QRect outer = ToPxRect(bounds_, tppx_, tppy_);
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

void QtForm::SetCaption(const std::string& caption) {
  caption_ = caption;
  if (window_) window_->setWindowTitle(QString::fromStdString(caption));
  if (icon_) {
    icon_->caption = QString::fromStdString(caption);
    // The icon's caption is a plain field, so nothing repaints it unless asked.
    icon_->update();
  }
  if (tray_) tray_->setToolTip(QString::fromStdString(caption));
  if (hwnd_ == 0) return;
  if (platform::WindowRecord* record = platform::Windows().FindMutable(hwnd_)) record->caption = caption;
}

// A modeless call returns at once. A modal call runs its own event loop and returns when the form
// is hidden or unloaded. A modal call while such a loop already runs just brings the window to the
// front.
void QtForm::Show(ShowMode mode) {
  if (!loaded_) return;  // an unloaded form is not loaded again; make a new one
  visible_ = true;
  if (spec_.icon_form) {
    // The icon form is never shown as an ordinary window: only its icon.
    if (tray_) {
      // The tray icon is preferred; the desktop icon serves where there was no tray when the form
      // was made.
      tray_->show();
    } else if (icon_) {
      icon_->show();
    }
    return;
  }
  if (mode == ShowMode::Modal && modal_loop_ == nullptr) {
    // Qt applies a change of modality when a window is shown, so a visible one has to be hidden
    // first.
    if (window_->isVisible()) window_->hide();
    window_->setWindowModality(Qt::ApplicationModal);
  }
  RelayoutStrips(*window_);  // the page controls are all in place by now
  window_->winId();  // the native window must exist before its frame hints are written
  if (decorated_) ApplyFrameHints(*window_, spec_);  // a frameless form keeps Qt's "no decorations"
  window_->show();
  window_->raise();
  window_->activateWindow();
  if (mode == ShowMode::Modal && modal_loop_ == nullptr) {
    QEventLoop loop;
    modal_loop_ = &loop;
    std::shared_ptr<bool> alive = alive_;
    loop.exec();
    // The form may have been destroyed while the loop ran, so the copied flag is asked before any
    // member is touched.
    if (*alive) modal_loop_ = nullptr;
  }
}

void QtForm::SetVisible(bool visible) {
  if (!loaded_) return;
  if (visible) {
    // Showing this way is modeless, so the call does not block.
    Show(ShowMode::Modeless);
    return;
  }
  visible_ = false;
  if (tray_) tray_->hide();
  if (icon_) icon_->hide();
  if (window_ && !spec_.icon_form) window_->hide();
  if (modal_loop_ != nullptr) modal_loop_->quit();  // a hidden modal form lets its caller go on
}

void QtForm::SetWindowState(WindowState state) {
  // Setting the state the form already has does nothing and raises no resize event.
  if (!loaded_ || state == state_) return;
  state_ = state;
  // An icon form has no window on show, but it still records the state and raises on_resize below,
  // so its logic can respond to Restore or Minimize.
  if (!spec_.icon_form && window_) {
    Qt::WindowStates states = state == WindowState::Minimized   ? Qt::WindowMinimized
                              : state == WindowState::Maximized ? Qt::WindowMaximized
                                                                : Qt::WindowNoState;
    window_->setWindowState(states);
  }
  // A copy, as the handler may replace on_resize or destroy the form while it runs. Nothing after
  // the call uses a member.
  auto handler = on_resize;
  if (handler) handler();
}

void QtForm::Move(const Rect& bounds) {
  // Compared before bounds_ is overwritten. A change of position alone raises no on_resize.
  bool resized = bounds.width != bounds_.width || bounds.height != bounds_.height;
  bounds_ = bounds;
  if (!spec_.icon_form) Layout();
  if (resized && loaded_) {
    auto handler = on_resize;
    if (handler) handler();
  }
}

// Runs the query handler, then the unload handler, then tears the form down. Neither handler
// returns an answer here, so the unload goes on after both, unless one of them destroyed the form.
void QtForm::Unload() {
  if (!loaded_ || unloading_) return;
  unloading_ = true;
  std::shared_ptr<bool> alive = alive_;
  auto query = on_query_unload;
  if (query) query();
  auto unload = on_unload;
  if (unload) unload();
  // The form was destroyed by a handler; its destructor has done the teardown and no member may be
  // used.
  if (!*alive) return;
  bool icon_form = spec_.icon_form;
  Teardown();
  unloading_ = false;
  // Comes last, when the form is already off the screen and out of the window table. It is a
  // static call and needs nothing from this form.
  if (icon_form) QtToolkit::IconFormUnloaded();
}

void QtForm::StartMove() {
  if (!window_ || !window_->isVisible()) return;
  QWindow* handle = window_->windowHandle();
  // The window manager does the move if it can; startSystemMove returns false where that is not
  // supported.
  if (handle != nullptr && handle->startSystemMove()) return;
  window_->BeginManualMove();  // no window manager to do it
}

// Messages sent to the form's handle. A button press reported on the caption starts a move, which
// lets the logic make a form without a title bar draggable. WM_CLOSE unloads even without a
// control box, unlike a close request from the window manager, which goes through CloseRequested.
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

std::unique_ptr<QMenu> QtForm::BuildMenu() {
  auto menu = std::make_unique<QMenu>();
  const std::vector<platform::MenuItem>* items = platform::Menus().SystemMenuItems(hwnd_);
  // Declared outside the branch because items may point to it for the whole loop below.
  std::vector<platform::MenuItem> standard;
  // No menu is recorded for this handle, so the standard entries are used. Offers makes the same
  // choice and the two must agree.
  if (items == nullptr) {
    standard = platform::MenuTable::StandardSystemMenu();
    items = &standard;
  }
  for (const platform::MenuItem& item : *items) {
    if (IsSeparator(item)) {
      menu->addSeparator();
      continue;
    }
    // Qt shows the text after a tab as the shortcut and keeps "&" as the mnemonic.
    QAction* action = menu->addAction(QString::fromStdString(item.caption));
    // The command id travels with the action; the triggered handler in OpenSystemMenu reads it
    // back.
    action->setData(static_cast<uint>(item.id));
  }
  return menu;
}

// Looks in the same entries that BuildMenu shows. Separators are left out, so id 0 is not offered.
bool QtForm::Offers(win::UINT id) {
  const std::vector<platform::MenuItem>* items = platform::Menus().SystemMenuItems(hwnd_);
  std::vector<platform::MenuItem> standard = platform::MenuTable::StandardSystemMenu();
  if (items == nullptr) items = &standard;
  return std::any_of(items->begin(), items->end(),
                     [id](const platform::MenuItem& item) { return !IsSeparator(item) && item.id == id; });
}

void QtForm::OpenSystemMenu(QPoint at) {
  if (!loaded_ || QGuiApplication::modalWindow() != nullptr) return;  // a modal form is in front
  // Replaces, and so deletes, the menu of an earlier call.
  menu_ = BuildMenu();
  std::shared_ptr<bool> alive = alive_;
  QObject::connect(menu_.get(), &QMenu::triggered, menu_.get(), [this, alive](QAction* action) {
    win::UINT id = static_cast<win::UINT>(action->data().toUInt());
    // After the menu has closed, so that a modal form opened by the command
    // does not run inside the menu's own event handling.
    QTimer::singleShot(0, [this, alive, id] {
      // The form may be destroyed between the choice and the timer. If it was merely unloaded,
      // CarryOut returns by itself.
      if (*alive) CarryOut(id);
    });
  });
  menu_->popup(at);
}

// Carries out a system command whether it came from the menu, from a WM_SYSCOMMAND message or from
// ChooseSystemMenu.
void QtForm::CarryOut(win::UINT id) {
  if (!loaded_) return;
  switch (id) {
    case win::SC_CLOSE:
      Unload();
      return;
    case win::SC_MOVE:
      // Move acts on what the user sees: the desktop icon if it is showing, otherwise the window.
      // Where no system move can be started, the icon is moved with the arrow keys.
      if (icon_ && icon_->isVisible()) {
        QWindow* handle = icon_->windowHandle();
        if (handle == nullptr || !handle->startSystemMove()) icon_->BeginKeyboardMove();
      } else {
        StartMove();
      }
      return;
    case win::SC_TASKLIST:
    case win::SC_SIZE:
      // No window switcher is known on a plain X desktop; nothing to do.
      return;
    case win::SC_RESTORE:
      // Goes through SetWindowState, so on_resize is raised as for a change made by the logic.
      SetWindowState(WindowState::Normal);
      return;
    case win::SC_MINIMIZE:
      SetWindowState(WindowState::Minimized);
      return;
    case win::SC_MAXIMIZE:
      SetWindowState(WindowState::Maximized);
      return;
    default: {
      // Ids not handled above, such as entries that the logic added to the menu, are handed to the
      // logic.
      auto handler = on_system_command;
      if (handler) handler(id);
    }
  }
}

void QtForm::SetKeyButton(ButtonRole role, QPushButton* button) {
  // The shortcuts belong to the window and may outlive the button, so the button is held by a
  // pointer that turns null with it.
  QPointer<QPushButton> target = button;
  auto click = [target] {
    // A hidden button, for instance one on a tab page that is not in front, does not respond to
    // the key. click() itself does nothing on a disabled button.
    if (target && target->isVisible()) target->click();
  };
  if (role == ButtonRole::Default) {
    // The last button given a role wins. Two shortcuts on the same key would be ambiguous to Qt,
    // and neither would fire its activated signal.
    for (auto& key : default_keys_) delete key;
    default_keys_[0] = new QShortcut(QKeySequence(Qt::Key_Return), window_);
    // Key_Enter is the one on the numeric keypad, a separate key to Qt.
    default_keys_[1] = new QShortcut(QKeySequence(Qt::Key_Enter), window_);
    for (auto& key : default_keys_) QObject::connect(key, &QShortcut::activated, key, click);
  } else if (role == ButtonRole::Cancel) {
    delete cancel_key_;
    cancel_key_ = new QShortcut(QKeySequence(Qt::Key_Escape), window_);
    QObject::connect(cancel_key_, &QShortcut::activated, cancel_key_, click);
  }
}

void QtControlCore::Place() {
  if (widget_) widget_->setGeometry(ToPxRect(bounds_, form_.Tppx(), form_.Tppy()));
}

// ---------------------------------------------------------------------------
// The controls.

class QtLabel : public QtControlOf<Label> {
 public:
  QtLabel(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QLabel(at.parent), spec.bounds), label_(static_cast<QLabel*>(widget_.data())) {
    // Captions are data: without this Qt might take one that looks like markup for rich text.
    label_->setTextFormat(Qt::PlainText);
    label_->setText(QString::fromStdString(spec.caption));
    caption_ = spec.caption;
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    label_->setFont(font);
    // After the text and font are set, because the label's Place measures both.
    Place();
    label_->show();
    Register("Static", caption_, at.parent_hwnd);
    new Filter(label_, &guard_, [this](QEvent* event) {
      if (event->type() != QEvent::MouseButtonPress) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto handler = on_mouse_down;
      if (handler) {
        QPointF at = mouse->position();
        // The position is inside the label and in twips: at 15 twips per pixel a press at (10, 4)
        // is reported as (150, 60).
        handler(ButtonCode(mouse->button()), ShiftCode(mouse->modifiers()),
                static_cast<int>(std::lround(at.x() * form_.Tppx())), static_cast<int>(std::lround(at.y() * form_.Tppy())));
      }
      // The label still gets the press; the handler merely listens.
      return false;
    });
  }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    if (label_) label_->setText(QString::fromStdString(caption));
    SyncCaption(caption);
    // The new text may need a narrower face, or no longer need one.
    Place();
  }
  std::string Caption() const override { return caption_; }
  void SetColors(win::COLORREF fore, win::COLORREF back) override {
    if (!label_) return;
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, ToQColor(fore));
    palette.setColor(QPalette::Window, ToQColor(back));
    label_->setPalette(palette);
    label_->setAutoFillBackground(true);
    // From now on the label has a background of its own, so Place keeps its hands off the face.
    painted_ = true;
    Place();
  }
  void SetFont(const std::string& face, double points) override {
    if (!label_) return;
    QFont font(QString::fromStdString(face));
    font.setPointSizeF(points);
    label_->setFont(font);
    // The new font comes without any narrowing, so the fit is worked out again.
    Place();
  }
  void SetAlignment(TextAlign align) override {
    if (!label_) return;
    Qt::Alignment h = align == TextAlign::Center ? Qt::AlignHCenter : align == TextAlign::Right ? Qt::AlignRight : Qt::AlignLeft;
    label_->setAlignment(h | Qt::AlignTop);
    Place();
  }

 protected:
  // The design's widths fit its own face; a wider substitute face would cut
  // the end off a caption ("Starting Soun"). A left-aligned label that paints
  // no background of its own keeps its design rectangle and narrows its face
  // until the caption fits; a painted or centred label is cut as designed.
  void Place() override {
    // First, because the room for the text is read from the new width.
    QtControlCore::Place();
    if (!label_ || painted_ || (label_->alignment() & Qt::AlignHorizontal_Mask) != Qt::AlignLeft) return;
    QFont font = label_->font();
    // Clears an earlier narrowing, so the text is measured at its natural width and a shorter
    // caption gets its full face back.
    font.setStretch(QFont::AnyStretch);
    int needed = QFontMetrics(font).horizontalAdvance(label_->text());
    int room = label_->width() - 1;
    // The stretch is a percentage: a label 91 pixels wide has room for 90, and text needing 120
    // gets 100 * 90 / 120 = 75. Below 50 it would be hard to read, so longer text is cut instead.
    if (needed > room && needed > 0) font.setStretch(std::max(50, 100 * room / needed));
    label_->setFont(font);
  }

 private:
  QPointer<QLabel> label_;
  std::string caption_;
  bool painted_ = false;
};

class QtButton : public QtControlOf<CommandButton> {
 public:
  QtButton(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QPushButton(at.parent), spec.bounds), button_(static_cast<QPushButton*>(widget_.data())) {
    // Return must do only what the form says, never click a button by itself.
    button_->setAutoDefault(false);
    button_->setDefault(false);
    button_->setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt reports moves just while a button is held, and on_mouse_move is meant
    // for plain hovering too.
    button_->setMouseTracking(true);
    caption_ = spec.caption;
    button_->setText(QString::fromStdString(caption_));
    // The text keeps its "&" for the underlined letter; the name read aloud must not have it.
    button_->setAccessibleName(QString::fromStdString(WithoutAmpersand(caption_)));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    button_->setFont(font);
    Place();
    button_->show();
    Register("Button", caption_, at.parent_hwnd);
    QObject::connect(button_, &QPushButton::clicked, &guard_, [this] {
      auto handler = on_click;  // a copy: the handler may unload the form
      if (handler) handler();
    });
    new Filter(button_, &guard_, [this](QEvent* event) {
      if (event->type() != QEvent::MouseMove) return false;
      auto* mouse = static_cast<QMouseEvent*>(event);
      auto handler = on_mouse_move;
      if (handler) {
        handler(ButtonsCode(mouse->buttons()), ShiftCode(mouse->modifiers()),
                static_cast<int>(std::lround(mouse->position().x() * form_.Tppx())),
                static_cast<int>(std::lround(mouse->position().y() * form_.Tppy())));
      }
      return false;
    });
  }
  void SetCaption(const std::string& caption) override {
    caption_ = caption;
    if (button_) {
      button_->setText(QString::fromStdString(caption));
      button_->setAccessibleName(QString::fromStdString(WithoutAmpersand(caption)));
    }
    SyncCaption(caption);
  }
  std::string Caption() const override { return caption_; }
  void SetRole(ButtonRole role) override {
    if (!button_) return;
    // Affects the button's look as the default one. The key itself is handled by the form's
    // shortcuts, set up in the next step.
    button_->setDefault(role == ButtonRole::Default);
    if (role != ButtonRole::Normal) form_.SetKeyButton(role, button_);
  }

 protected:
  // Lets the logic raise on_mouse_move by sending WM_MOUSEMOVE to the button's handle, with the
  // same arguments as a real move.
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) override {
    if (msg != win::WM_MOUSEMOVE) return 0;
    // Unpacks the message's key flags into the codes of ButtonsCode and ShiftCode: a w of 0x0009
    // is the left button with Ctrl, so button 1 and shift 2. The message has no flag for Alt.
    int button = ((w & 0x0001) ? 1 : 0) | ((w & 0x0002) ? 2 : 0) | ((w & 0x0010) ? 4 : 0);
    int shift = ((w & 0x0004) ? 1 : 0) | ((w & 0x0008) ? 2 : 0);
    auto handler = on_mouse_move;
    if (handler) {
      // The two halves of l are signed 16-bit pixel positions: 0xFFFF means -1 and not 65535,
      // which at 15 twips per pixel becomes -15.
      handler(button, shift, static_cast<int>(std::lround(static_cast<std::int16_t>(win::LOWORD(l)) * form_.Tppx())),
              static_cast<int>(std::lround(static_cast<std::int16_t>(win::HIWORD(l)) * form_.Tppy())));
    }
    return 0;
  }

 private:
  QPointer<QPushButton> button_;
  std::string caption_;
};

class QtTextBox : public QtControlOf<TextBox> {
 public:
  QtTextBox(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QLineEdit(at.parent), spec.bounds), edit_(static_cast<QLineEdit*>(widget_.data())) {
    edit_->setFrame(false);  // the 3-D panel around it is the frame
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    edit_->setFont(font);
    Place();
    edit_->show();
    Register("Edit", "", at.parent_hwnd);
    // Typing and SetText both raise textChanged, so the window table follows the text without
    // SetText doing anything about it.
    QObject::connect(edit_, &QLineEdit::textChanged, &guard_, [this](const QString& text) { SyncCaption(text.toStdString()); });
    new Filter(edit_, &guard_, [this](QEvent* event) { return Intercept(event); });
  }
  std::string Text() const override { return edit_ ? edit_->text().toStdString() : std::string(); }
  void SetText(const std::string& text) override {
    if (edit_) edit_->setText(QString::fromStdString(text));
  }
  void SetAccessibleName(const std::string& name) override {
    if (edit_) edit_->setAccessibleName(QString::fromStdString(WithoutAmpersand(name)));
  }

 private:
  // Turns Qt's focus and key events into the box's own events. For a key press, true means that
  // the box must not handle the key itself.
  bool Intercept(QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
      // A pop-up menu or another window taking the focus is no leaving of the box.
      auto reason = static_cast<QFocusEvent*>(event)->reason();
      if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason) return false;
      auto handler = on_lost_focus;
      if (handler) handler();
      return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      // A variable because the handler receives it in a form it can change, as the comparisons
      // further down show. For Enter a change has no effect.
      int code = 13;
      auto handler = on_key_press;
      if (handler) handler(code);
      return true;  // a one-line box adds nothing for Enter
    }
    QString text = key->text();
    // Arrows, function keys and the like carry no text and go on to the box unreported.
    if (text.size() != 1) return false;
    char16_t c = text.at(0).unicode();
    // Control characters go to the box unreported, so Ctrl+C (3) still copies. Backspace (8) is
    // the exception and is offered to the handler; Delete (127) is not.
    if ((c < 32 && c != 8) || c == 127) return false;
    int code = c;
    auto handler = on_key_press;
    if (!handler) return false;
    handler(code);
    // The handler may have closed the form and the box with it.
    if (!edit_) return true;
    if (code == 0) return true;  // swallowed: no character and no beep
    // Left as it was, so the box handles the original key in its usual way.
    if (code == static_cast<int>(c)) return false;
    if (code == 8) {
      edit_->backspace();
    } else {
      // The handler chose another character: if it turns "a" (97) into 65, "A" is inserted here
      // and the original key is swallowed. insert() replaces a selection, as typing would.
      edit_->insert(QString(QChar(static_cast<char16_t>(code))));
    }
    return true;
  }
  QPointer<QLineEdit> edit_;
};

class QtComboBox : public QtControlOf<ComboBox> {
 public:
  QtComboBox(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QComboBox(at.parent), spec.bounds), combo_(static_cast<QComboBox*>(widget_.data())) {
    combo_->setEditable(false);
    combo_->setFrame(false);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    combo_->setFont(font);
    Place();
    combo_->show();
    Register("ComboBox", "", at.parent_hwnd);
    QObject::connect(combo_, &QComboBox::currentIndexChanged, &guard_, [this](int index) {
      // Skips changes the list makes itself under Quietly, and a signal for the entry that is
      // already current.
      if (quiet_ || index == index_) return;
      // Set before the caption and the handler, both of which read the current entry through it.
      index_ = index;
      SyncCaption(Text());
      auto handler = on_click;
      if (handler) handler();
    });
  }
  void AddItem(const std::string& text) override {
    // Keeps the list sorted without regard to case; an equal entry goes after those already there.
    // Adding "BETA" to "Alpha", "beta" puts it at position 2.
    auto at = std::upper_bound(items_.begin(), items_.end(), text,
                               [](const std::string& a, const std::string& b) { return platform::paths::LessNoCase(a, b); });
    int position = static_cast<int>(at - items_.begin());
    items_.insert(at, text);
    // The current entry stays the same one although it moves down: with entry 1 current, an
    // insertion at 0 or 1 makes it 2.
    if (index_ >= 0 && position <= index_) ++index_;
    Quietly([&] { combo_->insertItem(position, QString::fromStdString(text)); });
  }
  void RemoveItem(int index) override {
    if (index < 0 || index >= ListCount()) return;
    items_.erase(items_.begin() + index);
    if (index == index_) {
      index_ = -1;  // no current entry, and no Click for it
      SyncCaption("");
    } else if (index < index_) {
      // An entry above the current one went away: with 3 current, removing 1 makes it 2.
      --index_;
    }
    // index_ is already corrected at this point, because Quietly hands it to Qt after the removal.
    Quietly([&] { combo_->removeItem(index); });
  }
  int ListCount() const override { return static_cast<int>(items_.size()); }
  std::string List(int index) const override {
    return index >= 0 && index < ListCount() ? items_[index] : std::string();
  }
  int ListIndex() const override { return index_; }
  void SetListIndex(int index) override {
    // -1 is allowed and means no current entry. Choosing the entry that is already current raises
    // no Click.
    if (index < -1 || index >= ListCount() || index == index_) return;
    // index_ is left to the signal handler; setting it here would make that handler take the
    // change for an old one and raise no Click.
    if (combo_) combo_->setCurrentIndex(index);  // the signal raises Click
  }
  std::string Text() const override { return index_ >= 0 ? items_[index_] : std::string(); }

 protected:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l) override {
    // The text of CB_FINDSTRING cannot ride in a 32-bit lParam: FindString is the way.
    return msg == win::CB_FINDSTRING ? win::CB_ERR : 0;
  }

 private:
  // Qt moves the current entry by itself when entries come and go; the list
  // keeps its own rule and tells Qt afterwards, without raising Click.
  template <class Fn>
  void Quietly(Fn fn) {
    if (!combo_) return;
    quiet_ = true;
    fn();
    // Overrules Qt's own choice. For example, Qt makes the first entry added to an empty list
    // current, while index_ is still -1. This must happen before quiet_ is cleared.
    combo_->setCurrentIndex(index_);
    quiet_ = false;
  }
  QPointer<QComboBox> combo_;
  std::vector<std::string> items_;
  int index_ = -1;
  bool quiet_ = false;
};

class QtPictureButton : public QtControlOf<PictureButton> {
 public:
  QtPictureButton(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QPushButton(at.parent), spec.bounds), button_(static_cast<QPushButton*>(widget_.data())) {
    button_->setAutoDefault(false);
    button_->setFocusPolicy(Qt::StrongFocus);
    button_->setIconSize(QSize(24, 22));
    // The caption is not shown on the button; it serves as the name for screen readers.
    accessible_ = WithoutAmpersand(spec.caption);
    if (!accessible_.empty()) button_->setAccessibleName(QString::fromStdString(accessible_));
    Place();
    button_->show();
    Register("Button", "", at.parent_hwnd);
    QObject::connect(button_, &QPushButton::clicked, &guard_, [this] {
      auto handler = on_click;
      if (handler) handler();
    });
  }
  void SetPicture(const std::string& picture) override {
    if (!button_) return;
    button_->setIcon(QIcon(Picture(picture)));
    // Screen readers need a name for a button that only shows a picture.
    if (accessible_.empty() && picture == "speaker") {
      button_->setAccessibleName(QStringLiteral("Preview"));
      button_->setToolTip(QStringLiteral("Preview"));
    }
  }

 private:
  QPointer<QPushButton> button_;
  std::string accessible_;
};

// A sunken frame that is both a control and a container.
class QtPanel : public QtContainerOf<QtControlOf<Panel3D>> {
 public:
  QtPanel(const QtPlacement& at, const ControlSpec& spec)
      : QtContainerOf(*at.form, new QFrame(at.parent), spec.bounds), frame_(static_cast<QFrame*>(widget_.data())) {
    frame_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    frame_->setLineWidth(1);
    Place();
    frame_->show();
    Register("SSPanel", spec.caption, at.parent_hwnd);
  }

 protected:
  // Controls on the panel are positioned inside its frame and have its handle as parent, but they
  // belong to the form.
  QtPlacement Where() override { return QtPlacement{&form_, frame_, hwnd_}; }

 private:
  QPointer<QFrame> frame_;
};

// The tab strip: the pages cover the strip from its top-left corner, where
// their controls are placed, and the tabs sit in the band below the lowest
// page control. A strip may reach below the window's client area (the
// designed dialog's does, by 17 pixels), so the tabs go in the part of that
// band that can be seen, in a compact style that fits a band of 15 pixels.
class StripWidget : public QWidget {
 public:
  explicit StripWidget(QWidget* parent) : QWidget(parent) {
    frame = new QFrame(this);
    frame->setFrameStyle(QFrame::Box | QFrame::Raised);
    bar = new QTabBar(this);
    // The tabs hang below the pages.
    bar->setShape(QTabBar::RoundedSouth);
    bar->setDrawBase(false);
    bar->setExpanding(false);
    bar->setStyleSheet(QStringLiteral(
        "QTabBar::tab { height: 12px; padding: 0px 8px 1px 8px; border: 1px solid #808080;"
        " border-top: none; background: #c0c0c0; margin-right: 2px; }"
        "QTabBar::tab:selected { margin-top: 0px; }"
        "QTabBar::tab:!selected { background: #b0b0b0; margin-top: 1px; margin-bottom: 2px; }"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPointSizeF(8.25);
    bar->setFont(font);
  }
  // Places the tabs as low as can be seen but below the page controls. With lowest 150, a strip
  // 200 high of which 180 is visible, and tabs 15 high, bar_top is max(151, 165) = 165. With
  // lowest 170 it is 171, and the tabs shrink to the 9 pixels left.
  void Relayout() {
    int lowest = 0;  // the bottom of the lowest page control
    for (QWidget* page : pages) {
      // Direct children are enough: what sits inside a panel lies within the panel's own
      // rectangle. Pages that are not in front count too, so the tabs do not jump when the page
      // changes.
      for (QWidget* child : page->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        lowest = std::max(lowest, child->geometry().bottom() + 1);
      }
    }
    int seen = height();
    if (QWidget* top = window(); top != nullptr && top != this) {
      // The part of the strip above the window's lower edge: a strip at y = 20 in a window 200
      // high shows at most 180 pixels.
      seen = std::min(seen, top->height() - mapTo(top, QPoint(0, 0)).y());
    }
    int bar_height = bar->sizeHint().height();
    int bar_top = std::max(lowest + 1, std::min(seen, height()) - bar_height);  // + 1: see below
    bar_height = std::max(1, std::min(bar_height, seen - bar_top));
    frame->setGeometry(0, 0, width(), bar_top + 1);
    for (QWidget* page : pages) page->setGeometry(0, 0, width(), std::max(bar_top, lowest));
    // One pixel up, over the page frame's bottom edge: the tab in front covers
    // it and so joins its page; the others hang below it.
    bar->setGeometry(2, bar_top - 1, std::min(width() - 4, bar->sizeHint().width()), bar_height + 1);
    // The bar overlaps the frame by a pixel and has to lie on top of it and of the pages.
    bar->raise();
  }
  QFrame* frame;
  QTabBar* bar;
  // Children of the strip, which Qt deletes with it; index i is the page of tab i.
  std::vector<QWidget*> pages;

 protected:
  void resizeEvent(QResizeEvent*) override { Relayout(); }
};

class QtTabStrip;

void RelayoutStrips(QWidget& window) {
  // dynamic_cast, not findChildren<StripWidget*>: the class has no meta-object of its own.
  for (QWidget* child : window.findChildren<QWidget*>()) {
    // findChildren looks through all levels, so a strip inside a panel is found as well.
    if (auto* strip = dynamic_cast<StripWidget*>(child)) strip->Relayout();
  }
}

// One page as a container. It is no control and has no handle of its own: its controls are
// recorded under the strip's handle and owned by the form.
class QtTabPage : public QtContainerOf<Container> {
 public:
  QtTabPage(QtForm& form, QWidget* page, win::HWND strip) : form_(form), page_(page), strip_(strip) {}

 protected:
  QtPlacement Where() override { return QtPlacement{&form_, page_, strip_}; }

 private:
  QtForm& form_;
  QPointer<QWidget> page_;
  win::HWND strip_;
};

class QtTabStrip : public QtControlOf<TabStrip> {
 public:
  QtTabStrip(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new StripWidget(at.parent), spec.bounds), strip_(static_cast<StripWidget*>(widget_.data())) {
    Place();
    strip_->show();
    Register("MhTab", "", at.parent_hwnd);
    QObject::connect(strip_->bar, &QTabBar::currentChanged, &guard_, [this](int index) { ShowPage(index); });
  }
  Container& AddPage(const std::string& caption) override {
    auto* page = new QWidget(strip_);
    // Both lists get the page before the tab is added, because the first tab becomes current at
    // once and its signal calls ShowPage.
    strip_->pages.push_back(page);
    pages_.push_back(std::make_unique<QtTabPage>(form_, page, hwnd_));
    strip_->bar->addTab(QString::fromStdString(caption));
    strip_->Relayout();
    // Adding a further tab does not change the current one and raises no signal, so the pages are
    // brought in line here.
    ShowPage(strip_->bar->currentIndex());
    // The reference stays valid as more pages are added, since the vector holds pointers to the
    // pages.
    return *pages_.back();
  }
  int PageCount() const override { return static_cast<int>(pages_.size()); }
  int CurrentPage() const override { return strip_ ? strip_->bar->currentIndex() : -1; }
  void SetCurrentPage(int index) override {
    if (strip_ && index >= 0 && index < PageCount()) strip_->bar->setCurrentIndex(index);
  }
  QTabBar* Bar() const { return strip_ ? strip_->bar : nullptr; }

 private:
  void ShowPage(int index) {
    if (!strip_) return;
    // At most one page is visible; an index of -1 hides them all.
    for (int i = 0; i < static_cast<int>(strip_->pages.size()); ++i) strip_->pages[i]->setVisible(i == index);
    strip_->bar->raise();
  }
  QPointer<StripWidget> strip_;
  std::vector<std::unique_ptr<QtTabPage>> pages_;
};

class QtImage : public QtControlOf<Image> {
 public:
  QtImage(const QtPlacement& at, const ControlSpec& spec)
      : QtControlOf(*at.form, new QLabel(at.parent), spec.bounds), label_(static_cast<QLabel*>(widget_.data())) {
    // Windowless, as the run-time's images: no handle and no input.
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Place();
    label_->show();
  }
  void SetPicture(const std::string& picture) override {
    if (label_) label_->setPixmap(Picture(picture));
  }

 private:
  QPointer<QLabel> label_;
};

template <class T>
T& Build(const QtPlacement& at, const ControlSpec& spec) {
  // Makes the control and hands it to the form. The reference is taken before the move, which
  // leaves the pointer empty.
  auto control = std::make_unique<T>(at, spec);
  T& made = *control;
  at.form->Adopt(std::move(control));
  return made;
}

Label& BuildLabel(const QtPlacement& at, const ControlSpec& spec) { return Build<QtLabel>(at, spec); }
CommandButton& BuildButton(const QtPlacement& at, const ControlSpec& spec) { return Build<QtButton>(at, spec); }
TextBox& BuildTextBox(const QtPlacement& at, const ControlSpec& spec) { return Build<QtTextBox>(at, spec); }
ComboBox& BuildComboBox(const QtPlacement& at, const ControlSpec& spec) { return Build<QtComboBox>(at, spec); }
PictureButton& BuildPictureButton(const QtPlacement& at, const ControlSpec& spec) {
  return Build<QtPictureButton>(at, spec);
}
Panel3D& BuildPanel(const QtPlacement& at, const ControlSpec& spec) { return Build<QtPanel>(at, spec); }
TabStrip& BuildTabStrip(const QtPlacement& at, const ControlSpec& spec) { return Build<QtTabStrip>(at, spec); }
Image& BuildImage(const QtPlacement& at, const ControlSpec& spec) { return Build<QtImage>(at, spec); }

// ---------------------------------------------------------------------------

std::unique_ptr<Form> MakeQtForm(QtToolkit& toolkit, const FormSpec& spec) {
  return std::make_unique<QtForm>(toolkit, spec);
}

// The reference cast throws std::bad_cast for a form made by another toolkit.
QWidget* WindowOf(Form& form) { return dynamic_cast<QtForm&>(form).Window(); }
QWidget* ClientOf(Form& form) { return dynamic_cast<QtForm&>(form).Client(); }
QWidget* WidgetOf(Control& control) {
  // Casts across from the public interface to the shared core; a control not built on that core
  // gives null.
  auto* core = dynamic_cast<QtControlCore*>(&control);
  return core != nullptr ? core->Widget() : nullptr;
}
std::unique_ptr<QMenu> BuildSystemMenu(Form& form) { return dynamic_cast<QtForm&>(form).BuildMenu(); }
void ChooseSystemMenu(Form& form, win::UINT id) {
  auto& qt_form = dynamic_cast<QtForm&>(form);
  // Behaves like a user's choice: an id that the menu does not have is ignored. The command runs
  // at once, without the timer that OpenSystemMenu needs for a real menu.
  if (qt_form.Offers(id)) qt_form.CarryOut(id);
}

}  // namespace forms::qt
