// Writes the program's icon, as the Qt forms draw it, to a PNG file: the
// desktop's icon theme then shows the very picture the program shows.
#include <QGuiApplication>
#include <QPixmap>

#include <cstdio>

#include "qt_pictures.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: quillet-render-icon OUTPUT.png\n", stderr);
    return 2;
  }
  QGuiApplication app(argc, argv);
  const QPixmap icon = forms::qt::Picture("icon");
  if (icon.isNull() || !icon.save(QString::fromLocal8Bit(argv[1]), "PNG")) {
    std::fprintf(stderr, "quillet-render-icon: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
