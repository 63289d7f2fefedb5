// The Configure Sounds dialog on real Qt widgets (offscreen platform), driven
// with key and mouse events as a user would: clicks, typing, Enter, focus
// moves, tab clicks and access keys. The desktop behind it is the simulated
// one, so quillet.ini lives in a temporary folder and sounds are recorded.
// Each run saves a picture of both pages to the build's artifacts folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMimeData>
#include <QPointer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QUrl>
#include <deque>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/configure_sounds.h"
#include "forms/qt/qt_toolkit.h"
#include "sim/sim_desktop.h"

namespace {

QApplication& App() {
  static int argc = 1;
  static char name[] = "config_qt_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    return new QApplication(argc, argv);
  }();
  return *app;
}

class QtDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    char pattern[] = "/tmp/quillet-config-qt-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    root_ = pattern;
    std::filesystem::create_directories(root_ + "/windows");
    desktop_ = std::make_unique<sim::SimDesktop>(sim::SimDesktop::Options{root_ + "/windows"});
    installed_toolkit_ = forms::InstallToolkit(std::make_unique<forms::qt::QtToolkit>());
    forms::qt::QtFileDialog::SetChooserForTests([this](const forms::qt::FileRequest& request) {
      titles_.push_back(request.title);
      if (choices_.empty()) return std::optional<std::string>();
      auto choice = choices_.front();
      choices_.pop_front();
      return choice;
    });
  }

  void TearDown() override {
    // Closed as the user closes it, and its windows gone, before the dialog
    // object goes: the toolkit's widgets must not outlive their controls.
    if (config::ConfigureSoundsForm* dialog = config::LoadedConfigureSounds()) dialog->Close();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    config::UnloadConfigureSounds();
    forms::qt::QtFileDialog::SetChooserForTests(nullptr);
    QApplication::processEvents();
    installed_toolkit_.Remove();
    desktop_.reset();
    EXPECT_TRUE(choices_.empty()) << "a scripted file choice was never asked for";
    std::filesystem::remove_all(root_);
  }

  std::optional<std::string> Ini() const {
    std::ifstream in(root_ + "/windows/quillet.ini", std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
  }
  void SetIni(const std::string& text) const {
    std::ofstream(root_ + "/windows/quillet.ini", std::ios::binary) << text;
  }

  config::ConfigureSoundsForm& Open() {
    config::ShowConfigureSounds();
    config::ConfigureSoundsForm* dialog = config::LoadedConfigureSounds();
    if (dialog == nullptr) throw std::runtime_error("the dialog did not load");
    QWidget* window = forms::qt::WindowOf(dialog->form());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    window->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
    return *dialog;
  }
  QWidget* Window() const { return forms::qt::WindowOf(config::LoadedConfigureSounds()->form()); }
  QWidget* W(const std::string& name) const {
    config::ConfigureSoundsForm* dialog = config::LoadedConfigureSounds();
    forms::Control* control = dialog ? dialog->Find(name) : nullptr;
    QWidget* widget = control ? forms::qt::WidgetOf(*control) : nullptr;
    if (widget == nullptr) throw std::runtime_error("no widget for " + name);
    return widget;
  }
  QLineEdit* Edit(int n) const { return qobject_cast<QLineEdit*>(W("Text" + std::to_string(n))); }
  QComboBox* Combo(int n) const { return qobject_cast<QComboBox*>(W("Combo" + std::to_string(n))); }
  QTabBar* Tabs() const { return W("MhTab1")->findChild<QTabBar*>(); }

  void Click(QWidget* widget) {
    QTest::mouseClick(widget, Qt::LeftButton);
    QApplication::processEvents();
  }
  // Clicks into the box (the focus moves there, as a user's click does),
  // goes to the end of its text and types.
  void TypeInto(QLineEdit* edit, const QString& text) {
    if (QApplication::focusWidget() != edit) Click(edit);
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, text);
  }
  void PressEnter(QWidget* widget) { QTest::keyClick(widget, Qt::Key_Return); }
  // Alt+LETTER. A button pressed by its access key shows itself down for a
  // moment and clicks when it comes up again: wait for that.
  void AccessKey(char letter) {
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : Window();
    QTest::keyClick(target, static_cast<Qt::Key>(Qt::Key_A + (letter - 'a')), Qt::AltModifier);
    std::vector<QPointer<QPushButton>> buttons;
    for (QPushButton* found : Window()->findChildren<QPushButton*>()) buttons.emplace_back(found);
    for (QPointer<QPushButton>& button : buttons) {
      if (!button || !button->isDown()) continue;
      // The window may go with the click (Cancel).
      EXPECT_TRUE(QTest::qWaitFor([&] { return !button || !button->isDown() || !button->isVisible(); }));
    }
    QApplication::processEvents();
  }
  // Opens the list with the mouse and chooses the entry TEXT in it with the
  // arrow keys and Enter. (A click into the list right after it opened is
  // taken by Qt as the end of the opening click and chooses nothing.)
  void Pick(QComboBox* combo, const QString& text) {
    Click(combo);
    QAbstractItemView* view = combo->view();
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->isVisible(); }));
    const int row = combo->findText(text, Qt::MatchExactly);
    ASSERT_GE(row, 0) << text.toStdString();
    QTest::keyClick(view, Qt::Key_Home);
    for (int i = 0; i < row; ++i) QTest::keyClick(view, Qt::Key_Down);
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->isVisible(); }));
    QApplication::processEvents();
  }
  // Clicks tab INDEX where the user can see it: the part of the tab inside
  // the window.
  void ChooseTab(int index) {
    QTabBar* bar = Tabs();
    const QRect tab(bar->mapTo(Window(), bar->tabRect(index).topLeft()), bar->tabRect(index).size());
    const QRect seen = tab.intersected(Window()->rect());
    ASSERT_FALSE(seen.isEmpty()) << "tab " << index << " lies outside the window";
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->mapFrom(Window(), seen.center()));
    QApplication::processEvents();
  }
  std::string AccessibleName(QWidget* widget) const {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name).toStdString() : std::string();
  }
  void Screenshot(const std::string& page) {
    const std::string folder = QUILLET_ARTIFACT_DIR;
    std::filesystem::create_directories(folder);
    EXPECT_TRUE(Window()->grab().save(QString::fromStdString(folder + "/configure-sounds-" + page + ".png")));
  }

  std::unique_ptr<sim::SimDesktop> desktop_;
  forms::ToolkitInstall installed_toolkit_;
  std::deque<std::optional<std::string>> choices_;
  std::vector<std::string> titles_;
  std::string root_;
};

