// Shows the Configure Sounds dialog on the X display, with a quillet.ini of
// one program and one button in the folder given, and runs until it is
// ended. The accessibility probe reads the dialog from the bus meanwhile.
//   config_a11y_driver WINDOWS_FOLDER
#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <memory>

#include "config/configure_sounds.h"
#include "forms/qt/qt_toolkit.h"
#include "sim/sim_desktop.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s WINDOWS_FOLDER\n", argv[0]);
    return 2;
  }
  std::ofstream(std::string(argv[1]) + "/quillet.ini") << "[notepad.exe]\nWave=c:\\start.wav\n[ok]\nSound=\n";
  QApplication app(argc, argv);
  auto desktop = std::make_unique<sim::SimDesktop>(sim::SimDesktop::Options{argv[1]});
  forms::ToolkitInstall toolkit = forms::InstallToolkit(std::make_unique<forms::qt::QtToolkit>());
  config::ShowConfigureSounds();
  std::printf("shown\n");
  std::fflush(stdout);
  // A stray driver must not outlive its test.
  QTimer::singleShot(60000, &app, [] { QCoreApplication::exit(3); });
  const int status = app.exec();
  config::UnloadConfigureSounds();
  toolkit.Remove();
  return status;
}
