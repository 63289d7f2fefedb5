#include "qt_root_quiet.h"

#include <xcb/xcb.h>
#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <array>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace forms::qt {
namespace {

constexpr char kQuietWindowProperty[] = "quilletQuietWindow";

// The root's properties that Qt reads again only on their notices.
constexpr std::array<const char*, 2> kFollowedProperties = {"_NET_WORKAREA", "_NET_SUPPORTED"};

// Changed on the listener after a missed notice is told, for its timestamp.
constexpr char kClockProperty[] = "_QUILLET_ROOT_QUIET";

// A property as the server holds it; all zero and empty when it has none.
struct PropertyValue {
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
  bool operator==(const PropertyValue&) const = default;
};

// Qt's tray icon window is a private class of its own: known by its name.
bool IsQuietWindow(const QWidget& window) {
  return window.property(kQuietWindowProperty).toBool() ||
         std::strcmp(window.metaObject()->className(), "QSystemTrayIconSys") == 0;
}

class RootQuiet : public QObject {
 public:
  // Only asks: the answers are read at the first look, on the event loop's
  // first turn, so that the start waits for none of them.
  explicit RootQuiet(xcb_connection_t* c) : c_(c) {
    for (const char* name : kFollowedProperties) asked_atoms_.push_back(AskAtom(name));
    asked_atoms_.push_back(AskAtom(kClockProperty));
    for (auto it = xcb_setup_roots_iterator(xcb_get_setup(c_)); it.rem > 0; xcb_screen_next(&it)) {
      roots_.push_back(Root{it.data->root, 0, {}});
      asked_masks_.push_back(xcb_get_window_attributes(c_, it.data->root));
    }
    xcb_flush(c_);
    qApp->installEventFilter(this);
    LookAgainSoon();
  }

  ~RootQuiet() override {
    qApp->removeEventFilter(this);
    if (!answered_) {
      for (xcb_intern_atom_cookie_t cookie : asked_atoms_) xcb_discard_reply(c_, cookie.sequence);
      for (xcb_get_window_attributes_cookie_t cookie : asked_masks_) xcb_discard_reply(c_, cookie.sequence);
    }
    Heard();
    if (listener_ != XCB_WINDOW_NONE) xcb_destroy_window(c_, listener_);
    xcb_flush(c_);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Show && event->type() != QEvent::Hide) return false;
    if (auto* widget = qobject_cast<QWidget*>(watched)) {
      if (!widget->isWindow()) return false;
      // Before the window is on the screen: whatever it does from then on
      // finds the root's changes followed.
      if (event->type() == QEvent::Show && !IsQuietWindow(*widget)) Heard();
      LookAgainSoon();
    } else if (auto* window = qobject_cast<QWindow*>(watched); window != nullptr && window->parent() == nullptr) {
      // A widget's own window was seen as its widget, just before.
      if (event->type() == QEvent::Show && !IsWidgetWindow(*window)) Heard();
      LookAgainSoon();
    }
    return false;
  }

 private:
  struct Root {
    xcb_window_t window;
    std::uint32_t mask;  // Qt's own
    std::vector<PropertyValue> seen;
  };