int Px(int twips) { return twips / 15; }

struct Place {
  const char* name;
  int left, top, width, height;  // twips, relative to the parent widget
};

const Place kPlaces[] = {
    {"MhTab1", 120, 120, 5175, 2895},
    {"Panel3D2", 120, 600, 3375, 330},
    {"Combo1", 15, 15, 3345, 300},
    {"Panel3D3", 120, 1320, 2895, 330},
    {"Text1", 15, 15, 2865, 300},
    {"Command3D1(0)", 3120, 1320, 330, 330},
    {"Panel3D4", 120, 2040, 2895, 330},
    {"Text2", 15, 15, 2865, 300},
    {"Command3D1(1)", 3120, 2040, 330, 330},
    {"Command1(0)", 3720, 120, 1335, 375},
    {"Command1(1)", 3720, 600, 1335, 375},
    {"Command1(2)", 3720, 1080, 1335, 375},
    {"Command1(3)", 3720, 1560, 1335, 375},
    {"Command3(0)", 3720, 2040, 1335, 375},
    {"Label1", 120, 360, 2655, 255},
    {"Label2", 120, 1080, 1095, 195},
    {"Label3", 120, 1800, 1050, 195},
    {"Panel3D5", 120, 600, 3375, 330},
    {"Combo2", 15, 15, 3345, 300},
    {"Panel3D6", 120, 1320, 3375, 330},
    {"Text3", 15, 15, 3345, 300},
    {"Panel3D7", 120, 2040, 2895, 330},
    {"Text4", 15, 15, 2865, 300},
    {"Command3D1(2)", 3120, 2040, 330, 330},
    {"Command2(0)", 3720, 120, 1335, 375},
    {"Command2(1)", 3720, 600, 1335, 375},
    {"Command2(2)", 3720, 1080, 1335, 375},
    {"Command3(1)", 3720, 2040, 1335, 375},
    {"Label4", 120, 360, 2655, 255},
    {"Label5", 120, 1080, 870, 195},
    {"Label6", 120, 1800, 1020, 195},
};

