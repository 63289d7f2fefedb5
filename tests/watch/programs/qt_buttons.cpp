// A small Qt Widgets program for the watch tests: a push button, a check box
// and two radio buttons, each with a "&" mnemonic the toolkit does not show.
#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Quillet Qt test");
  auto* layout = new QVBoxLayout(&window);
  auto* push = new QPushButton("&Push Me");
  layout->addWidget(push);
  layout->addWidget(new QCheckBox("C&heck Me"));
  layout->addWidget(new QRadioButton("Radio &One"));
  layout->addWidget(new QRadioButton("Radio &Two"));
  window.resize(360, 240);
  window.show();
  push->setFocus();
  return app.exec();
}
