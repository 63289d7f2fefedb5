// Qt's connection on a real X server while Quillet shows only its icon: the
// root's property changes go unheard, are heard again before any other
// window shows, and what Qt missed in between still reaches it.
#include <xcb/xcb.h>
#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "qt_root_quiet.h"

namespace {

QApplication* App() {
  static QApplication* app = [] {
    if (std::getenv("DISPLAY") == nullptr) return static_cast<QApplication*>(nullptr);
    qputenv("QT_QPA_PLATFORM", "xcb");
    static int argc = 1;
    static char name[] = "forms_qt_root_quiet_test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return app;
}

xcb_connection_t* QtConnection() {
  return qGuiApp->nativeInterface<QNativeInterface::QX11Application>()->connection();
}

xcb_window_t Root(xcb_connection_t* c) { return xcb_setup_roots_iterator(xcb_get_setup(c)).data->root; }

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(reply);
  return atom;
}

// What the server says Qt's own connection follows on the root; a reply to
// a question asked after any earlier request of that connection.
bool QtHearsRootProperties() {
  xcb_connection_t* c = QtConnection();
  xcb_get_window_attributes_reply_t* reply =
      xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, Root(c)), nullptr);
  const bool heard = reply != nullptr && (reply->your_event_mask & XCB_EVENT_MASK_PROPERTY_CHANGE) != 0;
  std::free(reply);
  return heard;
}

bool Within(int ms, const std::function<bool()>& done) {
  QElapsedTimer clock;
  clock.start();
  while (!done()) {
    if (clock.elapsed() > ms) return false;
    QTest::qWait(10);
  }
  return true;
}

// Sees the root's property notices as Qt's reader hands them over.
class RootNotices : public QAbstractNativeEventFilter {
 public:
  explicit RootNotices(xcb_atom_t atom) : atom_(atom) { qApp->installNativeEventFilter(this); }
  ~RootNotices() override { qApp->removeNativeEventFilter(this); }
  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    auto* event = static_cast<xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
    auto* notice = reinterpret_cast<xcb_property_notify_event_t*>(event);
    if (notice->window == Root(QtConnection()) && notice->atom == atom_) ++seen;
    return false;
  }
  int seen = 0;

 private:
  xcb_atom_t atom_;
};

class RootQuietTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (App() == nullptr) {
      const char* why = std::getenv("QUILLET_DESKTOP_ERROR");
      GTEST_SKIP() << (why ? why : "no X display: run under tests/support/desktop-session.sh");
    }
    icon_ = std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint);
    icon_->resize(40, 40);
    forms::qt::MarkQuietWindow(*icon_);
    forms::qt::BeginQuietRoot();
    icon_->show();
    ASSERT_TRUE(Within(2000, [] { return !QtHearsRootProperties(); })) << "the root was heard with only the icon up";
  }
  void TearDown() override {
    if (App() == nullptr) return;
    forms::qt::EndQuietRoot();
    EXPECT_TRUE(QtHearsRootProperties()) << "the end left the root unheard";
    icon_.reset();
  }
  std::unique_ptr<QWidget> icon_;
};

// Heard from the show on, before the window's first turn; unheard again
// once only the icon is left.
TEST_F(RootQuietTest, AnyOtherWindowIsShownWithTheRootHeard) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<QWidget>()> show;
  };
  const Case cases[] = {
      {"a dialog",
       [] {
         auto w = std::make_unique<QLineEdit>();
         w->show();
         return std::unique_ptr<QWidget>(std::move(w));
       }},
      {"a menu",
       [] {
         auto menu = std::make_unique<QMenu>();
         menu->addAction(QStringLiteral("Configure Sounds..."));
         menu->popup(QPoint(10, 10));
         return std::unique_ptr<QWidget>(std::move(menu));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<QWidget> window = c.show();
    EXPECT_TRUE(QtHearsRootProperties());
    window->hide();
    EXPECT_TRUE(Within(2000, [] { return !QtHearsRootProperties(); }));
  }
}

// What Qt's clipboard does for a timestamp: a root property changed on its
// own connection, and its notice waited for. Unheard, it would wait forever.
TEST_F(RootQuietTest, AWindowsOwnRootChangeIsNoticed) {
  xcb_connection_t* c = QtConnection();
  const xcb_atom_t probe = Atom(c, "_QUILLET_TEST_PROBE");
  RootNotices notices(probe);
  QLineEdit dialog;
  dialog.show();
  xcb_change_property(c, XCB_PROP_MODE_APPEND, Root(c), probe, XCB_ATOM_INTEGER, 32, 0, nullptr);
  xcb_flush(c);
  EXPECT_TRUE(Within(2000, [&] { return notices.seen > 0; }));
  xcb_delete_property(c, Root(c), probe);
  xcb_flush(c);
}

// The work area set, changed or taken away by another client while the root
// was unheard is where Qt places windows once one shows.
TEST_F(RootQuietTest, AWorkAreaChangedWhileUnheardReachesQtWhenAWindowShows) {
  xcb_connection_t* other = xcb_connect(nullptr, nullptr);
  ASSERT_EQ(xcb_connection_has_error(other), 0);
  const xcb_atom_t work_area = Atom(other, "_NET_WORKAREA");
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect full = screen->geometry();
  struct Case {
    const char* what;
    QRect area;  // empty: the property is taken away
  };
  const Case cases[] = {
      {"set", QRect(0, 0, full.width(), full.height() - 40)},
      {"changed", QRect(30, 0, full.width() - 30, full.height())},
      {"taken away", QRect()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.area.isEmpty()) {
      xcb_delete_property(other, Root(other), work_area);
    } else {
      const std::uint32_t value[4] = {static_cast<std::uint32_t>(c.area.x()), static_cast<std::uint32_t>(c.area.y()),
                                      static_cast<std::uint32_t>(c.area.width()),
                                      static_cast<std::uint32_t>(c.area.height())};
      xcb_change_property(other, XCB_PROP_MODE_REPLACE, Root(other), work_area, XCB_ATOM_CARDINAL, 32, 4, value);
    }
    free(xcb_get_input_focus_reply(other, xcb_get_input_focus(other), nullptr));  // the change is made
    const QRect wanted = c.area.isEmpty() ? full : c.area;
    QTest::qWait(50);
    QLineEdit dialog;
    dialog.show();
    EXPECT_TRUE(Within(2000, [&] { return screen->availableGeometry() == wanted; }))
        << "Qt places windows in " << screen->availableGeometry().x() << "," << screen->availableGeometry().y() << " "
        << screen->availableGeometry().width() << "x" << screen->availableGeometry().height();
    dialog.hide();
    ASSERT_TRUE(Within(2000, [] { return !QtHearsRootProperties(); }));
  }
  xcb_disconnect(other);
}

}  // namespace
