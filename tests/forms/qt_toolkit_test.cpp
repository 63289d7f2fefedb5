// The shared cases on the Qt toolkit, driven with real key and mouse events
// (QTest) on the offscreen platform, and what only Qt draws: the canvas in
// exact pixels, the window hints, the window system's close request.
#include <QApplication>
#include <QComboBox>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <thread>
#include <vector>
#include <unistd.h>

#include "forms/qt/qt_toolkit.h"
#include "forms/runtime.h"
#include "platform/window_table.h"
#include "sim/sim_desktop.h"
#include "toolkit_cases.h"

namespace forms_test {
namespace {

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "forms_qt_tests";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

class QtDriver : public Driver {
 public:
  QtDriver()
      : desktop_(::sim::SimDesktop::Options{(std::filesystem::temp_directory_path() / "quillet-forms-qt").string()}) {
    App();
    auto toolkit = std::make_unique<forms::qt::QtToolkit>();
    toolkit_ = toolkit.get();
    installed_ = forms::InstallToolkit(std::move(toolkit));
    forms::qt::QtFileDialog::SetChooserForTests([this](const forms::qt::FileRequest& request) {
      requests_.push_back(request);
      std::optional<std::string> answer;
      if (!answers_.empty()) {
        answer = answers_.front();
        answers_.pop_front();
      }
      return answer;
    });
  }
  ~QtDriver() override { forms::qt::QtFileDialog::SetChooserForTests({}); }

  forms::Toolkit& Toolkit() override { return *toolkit_; }
  void Activate(forms::Form& form) {
    QWidget* window = forms::qt::WindowOf(form);
    window->activateWindow();
    QApplication::setActiveWindow(window);
    EXPECT_TRUE(QTest::qWaitForWindowActive(window));
  }
  void Click(forms::Form& form, forms::CommandButton& button) override {
    Activate(form);
    QTest::mouseClick(forms::qt::WidgetOf(button), Qt::LeftButton);
  }
  void Type(forms::Form& form, forms::TextBox& box, const std::string& text) override {
    Activate(form);
    QWidget* edit = forms::qt::WidgetOf(box);
    if (!edit->hasFocus()) QTest::mouseClick(edit, Qt::LeftButton);
    QTest::keyClicks(edit, QString::fromStdString(text));
  }
  void PressEnter(forms::Form& form, forms::TextBox& box) override {
    Activate(form);
    QTest::keyClick(forms::qt::WidgetOf(box), Qt::Key_Return);
  }
  void Pick(forms::Form& form, forms::ComboBox& combo, int index) override {
    Activate(form);
    auto* widget = static_cast<QComboBox*>(forms::qt::WidgetOf(combo));
    widget->setFocus(Qt::MouseFocusReason);
    if (index == 0) {
      QTest::keyClick(widget, Qt::Key_Home);  // the keyboard's way to the first entry
    } else {
      widget->setCurrentIndex(index);
      emit widget->activated(index);
    }
  }
  PixelPoint PixelPosition(forms::Form& form, forms::Control& control) override {
    QPoint at = forms::qt::WidgetOf(control)->mapTo(forms::qt::ClientOf(form), QPoint(0, 0));
    return {at.x(), at.y()};
  }
  void ScriptFileChoice(std::optional<std::string> linux_path) override { answers_.push_back(std::move(linux_path)); }
  std::vector<std::string> MenuCaptions(forms::Form& form) override {
    std::vector<std::string> captions;
    std::unique_ptr<QMenu> menu = forms::qt::BuildSystemMenu(form);
    for (QAction* action : menu->actions()) {
      captions.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    }
    return captions;
  }
  void ChooseFromMenu(forms::Form& form, win::UINT id) override { forms::qt::ChooseSystemMenu(form, id); }

  ::sim::SimDesktop& Desktop() { return desktop_; }
  std::vector<forms::qt::FileRequest> requests_;

