// The icon form's place on the desktop: the tray icon when the desktop has a
// tray, otherwise a small window with the program's icon and its caption
// beneath. Either opens the form's system menu when clicked.
#pragma once

#include <QPoint>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

class QKeyEvent;
class QMenu;
class QMouseEvent;
class QPaintEvent;
class QSystemTrayIcon;

namespace forms::qt {

// The desktop icon window, for desktops without a tray.
class IconWidget : public QWidget {
 public:
  explicit IconWidget(std::function<void(QPoint)> open_menu);
  void Detach() { open_menu_ = nullptr; }
  QString caption;
  // The keyboard move of the Move command: arrows move, Enter ends, Escape
  // puts the icon back.
  void BeginKeyboardMove();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::function<void(QPoint)> open_menu_;
  bool key_moving_ = false;
  QPoint key_start_;
};

// The tray's own menu: the tray host shows it (a D-Bus menu for a
// StatusNotifierItem host, a pop-up for an XEmbed tray), so it is made ahead
// and kept up to date instead of being opened on a click.
struct TrayMenu {
  std::function<std::unique_ptr<QMenu>()> build;  // the menu as it should be now
  std::function<void(unsigned id)> choose;        // an entry chosen, by the id in its data
};

// Whether a tray is there is asked of the session bus (a StatusNotifierItem
// host) and of the X server (an XEmbed tray), in round trips on the main
// thread. This asks ahead on a worker whether either can be there at all,
// connecting Qt's session bus as it goes: where neither can, the icon form
// does not ask Qt. Called on the main thread once the application exists.
void BeginTrayQuestion();
// Waits for that worker, if one was started, and joins it; its answer stays
// for the icon form to take.
void EndTrayQuestion();

class DesktopIcon {
 public:
  // OPEN_MENU runs with the screen position to open the system menu at, for
  // the icon window; the tray offers TRAY_MENU.
  DesktopIcon(const std::string& caption, std::function<void(QPoint)> open_menu, TrayMenu tray_menu);
  ~DesktopIcon();
  void SetCaption(const std::string& caption);
  void Show();
  void Hide();
  // The Move command: the window manager moves the icon window, or the
  // keyboard does. False when no icon window is on the screen to move.
  bool Move();
  // Takes the icon off the desktop for good; its widgets go once the event
  // being handled is done with them.
  void Remove();
  // The icon window (made even when the tray shows the icon), or null once
  // it has gone.
  QWidget* Window() const { return icon_; }

 private:
  QPointer<IconWidget> icon_;
  void AskForTray();
  void RefreshTrayMenu();

  std::string caption_;
  bool tray_asked_ = false;

  QPointer<QSystemTrayIcon> tray_;
  TrayMenu tray_menu_source_;
  std::unique_ptr<QMenu> tray_menu_;
};

}  // namespace forms::qt
