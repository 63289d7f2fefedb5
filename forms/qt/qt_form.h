// The Qt form: its window (FormWindow), the client area that paints the
// background drawing beneath the controls, and the form's steps: showing,
// modal runs, window states, the frame it is laid out in, unloading, the
// system menu and the Default and Cancel keys. The icon form's desktop icon
// and tray icon are in qt_icon.h.
#pragma once

#include <QColor>
#include <QPoint>
#include <QPointer>
#include <QShortcut>
#include <QSize>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "forms/form.h"
#include "qt_canvas.h"
#include "qt_control.h"

class QEventLoop;
class QMenu;
class QPushButton;

namespace forms::qt {

class DesktopIcon;
class QtForm;
class QtToolkit;

// The client area: paints the background drawing beneath the controls.
class ClientWidget : public QWidget {
 public:
  explicit ClientWidget(QWidget* parent) : QWidget(parent) {}
  QtCanvas* canvas = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;
};

class FormWindow : public QWidget {
 public:
  FormWindow(QtForm& form, Qt::WindowFlags flags) : QWidget(nullptr, flags), form_(&form) {}
  void Detach() { form_ = nullptr; }
  // Follows the mouse until the button is released: the move a window
  // manager would make, for desktops without one.
  void BeginManualMove();
  QColor border;
  int border_width = 0;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void moveEvent(QMoveEvent*) override;
  void paintEvent(QPaintEvent*) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QtForm* form_;
  bool moving_ = false;
  QPoint grab_start_, start_pos_;
};

// The icon form on a desktop without a tray: a small window on the desktop

class QtForm : public QtContainerOf<Form> {
 public:
  QtForm(QtToolkit& toolkit, const FormSpec& spec);
  ~QtForm() override;

  win::HWND hWnd() const override { return hwnd_; }
  const FormSpec& Spec() const override { return spec_; }
  void SetCaption(const std::string& caption) override;
  std::string Caption() const override { return caption_; }
  void SetToolTip(const std::string& text) override;
  void Show(ShowMode mode) override;
  void SetVisible(bool visible) override;
  bool Visible() const override { return loaded_ && visible_; }
  void SetWindowState(WindowState state) override;
  WindowState GetWindowState() const override { return state_; }
  Rect Bounds() const override { return bounds_; }
  void Move(const Rect& bounds) override;
  int ScaleWidth() const override { return static_cast<int>(std::lround(client_->width() * tppx_)); }
  int ScaleHeight() const override { return static_cast<int>(std::lround(client_->height() * tppy_)); }
  void Unload() override;
  bool Loaded() const override { return loaded_; }
  Canvas& Background() override { return *canvas_; }

  // The icon form's desktop icon window, every other form's window.
  QWidget* Window() const;
  QWidget* Client() const { return client_; }
  double Tppx() const { return tppx_; }
  double Tppy() const { return tppy_; }
  void Adopt(std::unique_ptr<QtControlCore> control) { controls_.push_back(std::move(control)); }
  void CloseRequested() {
    if (spec_.control_box) Unload();
  }
  void Moved() {
    FitToFrame();
    if (window_ && !spec_.icon_form && window_->isVisible()) {
      bounds_.left = static_cast<int>(std::lround(window_->pos().x() * tppx_));
      bounds_.top = static_cast<int>(std::lround(window_->pos().y() * tppy_));
    }
  }
  // The system menu as the icon window offers it, or as the tray offers it:
  // without Move, which has nothing to move there.
  enum class MenuPlace { kWindow, kTray };
  std::unique_ptr<QMenu> BuildMenu(MenuPlace place = MenuPlace::kWindow);
  void OpenSystemMenu(QPoint at);
  void CarryOut(win::UINT id);
  // The Default and Cancel keys.
  void SetKeyButton(ButtonRole role, QPushButton* button);

 protected:
  QtPlacement Where() override { return QtPlacement{this, client_, hwnd_}; }

 private:
  win::LRESULT HandleMessage(win::UINT msg, win::WPARAM w, win::LPARAM l);
  void StartMove();
  // Move, Size and Switch To: what a window manager would do.
  void WindowSystemCommand(win::UINT id);
  QSize FrameExtra() const;
  void Layout();
  void FitToFrame();
  void SizeWithin(QSize outer, QSize extra);
  void Teardown();

  FormSpec spec_;
  std::string caption_;
  Rect bounds_;
  WindowState state_;
  double tppx_, tppy_;
  win::HWND hwnd_ = 0;
  bool loaded_ = true;
  bool visible_ = false;
  bool unloading_ = false;
  int border_px_ = 0;  // drawn by ourselves on a frameless form
  bool decorated_ = true;
  QSize laid_out_extra_;  // the frame that the last layout took off the outer size
  QPointer<FormWindow> window_;
  std::unique_ptr<DesktopIcon> icon_;  // the icon form's only
  QPointer<ClientWidget> client_;
  std::unique_ptr<QtCanvas> canvas_;
  std::unique_ptr<QMenu> menu_;
  QPointer<QShortcut> default_keys_[2];
  QPointer<QShortcut> cancel_key_;
  QEventLoop* modal_loop_ = nullptr;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::vector<std::unique_ptr<QtControlCore>> controls_;
};

// Makes control T at AT and gives it to its form, which owns its controls.
template <class T>
T& Build(const QtPlacement& at, const ControlSpec& spec) {
  return MakeControl<T>(*at.form, at, spec);
}

}  // namespace forms::qt