TEST_F(QtDialogTest, LayoutWindowHintsAndScreenshotsOfBothPages) {
  SetIni("[Notepad.EXE]\nWave=c:\\start.wav\n[OK]\n[cancel]\n");
  auto& dialog = Open();
  QWidget* window = Window();
  EXPECT_EQ(window->windowTitle(), "Configure Sounds");
  const Qt::WindowFlags flags = window->windowFlags();
  EXPECT_FALSE(flags & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(flags & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowMaximizeButtonHint);
  EXPECT_FALSE(flags & Qt::WindowCloseButtonHint);
  EXPECT_EQ(window->minimumSize(), window->maximumSize()) << "not resizable";
  EXPECT_EQ(window->pos(), QPoint(Px(3165), Px(1635)));
  EXPECT_EQ(dialog.form().Bounds().width, 5415);
  EXPECT_EQ(dialog.form().Bounds().height, 3120);
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(192, 192, 192));

  for (const Place& p : kPlaces) {
    EXPECT_EQ(W(p.name)->geometry(), QRect(Px(p.left), Px(p.top), Px(p.width), Px(p.height))) << p.name;
  }
  // Page controls are placed from the tab control's top-left corner.
  EXPECT_EQ(W("Panel3D2")->mapTo(W("MhTab1"), QPoint(0, 0)), QPoint(Px(120), Px(600)));
  EXPECT_EQ(qobject_cast<QPushButton*>(W("Command1(1)"))->text(), "Dele&te");
  EXPECT_FALSE(qobject_cast<QPushButton*>(W("Command3D1(0)"))->icon().isNull()) << "the loudspeaker";

  ASSERT_EQ(Tabs()->count(), 2);
  EXPECT_EQ(Tabs()->tabText(0), "Program Sounds");
  EXPECT_EQ(Tabs()->tabText(1), "Button Sounds");
  EXPECT_TRUE(W("Combo1")->isVisible());
  EXPECT_FALSE(W("Combo2")->isVisible());
  EXPECT_EQ(QApplication::focusWidget(), W("Combo1"));
  EXPECT_EQ(Combo(1)->count(), 1);
  EXPECT_EQ(Combo(1)->currentIndex(), -1);
  Screenshot("program");

  ChooseTab(1);
  EXPECT_TRUE(W("Combo2")->isVisible());
  EXPECT_FALSE(W("Combo1")->isVisible());
  ASSERT_EQ(Combo(2)->count(), 2);
  EXPECT_EQ(Combo(2)->itemText(0), "cancel");
  EXPECT_EQ(Combo(2)->itemText(1), "ok");
  Screenshot("button");
  EXPECT_EQ(Ini(), "[Notepad.EXE]\nWave=c:\\start.wav\n[OK]\n[cancel]\n");
}

TEST_F(QtDialogTest, ControlsAreNamedForAssistiveTechnology) {
  Open();
  EXPECT_EQ(AccessibleName(W("Text1")), "Starting Sound");
  EXPECT_EQ(AccessibleName(W("Text2")), "Ending Sound");
  EXPECT_EQ(AccessibleName(W("Text3")), "Button Text");
  EXPECT_EQ(AccessibleName(W("Text4")), "Button Sound");
  EXPECT_EQ(AccessibleName(W("Command3D1(0)")), "Preview Starting Sound");
  EXPECT_EQ(AccessibleName(W("Command3D1(2)")), "Preview Button Sound");
  EXPECT_EQ(AccessibleName(W("Command1(1)")), "Delete");
  EXPECT_EQ(AccessibleName(W("Command3(0)")), "Cancel");
}

