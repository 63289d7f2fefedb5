// The Qt 6 Widgets toolkit: the forms and controls of the desktop. Needs a
// QApplication made before it. Geometry is designed in twips and placed in
// device-independent pixels at 1440 / logical DPI twips per pixel (15 at
// 96 dpi), so a device pixel ratio scales the whole form alike.
//
// Behind it, in forms/qt: qt_control (what every control shares), qt_form
// (the form and its windows), qt_icon (the icon form's desktop icon and tray
// icon), qt_controls, qt_tab_strip, qt_canvas and qt_root_quiet (Qt's X
// connection while only the icon is up). What no toolkit does
// differently is in forms/core (forms/toolkit.h says where).
#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/file_dialog.h"
#include "forms/file_filter.h"
#include "forms/toolkit.h"
#include "platform/backend.h"

class QMenu;
class QSocketNotifier;
class QWidget;

namespace forms::qt {

class QtToolkit : public Toolkit {
 public:
  // Turns quitOnLastWindowClosed off (the program ends when its icon form
  // unloads, not with its last window) and shows run-time errors in a
  // message box that does not block the event loop.
  QtToolkit();
  std::unique_ptr<Form> CreateForm(const FormSpec& spec) override;
  std::unique_ptr<FileDialog> CreateFileDialog(Form& owner) override;
  double TwipsPerPixelX() const override;
  double TwipsPerPixelY() const override;
  int ScreenWidth() const override;
  int ScreenHeight() const override;

  // Sets going on workers what the first form would otherwise wait for: its
  // icon's drawing and the session bus the tray question asks. Called once
  // the application exists, so that they run while the program starts.
  // From then on, while only the icon is up, Qt's X connection leaves the
  // root's property changes unheard (qt_root_quiet.h).
  static void BeginStart();
  // Waits for those workers and joins them, keeping what they found, and
  // leaves the root's mask as Qt set it. Called before the program ends,
  // and before the application they use goes: a worker whose answer was
  // never asked for (the tray question of an icon that starts hidden) is
  // otherwise still there, or still running, then.
  static void EndStart();

  // From now until the event loop's first turn, what the start's first
  // turn can do without waiting is left to it: a new button's caption
  // reaches its Qt widget then (the form's own readers have it at once), and
  // an icon form's own window, which is never shown, gets its icon then. Qt
  // joins the accessibility bus, waiting on it, at its first accessibility
  // event, and a button's text is one; the icon is drawn on a worker. Held
  // back, the icon's window is up first, as an empty program's first window
  // is before its first such event. BeginStart holds them.
  static void HoldUntilFirstTurn();

  // What happens when the icon form unloads; by default the application quits.
  static void SetOnIconFormUnloaded(std::function<void()> fn);
  static void IconFormUnloaded();
};

// The platform's event loop on Qt's: posts are queued to the main thread,
// timers are Qt's own timers of one object and descriptors are watched by
// QSocketNotifiers.
class QtEventLoop : public platform::EventLoop {
 public:
  QtEventLoop();
  ~QtEventLoop() override;
  void Post(std::function<void()> fn) override;
  TimerId StartTimer(int interval_ms, std::function<void()> fn) override;
  void StopTimer(TimerId id) override;
  void WatchFd(int fd, std::function<void()> on_readable) override;
  void UnwatchFd(int fd) override;
  std::int64_t NowMs() const override { return clock_.elapsed(); }
  int Run() override;
  void Quit(int code) override;

 private:
  class Timers;
  struct Watched {
    QSocketNotifier* notifier = nullptr;
    // Shared so that a callback may unwatch its own descriptor while it runs.
    std::shared_ptr<std::function<void()>> on_readable;
  };
  void Readable(int fd);

  QObject context_;
  // Where Post's calls are delivered, on the main thread (qt_event_loop.cpp).
  std::unique_ptr<QObject> posted_;
  std::unique_ptr<Timers> timers_;
  QElapsedTimer clock_;
  // A descriptor no longer watched keeps its notifier, disabled, for the
  // next watch of the same number.
  std::map<int, Watched> notifiers_;
};

// What the Open dialog asks: its title, the filter entry in force and the
// folder it opens in (Linux path).
struct FileRequest {
  std::string title;
  FilterEntry filter;                // the entry in force when it opens
  std::vector<FilterEntry> entries;  // every entry listed, labelled
  std::string folder;
};

// The Open dialog: a non-native QFileDialog that lists what the filter offers
// (for programs: every executable file) and names the choice as the logic
// expects (forms/file_filter.h). Cancel leaves FileName and FileTitle as they
// were.
class QtFileDialog : public FileDialog {
 public:
  explicit QtFileDialog(QWidget* owner) : owner_(owner) {}
  void ShowOpen() override;

  // Replaces the dialog with FN, which returns the Linux path chosen or
  // nothing for Cancel; an empty FN puts the real dialog back.
  using Chooser = std::function<std::optional<std::string>(const FileRequest&)>;
  static void SetChooserForTests(Chooser fn);

 private:
  std::optional<std::string> RunOpenDialog(const FileRequest& request);
  QWidget* owner_;
};

// For tests and the accessibility checks: the window of FORM (for the icon
// form, the desktop icon), the widget of CONTROL (null for none), and the
// icon form's system menu as it would open now.
QWidget* WindowOf(Form& form);
QWidget* ClientOf(Form& form);
QWidget* WidgetOf(Control& control);
std::unique_ptr<QMenu> BuildSystemMenu(Form& form);
// Carries out a system-menu command on FORM as a choice from its menu would.
void ChooseSystemMenu(Form& form, win::UINT id);

}  // namespace forms::qt