 private:
  ::sim::SimDesktop desktop_;
  forms::qt::QtToolkit* toolkit_ = nullptr;
  forms::ToolkitInstall installed_;  // ends before the desktop
  std::deque<std::optional<std::string>> answers_;
};

INSTANTIATE_TEST_SUITE_P(Qt, ToolkitCases,
                         ::testing::Values(DriverFactory([] { return std::unique_ptr<Driver>(new QtDriver()); })));

class QtOnly : public ::testing::Test {
 protected:
  QtDriver driver_;
};

TEST_F(QtOnly, CanvasDrawsExactPixelsThatPersist) {
  forms::FormSpec spec;
  spec.name = "about3d";
  spec.border = forms::Border::FixedSingle;
  spec.control_box = spec.min_button = spec.max_button = false;
  spec.bounds = {0, 0, 5640, 3000};
  auto form = driver_.Toolkit().CreateForm(spec);
  forms::Canvas& canvas = form->Background();
  canvas.SetScaleUnit(forms::ScaleUnit::Pixels);
  canvas.Line(10, 5, 40, 5, win::RGB(128, 128, 128));
  canvas.Line(10, 7, 10, 20, win::RGB(255, 255, 255));
  canvas.FillBox(50, 50, 52, 53, win::RGB(0, 0, 128));
  canvas.SetFontSize(10);
  canvas.CurrentX = 75;
  canvas.CurrentY = 28;
  canvas.SetForeColor(win::RGB(0, 0, 0));
  canvas.Print("Version 5.0", forms::Canvas::LineEnd::EndLine);
  EXPECT_EQ(canvas.CurrentX, 0);
  EXPECT_GT(canvas.CurrentY, 28 + 10);
  form->Show(forms::ShowMode::Modeless);
  QImage image = forms::qt::ClientOf(*form)->grab().toImage();
  struct Case {
    int x, y;
    QColor color;
  };
  const QColor gray(128, 128, 128), white(255, 255, 255), back(192, 192, 192), blue(0, 0, 128);
  for (const Case& c : std::vector<Case>{{10, 5, gray},
                                         {40, 5, gray},
                                         {41, 5, back},
                                         {9, 5, back},
                                         {10, 20, white},
                                         {10, 21, back},
                                         {50, 50, blue},
                                         {52, 53, blue},
                                         {53, 53, back}}) {
    EXPECT_EQ(image.pixelColor(c.x, c.y), c.color) << c.x << "," << c.y;
  }
  int dark = 0;
  for (int y = 28; y < 28 + 17; ++y)
    for (int x = 75; x < 160; ++x) dark += image.pixelColor(x, y) == QColor(0, 0, 0);
  EXPECT_GT(dark, 20);  // the text is drawn from its top-left corner at the print position
  for (int x = 0; x < 75; ++x) EXPECT_NE(image.pixelColor(x, 30), QColor(0, 0, 0)) << x;
  // The client lies inside the 1-pixel border.
  EXPECT_EQ(form->ScaleWidth(), 5640 - 30);
}

// A fault met at every event reports at every event; the user still sees
// one box, showing the latest report, and the next report after it is closed
// opens a box again.
TEST_F(QtOnly, AtMostOneRunTimeErrorBoxIsOpen) {
  auto open_boxes = [] {
    std::vector<QMessageBox*> boxes;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(widget);
      if (box != nullptr && box->isVisible()) boxes.push_back(box);
    }
    return boxes;
  };
  for (int i = 0; i < 300; ++i) {
    forms::ReportRunTimeError(i % 2 ? "cannot read quillet.ini: Permission denied" : "click " + std::to_string(i));
    QApplication::processEvents();
  }
  auto boxes = open_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text().toStdString(), "cannot read quillet.ini: Permission denied");
  boxes[0]->accept();
  QApplication::processEvents();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(open_boxes().empty());