TEST_F(QtDialogTest, ProgramPageWithMouseAndKeyboard) {
  Open();
  // Add with the mouse: the chooser answers C:\WINDOWS\NOTEPAD.EXE.
  choices_.push_back(root_ + "/WINDOWS/NOTEPAD.EXE");
  Click(W("Command1(0)"));
  EXPECT_EQ(titles_.back(), "Add Program to List");
  EXPECT_EQ(Combo(1)->currentText(), "notepad.exe");
  EXPECT_EQ(Edit(1)->text(), "");
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=\nEndWave=\n");

  // A folder value typed into Text2, stored by Enter, which adds no character.
  TypeInto(Edit(2), "c:\\sounds\\*.*");
  PressEnter(Edit(2));
  EXPECT_EQ(Edit(2)->text(), "c:\\sounds\\*.*");
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=\nEndWave=c:\\sounds\\*.*\n");
  EXPECT_TRUE(Window()->isVisible()) << "Enter clicked no button";

  // "&Starting Sound" by its access key: the path is stored in lower case.
  choices_.push_back("/Sounds/TADA.WAV");
  AccessKey('s');
  EXPECT_EQ(titles_.back(), "Starting Sound");
  EXPECT_EQ(Edit(1)->text(), "/sounds/tada.wav");
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=/sounds/tada.wav\nEndWave=c:\\sounds\\*.*\n");

  // Typing into Text1, then picking another program with the mouse: the
  // typed value is stored under notepad.exe before calc.exe is shown.
  choices_.push_back("/w/calc.exe");
  Click(W("Command1(0)"));
  Pick(Combo(1), "notepad.exe");
  TypeInto(Edit(1), "X");
  Pick(Combo(1), "calc.exe");
  EXPECT_EQ(Edit(1)->text(), "");
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=/sounds/tada.wavX\nEndWave=c:\\sounds\\*.*\n[calc.exe]\nWave=\nEndWave=\n");

  // Dele&te with Alt+T: the section goes, the boxes keep their text.
  Pick(Combo(1), "notepad.exe");
  EXPECT_EQ(Edit(1)->text(), "/sounds/tada.wavx");
  AccessKey('t');
  EXPECT_EQ(Combo(1)->count(), 1);
  EXPECT_EQ(Combo(1)->currentIndex(), -1);
  EXPECT_EQ(Edit(1)->text(), "/sounds/tada.wavx");
  EXPECT_EQ(Ini(), "[calc.exe]\nWave=\nEndWave=\n");
}

TEST_F(QtDialogTest, ButtonPageWithMouseAndKeyboard) {
  SetIni("[ok]\nSound=c:\\ok.wav\n");
  Open();
  ChooseTab(1);
  TypeInto(Edit(3), "Retry");
  TypeInto(Edit(4), "c:\\retry.wav");
  Click(W("Command2(0)"));
  EXPECT_EQ(Combo(2)->currentText(), "Retry");
  EXPECT_EQ(Edit(4)->text(), "");
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wav\n[Retry]\nSound=\n");
  TypeInto(Edit(4), "C:\\Retry.WAV");
  PressEnter(Edit(4));
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wav\n[Retry]\nSound=C:\\Retry.WAV\n");

  // "&Button Sound" by Alt+B keeps the dialog's letter case.
  choices_.push_back("/Snd/Ding.WAV");
  AccessKey('b');
  EXPECT_EQ(titles_.back(), "Button Sound");
  EXPECT_EQ(Edit(4)->text(), "/Snd/Ding.WAV");
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wav\n[Retry]\nSound=/Snd/Ding.WAV\n");

  // Picking "ok" shows its caption and lower-cased sound; Tab out of Text4
  // stores it.
  Pick(Combo(2), "ok");
  EXPECT_EQ(Edit(3)->text(), "ok");
  EXPECT_EQ(Edit(4)->text(), "c:\\ok.wav");
  TypeInto(Edit(4), "x");
  QTest::keyClick(Edit(4), Qt::Key_Tab);
  QApplication::processEvents();
  EXPECT_NE(QApplication::focusWidget(), Edit(4));
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wavx\n[Retry]\nSound=/Snd/Ding.WAV\n");

  // An access key of the page in the back does nothing here.
  AccessKey('a');
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wavx\n[Retry]\nSound=/Snd/Ding.WAV\n");
}

TEST_F(QtDialogTest, KeyboardOnlyTabOrderEscapeAndCancel) {
  SetIni("[a.exe]\nWave=c:\\a.wav\n");
  Open();
  ASSERT_EQ(QApplication::focusWidget(), W("Combo1"));
  QTest::keyClick(W("Combo1"), Qt::Key_Down);  // a closed list changes its entry
  QApplication::processEvents();
  EXPECT_EQ(Combo(1)->currentText(), "a.exe");
  EXPECT_EQ(Edit(1)->text(), "c:\\a.wav");
  QTest::keyClick(W("Combo1"), Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), Edit(1));
  EXPECT_EQ(Edit(1)->selectedText(), "c:\\a.wav") << "the Tab key selects the box's text";
  QTest::keyClick(Edit(1), Qt::Key_End);
  QTest::keyClicks(Edit(1), "!");
  QTest::keyClick(Edit(1), Qt::Key_Tab);  // leaving stores
  EXPECT_EQ(QApplication::focusWidget(), W("Command3D1(0)"));
  EXPECT_EQ(Ini(), "[a.exe]\nWave=c:\\a.wav!\nEndWave=\n");

  QTest::keyClick(Window(), Qt::Key_Escape);
  QApplication::processEvents();
  EXPECT_NE(config::LoadedConfigureSounds(), nullptr) << "only the Cancel buttons close the dialog";

  // Configure again: the same window comes to the front, lists not reloaded.
  SetIni("[a.exe]\nWave=c:\\a.wav!\nEndWave=\n[b.exe]\n");
  QWidget* before = Window();
  config::ShowConfigureSounds();
  EXPECT_EQ(Window(), before);
  EXPECT_EQ(Combo(1)->count(), 1);

  // Alt+C clicks Cancel: the dialog goes and nothing more is written.
  AccessKey('c');
  desktop_->loop().RunPending();
  EXPECT_EQ(config::LoadedConfigureSounds(), nullptr);
  EXPECT_EQ(Ini(), "[a.exe]\nWave=c:\\a.wav!\nEndWave=\n[b.exe]\n");

  Open();
  EXPECT_EQ(Combo(1)->count(), 2) << "reopening reads the file again";
}

