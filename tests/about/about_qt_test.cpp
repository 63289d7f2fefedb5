// The About box as Qt draws it on the offscreen platform: the real pixels of
// its strip, bevels and frame, the keyboard role of OK, and a screenshot of
// the box kept as an artifact of the test run.
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>

#include "about/about_box.h"
#include "forms/qt/qt_toolkit.h"
#include "sim/sim_desktop.h"
#include "temp_dir.h"

#ifndef QUILLET_ARTIFACTS_DIR
#define QUILLET_ARTIFACTS_DIR "artifacts"
#endif

namespace {

QApplication& App() {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "about_qt_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

QRgb Rgb(win::COLORREF c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

class AboutQtTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App();
    desktop_ = std::make_unique<sim::SimDesktop>(sim::SimDesktop::Options{dir_.path()});
    installed_toolkit_ = forms::InstallToolkit(std::make_unique<forms::qt::QtToolkit>());
  }
  void TearDown() override {
    about::UnloadAboutBox();
    installed_toolkit_.Remove();
    desktop_.reset();
  }

  // Opens the box modal and runs STEPS on it once it is on the screen. The
  // steps must close it; if they do not, a safety timer does, so a failing
  // case cannot hang the suite.
  void WhileOpen(const std::function<void(about::AboutBox&)>& steps) {
    bool ran = false;
    QTimer::singleShot(0, [&] {
      about::AboutBox* box = about::LoadedAboutBox();
      ASSERT_NE(box, nullptr);
      ASSERT_TRUE(QTest::qWaitForWindowExposed(forms::qt::WindowOf(box->form())));
      ran = true;
      steps(*box);
    });
    QTimer safety;
    safety.setSingleShot(true);
    QObject::connect(&safety, &QTimer::timeout, [] {
      ADD_FAILURE() << "the About box was still open";
      if (about::AboutBox* box = about::LoadedAboutBox()) box->form().Unload();
    });
    safety.start(20000);
    about::ShowAboutBox(about::AboutInfo{});
    EXPECT_TRUE(ran);
    EXPECT_EQ(about::LoadedAboutBox(), nullptr) << "ShowAboutBox returns when the box has closed";
  }

  testing_support::TempDir dir_;
  std::unique_ptr<sim::SimDesktop> desktop_;
  forms::ToolkitInstall installed_toolkit_;
};

// At a scale factor of 2 the icon is drawn from its SVG at 64 x 64 device
// pixels, not a 32 x 32 picture blown up: some 2 x 2 block of it is not one
// colour. The window is titled though it has no title bar. Run by ctest a
// second time with QT_SCALE_FACTOR=2 (about_qt_scale2).
TEST_F(AboutQtTest, TitledAndItsIconIsSharpAtScaleTwo) {
  WhileOpen([](about::AboutBox& box) {
    QWidget* window = forms::qt::WindowOf(box.form());
    EXPECT_EQ(window->windowTitle().toStdString(), "About Quillet");
    EXPECT_FALSE(window->windowFlags() & Qt::WindowTitleHint) << "still no title bar";
    const qreal ratio = qApp->devicePixelRatio();
    QLabel* image = nullptr;
    for (QLabel* label : window->findChildren<QLabel*>()) {
      if (!label->pixmap().isNull() && label->pixmap().deviceIndependentSize() == QSizeF(32, 32)) image = label;
    }
    ASSERT_NE(image, nullptr) << "no 32 x 32 picture on the box";
    const QImage icon = image->pixmap().toImage();
    EXPECT_EQ(icon.width(), qRound(32 * ratio));
    if (ratio < 2) {
      GTEST_LOG_(INFO) << "device pixel ratio " << ratio << ": the sharpness check runs with QT_SCALE_FACTOR=2";
    } else {
      int mixed = 0;
      for (int y = 0; y + 1 < icon.height(); y += 2) {
        for (int x = 0; x + 1 < icon.width(); x += 2) {
          const QRgb c = icon.pixel(x, y);
          if (icon.pixel(x + 1, y) != c || icon.pixel(x, y + 1) != c || icon.pixel(x + 1, y + 1) != c) ++mixed;
        }
      }
      EXPECT_GT(mixed, 20) << "the icon is a scaled-up 32 x 32 picture";
    }
    box.form().Unload();
  });
}

TEST_F(AboutQtTest, DrawsTheBoxAndSavesAScreenshot) {
  desktop_->system().free_memory_bytes = 3ull << 30;
  desktop_->system().free_resources_percent = 87;
  WhileOpen([](about::AboutBox& box) {
    QWidget* window = forms::qt::WindowOf(box.form());
    QWidget* client = forms::qt::ClientOf(box.form());
    ASSERT_NE(client, nullptr);

    const QImage shot = window->grab().toImage();
    std::filesystem::create_directories(QUILLET_ARTIFACTS_DIR);
    EXPECT_TRUE(shot.save(QString(QUILLET_ARTIFACTS_DIR) + "/about-box.png"));
    EXPECT_EQ(shot.width(), 376) << "5640 twips at 15 twips per pixel";
    EXPECT_EQ(box.form().Bounds().width, 5640);
    EXPECT_EQ(shot.height(), (box.form().Bounds().height + 7) / 15) << "the height from the content, in whole pixels";

    const QImage inside = client->grab().toImage().convertToFormat(QImage::Format_RGB32);
    const int w = inside.width();
    const int h = inside.height();
    struct Case {
      int x, y;
      win::COLORREF color;
      const char* what;
    } cases[] = {
        {8, 12, win::RGB(0, 0, 128), "title strip in the active caption colour"},
        {100, 3, win::RGB(128, 128, 128), "strip bevel, top"},
        {371, 12, win::RGB(255, 255, 255), "strip bevel, right"},
        {8, 40, win::RGB(128, 128, 128), "icon bevel, left"},
        {30, 67, win::RGB(255, 255, 255), "icon bevel, bottom"},
        {200, 1, win::RGB(255, 255, 255), "raised frame, top"},
        {200, h - 1, win::RGB(128, 128, 128), "raised frame, bottom"},
        {w - 1, 100, win::RGB(128, 128, 128), "raised frame, right"},
        {3, 100, win::RGB(192, 192, 192), "background"},
    };
    for (const Case& c : cases)
      EXPECT_EQ(QColor(inside.pixel(c.x, c.y)).name(), QColor(Rgb(c.color)).name())
          << c.what << " at " << c.x << "," << c.y;
    // Escape is OK's key.
    QTest::keyClick(window, Qt::Key_Escape);
  });
}

TEST_F(AboutQtTest, TheStripMovesTheBoxOnlyWithTheLeftButton) {
  WhileOpen([](about::AboutBox& box) {
    QWidget* strip = forms::qt::WidgetOf(box.label1());
    ASSERT_NE(strip, nullptr);
    const forms::Rect before = box.form().Bounds();
    QTest::mousePress(strip, Qt::RightButton, {}, QPoint(20, 8));
    QTest::mouseRelease(strip, Qt::RightButton, {}, QPoint(20, 8));
    EXPECT_EQ(box.form().Bounds().left, before.left);
    EXPECT_EQ(box.form().Bounds().top, before.top);

    // The left button hands the move to the window system, or, with no
    // window manager as here, to the toolkit's own move, which follows the
    // pointer until the button is released.
    QWidget* window = forms::qt::WindowOf(box.form());
    const QPoint start = window->pos();
    QCursor::setPos(strip->mapToGlobal(QPoint(20, 8)));
    QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(20, 8));
    QCursor::setPos(QCursor::pos() + QPoint(40, 30));
    QTest::mouseMove(window, window->mapFromGlobal(QCursor::pos()));
    QTest::mouseRelease(window, Qt::LeftButton, {}, window->mapFromGlobal(QCursor::pos()));
    EXPECT_EQ(window->pos() - start, QPoint(40, 30));
    QTest::mouseClick(forms::qt::WidgetOf(box.command1()), Qt::LeftButton);
  });
}

TEST_F(AboutQtTest, EnterDoesNotCloseButOkDoes) {
  WhileOpen([](about::AboutBox& box) {
    QWidget* window = forms::qt::WindowOf(box.form());
    QTest::keyClick(window, Qt::Key_Return);
    EXPECT_TRUE(box.Loaded()) << "OK carries the cancel role, not the default one";
    QTest::mouseClick(forms::qt::WidgetOf(box.command1()), Qt::LeftButton);
  });
}

}  // namespace