  xcb_intern_atom_cookie_t AskAtom(const char* name) {
    return xcb_intern_atom(c_, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  }

  // Reads the answers to what the start asked, once. Only a root whose
  // property changes Qt follows is made quiet, and its mask is put back as
  // Qt left it.
  void ReadAnswers() {
    if (answered_) return;
    answered_ = true;
    std::vector<xcb_atom_t> atoms;
    for (xcb_intern_atom_cookie_t cookie : asked_atoms_) {
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c_, cookie, nullptr);
      atoms.push_back(reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE});
      std::free(reply);
    }
    for (std::size_t i = 0; i < followed_.size(); ++i) followed_[i] = atoms[i];
    clock_ = atoms.back();
    for (std::size_t i = 0; i < asked_masks_.size(); ++i) {
      xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(c_, asked_masks_[i], nullptr);
      if (reply != nullptr) roots_[i].mask = reply->your_event_mask;
      std::free(reply);
    }
    std::erase_if(roots_, [](const Root& root) { return (root.mask & XCB_EVENT_MASK_PROPERTY_CHANGE) == 0; });
    if (roots_.empty()) return;
    listener_ = xcb_generate_id(c_);
    const std::uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c_, 0, listener_, roots_.front().window, -1, -1, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
  }

  static bool IsWidgetWindow(const QWindow& window) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowHandle() == &window) return true;
    }
    return false;
  }

  static bool OnlyQuietWindowsShown() {
    std::set<const QWindow*> widget_windows;
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      if (widget->windowHandle() != nullptr) widget_windows.insert(widget->windowHandle());
      if (widget->isVisible() && !IsQuietWindow(*widget)) return false;
    }
    for (QWindow* window : QGuiApplication::topLevelWindows()) {
      if (window->isVisible() && widget_windows.count(window) == 0) return false;
    }
    return true;
  }

  // Shows and hides come in runs (a menu closing as the dialog it chose
  // opens): the end of the run decides. Staying heard a little longer is
  // always safe.
  void LookAgainSoon() {
    if (look_pending_) return;
    look_pending_ = true;
    QTimer::singleShot(0, this, [this] {
      look_pending_ = false;
      if (OnlyQuietWindowsShown()) {
        Quiet();
      } else {
        Heard();
      }
    });
  }

  void Quiet() {
    ReadAnswers();
    if (quiet_ || roots_.empty()) return;
    // Read before the change: whatever changes from here on differs when
    // the root is heard again, or was heard (and is then told twice).
    for (Root& root : roots_) root.seen = Read(root.window);
    for (Root& root : roots_) {
      const std::uint32_t mask = root.mask & ~std::uint32_t{XCB_EVENT_MASK_PROPERTY_CHANGE};
      xcb_change_window_attributes(c_, root.window, XCB_CW_EVENT_MASK, &mask);
    }
    xcb_flush(c_);
    quiet_ = true;
  }

  void Heard() {
    if (!quiet_) return;
    for (const Root& root : roots_) xcb_change_window_attributes(c_, root.window, XCB_CW_EVENT_MASK, &root.mask);
    bool told = false;
    for (const Root& root : roots_) {
      // Read after the change: anything changed from here on has its notice.
      const std::vector<PropertyValue> now = Read(root.window);
      for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i] == root.seen[i]) continue;
        TellMissedChange(root.window, followed_[i], now[i].format == 0);
        told = true;
      }
    }
    if (told) {
      // A told notice carries no time, and Qt takes the newest time it was
      // told as the server's; this real change, right behind it, sets it
      // right again.
      xcb_change_property(c_, XCB_PROP_MODE_APPEND, listener_, clock_, XCB_ATOM_INTEGER, 32, 0, nullptr);
    }
    xcb_flush(c_);
    quiet_ = false;
  }

  std::vector<PropertyValue> Read(xcb_window_t root) const {
    std::vector<xcb_get_property_cookie_t> asked;
    for (xcb_atom_t atom : followed_) asked.push_back(xcb_get_property(c_, 0, root, atom, XCB_ATOM_ANY, 0, 1u << 16));
    std::vector<PropertyValue> values(asked.size());
    for (std::size_t i = 0; i < asked.size(); ++i) {
      xcb_get_property_reply_t* reply = xcb_get_property_reply(c_, asked[i], nullptr);
      if (reply == nullptr) continue;
      values[i].type = reply->type;
      values[i].format = reply->format;
      values[i].bytes.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                             static_cast<std::size_t>(xcb_get_property_value_length(reply)));
      std::free(reply);
    }
    return values;
  }

  // Sent to the listener, which only Qt's connection follows: no other
  // client is told of a change that did not happen now.
  void TellMissedChange(xcb_window_t root, xcb_atom_t property, bool deleted) {
    xcb_property_notify_event_t notice{};
    notice.response_type = XCB_PROPERTY_NOTIFY;
    notice.window = root;
    notice.atom = property;
    notice.time = XCB_CURRENT_TIME;
    notice.state = deleted ? XCB_PROPERTY_DELETE : XCB_PROPERTY_NEW_VALUE;
    char event[32] = {};
    static_assert(sizeof notice <= sizeof event);
    std::memcpy(event, &notice, sizeof notice);
    xcb_send_event(c_, 0, listener_, XCB_EVENT_MASK_PROPERTY_CHANGE, event);
  }

  xcb_connection_t* c_;
  std::vector<xcb_intern_atom_cookie_t> asked_atoms_;
  std::vector<xcb_get_window_attributes_cookie_t> asked_masks_;
  bool answered_ = false;
  std::vector<Root> roots_;
  std::array<xcb_atom_t, kFollowedProperties.size()> followed_{};
  xcb_atom_t clock_ = XCB_ATOM_NONE;
  xcb_window_t listener_ = XCB_WINDOW_NONE;
  bool quiet_ = false;
  bool look_pending_ = false;
};

std::unique_ptr<RootQuiet>& Installed() {
  static std::unique_ptr<RootQuiet> installed;
  return installed;
}

}  // namespace

void MarkQuietWindow(QWidget& window) { window.setProperty(kQuietWindowProperty, true); }

void BeginQuietRoot() {
  if (Installed()) return;
  auto* x11 = qGuiApp != nullptr ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return;
  Installed() = std::make_unique<RootQuiet>(x11->connection());
}

void EndQuietRoot() { Installed().reset(); }

}  // namespace forms::qt
