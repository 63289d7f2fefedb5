// A small Qt Widgets program for the watch tests: a push button, a check box
// and two radio buttons, each with a "&" mnemonic the toolkit does not show.
// With --dialog it also opens a dialog whose line edit has the focus and
// whose OK button is the default one, which Return anywhere in it presses.
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

#include <cstring>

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

  QDialog dialog(&window);
  if (argc > 1 && std::strcmp(argv[1], "--dialog") == 0) {
    dialog.setWindowTitle("Quillet Qt dialog");
    auto* dialog_layout = new QVBoxLayout(&dialog);
    auto* edit = new QLineEdit;
    dialog_layout->addWidget(edit);
    auto* ok = new QPushButton("&OK");
    ok->setDefault(true);
    dialog_layout->addWidget(ok);
    QObject::connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
    // EDIT is captured by value: the block it was declared in has ended by
    // the time the timer fires.
    QTimer::singleShot(300, [&dialog, edit] {
      dialog.show();
      edit->setFocus();
    });
  }
  return app.exec();
}