TEST_F(QtDialogTest, ALargeOrDamagedFileOpensAndStaysAsItWas) {
  using namespace std::string_literals;
  std::string ini = "\x00\xff[\n[]\n[Bin\x80.EXE]\n"s;
  for (int i = 0; i < 10000; ++i) ini += "[Button " + std::to_string(i) + (i % 2 ? ".exe]\n" : "]\nSound=x\n");
  SetIni(ini);
  Open();
  EXPECT_EQ(Combo(1)->count(), 5001);
  EXPECT_EQ(Combo(2)->count(), 5001);
  EXPECT_EQ(Combo(2)->itemText(0), "");
  Pick(Combo(1), "button 1.exe");
  EXPECT_EQ(Edit(1)->text(), "");
  EXPECT_EQ(Ini(), ini);
}

// A file dropped on a sound box from a file manager is stored as if its path
// had been typed and Enter pressed; a drop of text or of several files is not
// taken.
TEST_F(QtDialogTest, AFileDroppedOnASoundBoxIsStoredAsTypingItAndEnterWould) {
  SetIni("[a.exe]\nWave=c:\\a.wav\n[ok]\nSound=x\n");
  Open();
  Pick(Combo(1), "a.exe");
  auto drop = [](QWidget* target, QMimeData& mime) {
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &enter);
    QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(target, &dropped);
    return enter.isAccepted() && dropped.isAccepted();
  };
  QMimeData file;
  file.setUrls({QUrl::fromLocalFile("/usr/share/sounds/freedesktop/stereo/bell.oga")});
  EXPECT_TRUE(drop(Edit(2), file));
  EXPECT_EQ(Edit(2)->text(), "/usr/share/sounds/freedesktop/stereo/bell.oga");
  EXPECT_EQ(Ini(), "[a.exe]\nWave=c:\\a.wav\nEndWave=/usr/share/sounds/freedesktop/stereo/bell.oga\n[ok]\nSound=x\n");

  ChooseTab(1);
  Pick(Combo(2), "ok");
  QMimeData two;
  two.setUrls({QUrl::fromLocalFile("/a.wav"), QUrl::fromLocalFile("/b.wav")});
  drop(Edit(4), two);
  QMimeData web;
  web.setUrls({QUrl("https://example.org/ding.wav")});
  drop(Edit(4), web);
  EXPECT_EQ(Edit(4)->text(), "x");
  QMimeData ding;
  ding.setUrls({QUrl::fromLocalFile("/home/ann/Glöckchen.wav")});
  EXPECT_TRUE(drop(Edit(4), ding));
  EXPECT_EQ(Ini(),
            "[a.exe]\nWave=c:\\a.wav\nEndWave=/usr/share/sounds/freedesktop/stereo/bell.oga\n[ok]\n"
            "Sound=/home/ann/Glöckchen.wav\n");
}

TEST_F(QtDialogTest, PreviewButtonsPlayWhatTheBoxShows) {
  const std::string folder = root_ + "/snd";
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/only.wav") << "RIFF";
  Open();
  auto& played = desktop_->sound().requests;
  Click(W("Command3D1(0)"));
  EXPECT_TRUE(played.empty());
  TypeInto(Edit(2), QString::fromStdString(folder) + "/*.*");
  Click(W("Command3D1(1)"));
  ASSERT_EQ(played.size(), 1u);
  EXPECT_EQ(played[0].name, folder + "/only.wav");
  EXPECT_FALSE(Ini().has_value()) << "no program is current: nothing to store";
}

}  // namespace
