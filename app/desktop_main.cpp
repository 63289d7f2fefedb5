// The desktop program: the first copy of quillet loads this library and runs
// it. It puts the Linux back-end together under Qt's event loop, loads the
// main form and runs until the form is closed: from its menu, by SIGTERM or
// SIGHUP, by the end of the desktop session, or when the X server goes away.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QPalette>
#include <QSessionManager>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

#include "about/about_box.h"
#include "config/configure_sounds.h"
#include "display_check.h"
#include "engine/main_form.h"
#include "engine/program_state.h"
#include "forms/qt/qt_toolkit.h"
#include "linux_desktop.h"
#include "platform/linux/shell/linux_shell.h"
#include "platform/linux/shell/own_environment.h"
#include "platform/linux/system_info/system_info.h"
#include "platform/linux/watch/x11_watch.h"

namespace {

using namespace platform::linux_desktop;

// The launcher took the instance lock before loading this library and holds
// it for the whole run, so no other copy runs by now.
class HeldByLauncher : public platform::InstanceTest {
 public:
  bool PreviousInstance() override { return false; }
};

// SIGTERM and SIGHUP become a close of the main form on the program's thread.
int g_signal_pipe[2] = {-1, -1};

void OnSignal(int) {
  char byte = 1;
  ssize_t ignored = ::write(g_signal_pipe[1], &byte, 1);
  (void)ignored;
}

void CatchEndSignals() {
  if (::pipe2(g_signal_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGHUP, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != '\0';
}

// Which display servers of the session answer. Qt aborts the process (status
// 134) when it cannot reach the one it is to use, so this is asked before Qt starts.
struct Session {
  bool wayland = false;  // a Wayland compositor answers on WAYLAND_DISPLAY
  bool x11 = false;      // an X server (perhaps Xwayland) answers on DISPLAY
  // The connection that found the X server answering, for the message watch.
  xcb_connection_t* x_connection = nullptr;
};

platform::Result<Session> ChooseSession() {
  Session session;
  std::string problems;
  if (IsSet("WAYLAND_DISPLAY")) {
    std::string problem = WaylandDisplayProblem();
    session.wayland = problem.empty();
    problems = problem;
  }
  if (IsSet("DISPLAY")) {
    platform::Result<xcb_connection_t*> connection = ConnectXDisplay();
    session.x11 = connection.ok();
    if (connection) session.x_connection = *connection;
    if (!connection) problems += (problems.empty() ? "" : "; ") + connection.error();
  }
  if (!session.wayland && !session.x11) return platform::Error{problems};
  return session;
}

// Qt runs on Wayland where the session has it, else on X11, unless the user
// chose a platform of Qt's.
void UseToolkitPlatform(const Session& session) {
  SetOwnVariable("QT_QPA_PLATFORM", session.wayland ? "wayland" : "xcb", false);
}

// However the program's function returns, the toolkit's start-up workers are
// done before the application they use goes.
class StartWorkersEnded {
 public:
  StartWorkersEnded() = default;
  ~StartWorkersEnded() { forms::qt::QtToolkit::EndStart(); }
  StartWorkersEnded(const StartWorkersEnded&) = delete;
  StartWorkersEnded& operator=(const StartWorkersEnded&) = delete;
};

win::COLORREF ToColorRef(const QColor& color) { return win::RGB(color.red(), color.green(), color.blue()); }

}  // namespace

extern "C" __attribute__((visibility("default"))) int quillet_desktop_main(int argc, char** argv) {
  // Our own dialog is reported to the watch like any program's, so Qt must
  // expose its controls to the accessibility bus from the start.
  SetOwnVariable("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1", false);
  // The watch's accessibility library ties the connections to the programs
  // it asks to the process's default GLib context. Were Qt to run that context
  // on this thread, this thread could take the answers meant for the watch's
  // own thread, which would then wait out its whole timeout.
  SetOwnVariable("QT_NO_GLIB", "1", true);
  platform::Result<Session> session = ChooseSession();
  if (!session) {
    std::fprintf(stderr, "quillet: %s\n", session.error().c_str());
    return 1;
  }
  UseToolkitPlatform(*session);
  QApplication application(argc, argv);
  QApplication::setApplicationName("Quillet");
  // No display name: Qt would append it to every window title, and the forms'
  // captions ("Configure Sounds") are shown exactly as they are. The
  // accessibility bus names the program after the application name instead.
  QApplication::setDesktopFileName("quillet");
  forms::qt::QtToolkit::BeginStart();
  StartWorkersEnded start_workers_ended;

  forms::qt::QtEventLoop loop;
  LinuxShell shell;
  LinuxSystemInfo system;
  QPalette palette = QApplication::palette();
  system.SetCaptionColors(ToColorRef(palette.color(QPalette::Active, QPalette::Highlight)),
                          ToColorRef(palette.color(QPalette::Active, QPalette::HighlightedText)));

  HeldByLauncher held;
  LinuxDesktopParts parts;
  parts.loop = &loop;
  // Programs of the X server are followed by their windows; on Wayland the
  // accessibility registry tells of the others, and a compositor's window
  // list of those that never join the registry.
  if (session->x11) {
    parts.watch = X11WatchOptions{};
    parts.watch->connection = session->x_connection;
  }
  if (session->wayland) {
    parts.registry = RegistryWatchOptions{};
    // The native programs' buttons, from the accessibility bus.
    parts.registry->buttons = ButtonSounds::kOn;
  }
  parts.window_lists = session->wayland;
  parts.shell = &shell;
  parts.system = &system;
  parts.instance = &held;
  // The icon first: the watch and the sound player connect once it is shown,
  // the watch from its module (parts.sources is left null), which says
  // itself when it cannot be had.
  parts.connect = Connect::kNextTurn;
  // The X server's end closes the form, which is made after the desktop:
  // the watch reaches it through this, set once the form is there.
  std::function<void()> close_form;
  parts.on_display_lost = [&close_form, &loop] {
    if (close_form) close_form();
    loop.Quit(0);
  };
  auto installed = LinuxDesktop::Install(parts);
  if (!installed) {
    std::fprintf(stderr, "quillet: %s\n", installed.error().c_str());
    return 1;
  }
  std::unique_ptr<LinuxDesktop> desktop = std::move(*installed);
  if (!desktop->problems().empty()) std::fprintf(stderr, "quillet: %s", desktop->problems().c_str());

  forms::ToolkitInstall toolkit = forms::InstallToolkit(std::make_unique<forms::qt::QtToolkit>());

  engine::MainForm form({
      [] {
        about::AboutInfo info;
        info.title = engine::ProgramTitle;
        info.version = engine::VersionText;
        about::ShowAboutBox(info);
      },
      [] { config::ShowConfigureSounds(); },
  });
  form.on_ended = [&loop] { loop.Quit(0); };
  close_form = [&form] { form.Close(); };
  forms::qt::QtToolkit::SetOnIconFormUnloaded([&loop] { loop.Quit(0); });

  CatchEndSignals();
  if (g_signal_pipe[0] >= 0) {
    loop.WatchFd(g_signal_pipe[0], [&form] {
      char drain[16];
      while (::read(g_signal_pipe[0], drain, sizeof drain) > 0) {
      }
      form.Close();
    });
  }
  // The end of the desktop session closes the program as Close on its menu does.
  QObject::connect(&application, &QGuiApplication::commitDataRequest, [&form](QSessionManager&) { form.Close(); });

  if (!form.Load()) return 0;
  int code = loop.Run();
  about::UnloadAboutBox();
  config::UnloadConfigureSounds();
  // The close handler has written what must be kept, and every write is
  // complete on disk. Nothing else needs an orderly end, and stopping the
  // watch could wait on its accessibility thread, which may be in the middle
  // of a question to this very program that this thread would have to answer.
  // The workers that load the modules and those of the start are different:
  // each does one short piece of work (a library's load, a drawing, a
  // question), so they are waited for and joined, and no thread the program
  // started for a piece of work is still at it, or ended unjoined, when the
  // process ends. The background thread is joined when idle; a folder read
  // it may be at can block without end, so that is not waited for.
  desktop->EndWorkers();
  forms::qt::QtToolkit::EndStart();
  std::fflush(nullptr);
  ::_exit(code);
}
