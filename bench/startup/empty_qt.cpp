// The baseline of the start-up benchmark: an empty Qt 6 program that shows
// one window, titled as its first argument says.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QWidget window;
  window.setWindowTitle(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("Empty"));
  window.resize(200, 100);
  window.show();
  return application.exec();
}