  forms::ReportRunTimeError("again");
  boxes = open_boxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0]->text().toStdString(), "again");
  boxes[0]->accept();
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(QtOnly, AFormWithoutControlBoxIgnoresTheWindowSystemsClose) {
  auto form = driver_.Toolkit().CreateForm(DialogSpec());
  int unloads = 0;
  form->on_unload = [&] { ++unloads; };
  form->Show(forms::ShowMode::Modeless);
  QWidget* window = forms::qt::WindowOf(*form);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowSystemMenuHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMinimizeButtonHint);
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  window->close();
  EXPECT_TRUE(form->Loaded());
  EXPECT_EQ(unloads, 0);

  forms::FormSpec closable = DialogSpec();
  closable.control_box = true;
  auto other = driver_.Toolkit().CreateForm(closable);
  other->Show(forms::ShowMode::Modeless);
  forms::qt::WindowOf(*other)->close();
  EXPECT_FALSE(other->Loaded());
}

// While button texts are held, the form's own readers (Caption, the window
// table) have a caption at once and the Qt button on the first turn, where a
// caption set in between is the one that stays; after that turn a new
// button's text is there at once.
TEST_F(QtOnly, HeldButtonTextsReachQtOnTheFirstTurnWithTheLastCaption) {
  forms::qt::QtToolkit::HoldUntilFirstTurn();
  auto form = driver_.Toolkit().CreateForm(DialogSpec());
  forms::CommandButton& kept = form->AddButton({"Command1", {120, 120, 1215, 495}, "Command1", -1});
  forms::CommandButton& changed = form->AddButton({"Command2", {120, 700, 1215, 495}, "&Add", -1});
  changed.SetCaption("Dele&te");
  QList<QPushButton*> buttons = forms::qt::WindowOf(*form)->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 2);
  EXPECT_EQ(kept.Caption(), "Command1");
  ASSERT_NE(platform::Windows().Find(kept.hWnd()), nullptr);
  EXPECT_EQ(platform::Windows().Find(kept.hWnd())->caption, "Command1");
  EXPECT_TRUE(buttons[0]->text().isEmpty());

  QCoreApplication::sendPostedEvents();
  EXPECT_EQ(buttons[0]->text().toStdString(), "Command1");
  EXPECT_EQ(buttons[0]->accessibleName().toStdString(), "Command1");
  EXPECT_EQ(buttons[1]->text().toStdString(), "Dele&te");
  EXPECT_EQ(buttons[1]->accessibleName().toStdString(), "Delete");

  form->AddButton({"Command3", {120, 1300, 1215, 495}, "&Close", -1});
  buttons = forms::qt::WindowOf(*form)->findChildren<QPushButton*>();
  ASSERT_EQ(buttons.size(), 3);
  EXPECT_EQ(buttons[2]->text().toStdString(), "&Close");
}

// Move on the icon's menu: each arrow key moves the icon 8 pixels, Enter
// ends the move where it is, Escape puts the icon back.
TEST_F(QtOnly, MoveLetsTheArrowKeysMoveTheIcon) {
  forms::FormSpec spec;
  spec.name = "Form1";
  spec.caption = "Quillet";
  spec.bounds = {-20000, 0, 4800, 3600};
  spec.state = forms::WindowState::Minimized;
  spec.icon_form = true;
  auto form = driver_.Toolkit().CreateForm(spec);
  form->Show(forms::ShowMode::Modeless);
  QWidget* icon = forms::qt::WindowOf(*form);
  const QPoint start = icon->pos();
  driver_.ChooseFromMenu(*form, win::SC_MOVE);
  for (Qt::Key key : {Qt::Key_Left, Qt::Key_Left, Qt::Key_Down, Qt::Key_Return, Qt::Key_Right}) {
    QTest::keyClick(icon, key);
  }
  EXPECT_EQ(icon->pos(), start + QPoint(-16, 8)) << "moved by the arrows, and no more after Enter";
  driver_.ChooseFromMenu(*form, win::SC_MOVE);
  QTest::keyClick(icon, Qt::Key_Up);
  QTest::keyClick(icon, Qt::Key_Escape);
  EXPECT_EQ(icon->pos(), start + QPoint(-16, 8)) << "Escape puts it back";
}

TEST_F(QtOnly, TheFileDialogListsSoundsAndOpensWhereTheValueIs) {
  const std::string root = (std::filesystem::temp_directory_path() / "quillet-forms-qt-dialog").string();
  std::filesystem::remove_all(root);
  for (const char* folder : {"/theme", "/Snd"}) std::filesystem::create_directories(root + folder);
  driver_.Desktop().sound().extensions = {"wav", "oga", "flac"};
  driver_.Desktop().sound().sound_folder = root + "/theme";
  auto form = driver_.Toolkit().CreateForm(DialogSpec());
  struct Case {
    const char* filter;
    std::string init_dir;
    std::string file_name;
    std::vector<std::string> labels;
    std::string folder;
  };
  const std::vector<std::string> sounds = {"WAV Files (*.wav)", "Sound Files (*.wav *.oga *.flac)", "All Files (*)"};
  const std::vector<Case> cases = {
      {"WAV Files|*.wav", "", "", sounds, root + "/theme"},  // the desktop's sound folder
      {"WAV Files|*.wav", platform::paths::ToWindows(root) + "\\snd", "", sounds, root + "/Snd"},  // the value's
      {"WAV Files|*.wav", root + "/gone", "", sounds, root + "/theme"},  // a folder no longer there
      {"WAV Files|*.wav", "", "C:" + platform::paths::ToWindows(root) + "\\SND\\old.wav", sounds, root + "/Snd"},
      {"EXE Files|*.exe", "", "", {"Programs (*)"}, "/usr/bin"},
      {"Text|*.txt", "", "", {"Text (*.txt)"}, root + "/theme"},  // no sounds offered
  };
  for (const Case& c : cases) {
    auto dialog = driver_.Toolkit().CreateFileDialog(*form);
    dialog->Filter = c.filter;
    dialog->InitDir = c.init_dir;
    dialog->FileName = c.file_name;
    driver_.ScriptFileChoice(std::nullopt);
    driver_.requests_.clear();
    dialog->ShowOpen();
    ASSERT_EQ(driver_.requests_.size(), 1u);
    std::vector<std::string> labels;
    for (const auto& entry : driver_.requests_[0].entries) labels.push_back(entry.label);
    EXPECT_EQ(labels, c.labels) << c.filter << " " << c.init_dir;
    EXPECT_EQ(driver_.requests_[0].folder, c.folder) << c.filter << " " << c.init_dir;
    EXPECT_EQ(driver_.requests_[0].filter.label, c.labels.front()) << "the first entry is in force";
  }
  std::filesystem::remove_all(root);
}

// The real dialog, not the test's chooser: the desktop's .oga sounds show
// under "Sound Files", and "WAV Files (*.wav)" lists .wav files in any case.
TEST_F(QtOnly, TheRealFileDialogShowsTheDesktopsSounds) {
  const std::string root = (std::filesystem::temp_directory_path() / "quillet-forms-qt-real").string();
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const char* name : {"bell.oga", "TADA.WAV", "notes.txt"}) std::ofstream(root + "/" + name) << "x";
  driver_.Desktop().sound().extensions = {"wav", "oga"};
  auto form = driver_.Toolkit().CreateForm(DialogSpec());
  auto dialog = driver_.Toolkit().CreateFileDialog(*form);
  dialog->Filter = "WAV Files|*.wav";
  dialog->InitDir = root;
  forms::qt::QtFileDialog::SetChooserForTests({});
  std::map<std::string, std::set<std::string>> shown;
  QStringList filters;
  QString directory;
  std::function<void()> look = [&] {
    auto* open = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (open == nullptr) {
      QTimer::singleShot(20, look);
      return;
    }
    filters = open->nameFilters();
    directory = open->directory().absolutePath();
    auto* view = open->findChild<QListView*>("listView");
    for (const QString& filter : filters) {
      open->selectNameFilter(filter);
      emit open->filterSelected(filter);
      QTest::qWait(300);  // the file system model fills in the background
      QAbstractItemModel* model = view->model();
      for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
        shown[filter.toStdString()].insert(model->index(row, 0, view->rootIndex()).data().toString().toStdString());
      }
    }
    open->reject();
  };
  QTimer::singleShot(0, look);
  dialog->ShowOpen();
  EXPECT_EQ(directory.toStdString(), root);
  EXPECT_EQ(filters, (QStringList{"WAV Files (*.wav)", "Sound Files (*.wav *.oga)", "All Files (*)"}));
  EXPECT_EQ(shown["WAV Files (*.wav)"], (std::set<std::string>{"TADA.WAV"}));
  EXPECT_EQ(shown["Sound Files (*.wav *.oga)"], (std::set<std::string>{"TADA.WAV", "bell.oga"}));
  EXPECT_EQ(shown["All Files (*)"], (std::set<std::string>{"TADA.WAV", "bell.oga", "notes.txt"}));
  std::filesystem::remove_all(root);
}

// The loop's Post is what every worker (the module loaders, the watch) hands
// its results to the main thread through: each call runs there, once, in the
// order its thread posted it, and a call still queued when the loop goes is
// dropped, never run.
TEST(QtEventLoop, CallsPostedFromWorkersRunOnTheMainThreadInOrder) {
  App();
  constexpr int kWorkers = 4;
  constexpr int kCalls = 200;
  forms::qt::QtEventLoop loop;
  const std::thread::id main_thread = std::this_thread::get_id();
  std::vector<std::vector<int>> ran(kWorkers);  // touched on the main thread only
  int off_main_thread = 0;
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w) {
    workers.emplace_back([&, w] {
      for (int i = 0; i < kCalls; ++i) {
        loop.Post([&, w, i] {
          if (std::this_thread::get_id() != main_thread) ++off_main_thread;
          ran[w].push_back(i);
        });
      }
    });
  }
  for (std::thread& worker : workers) worker.join();
  loop.Post([&loop] { loop.Quit(0); });
  EXPECT_EQ(loop.Run(), 0);

  EXPECT_EQ(off_main_thread, 0);
  std::vector<int> in_order(kCalls);
  for (int i = 0; i < kCalls; ++i) in_order[i] = i;
  for (int w = 0; w < kWorkers; ++w) EXPECT_EQ(ran[w], in_order) << "worker " << w;
}

TEST(QtEventLoop, ACallStillQueuedWhenTheLoopGoesIsNotRun) {
  App();
  auto ran = std::make_shared<bool>(false);
  {
    forms::qt::QtEventLoop loop;
    std::thread([&loop, ran] { loop.Post([ran] { *ran = true; }); }).join();
  }
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  EXPECT_FALSE(*ran);
}

// The watch pauses its connection from inside its own callback and watches
// it again from a timer's tick, which stops its own timer: both keep working
// through many rounds, and a timer once stopped stays stopped even when its
// id is asked to stop again after others were started.
TEST(QtEventLoop, TimersAndDescriptorsCanBeStoppedFromTheirOwnCallbacksAndStartedAgain) {
  App();
  forms::qt::QtEventLoop loop;
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  constexpr int kRounds = 20;
  int reads = 0, ticks = 0, stale_ticks = 0;
  const auto stale = loop.StartTimer(1, [&] { ++stale_ticks; });
  loop.StopTimer(stale);
  std::function<void()> on_readable = [&] {
    char byte;
    ASSERT_EQ(::read(fds[0], &byte, 1), 1);
    ++reads;
    loop.UnwatchFd(fds[0]);
    if (reads == kRounds) return loop.Quit(0);
    auto tick = std::make_shared<platform::EventLoop::TimerId>();
    *tick = loop.StartTimer(1, [&, tick] {
      ++ticks;
      loop.StopTimer(*tick);
      loop.StopTimer(stale);  // long gone: must not stop another timer
      loop.WatchFd(fds[0], on_readable);
      ASSERT_EQ(::write(fds[1], "x", 1), 1);
    });
  };
  loop.WatchFd(fds[0], on_readable);
  ASSERT_EQ(::write(fds[1], "x", 1), 1);
  EXPECT_EQ(loop.Run(), 0);
  EXPECT_EQ(reads, kRounds);
  EXPECT_EQ(ticks, kRounds - 1);
  EXPECT_EQ(stale_ticks, 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

}  // namespace
}  // namespace forms_test
