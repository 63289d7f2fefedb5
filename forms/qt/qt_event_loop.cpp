#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimerEvent>

#include "forms/qt/qt_toolkit.h"

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace forms::qt {
namespace {

// A call made on any thread is handed to the main thread through Qt's queue
// of posted events, whose lock is inside Qt; a ThreadSanitizer build cannot
// see that lock, as Qt is not built with it, and would take everything the
// call carries across for a race. The hand-off is told to it instead.
void HandOver([[maybe_unused]] const void* call) {
#if defined(__SANITIZE_THREAD__)
  __tsan_release(const_cast<void*>(call));
#endif
}

void TakeOver([[maybe_unused]] const void* call) {
#if defined(__SANITIZE_THREAD__)
  __tsan_acquire(const_cast<void*>(call));
#endif
}

// One posted call, made whole before it is handed over.
class PostedCall : public QEvent {
 public:
  static QEvent::Type Kind() {
    static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
    return kind;
  }
  explicit PostedCall(std::function<void()> fn) : QEvent(Kind()), fn_(std::move(fn)) {}
  void Run() { fn_(); }

 private:
  std::function<void()> fn_;
};

// Runs the calls posted to it, on the thread it lives on (the main thread).
class PostedCalls : public QObject {
 public:
  bool event(QEvent* event) override {
    TakeOver(event);
    if (event->type() != PostedCall::Kind()) return QObject::event(event);
    static_cast<PostedCall*>(event)->Run();
    return true;
  }
};

}  // namespace

// The timers are one object's own (QObject::startTimer), and a descriptor
// that is no longer watched keeps its notifier: the message watch leaves its
// connection unread for a few milliseconds at a time in a storm of windows,
// and Timer1 arms each beat anew, so a QTimer or QSocketNotifier made and
// deleted each time would cost allocations and a wake-up of the loop for
// every deleteLater.
class QtEventLoop::Timers : public QObject {
 public:
  TimerId Start(int interval_ms, std::function<void()> fn) {
    const int qt_id = startTimer(interval_ms);
    if (qt_id == 0) return 0;
    // Ids of this loop's own, never used twice: Qt hands a stopped timer's
    // id out again, and a late StopTimer of an old id must not stop another.
    const TimerId id = next_id_++;
    running_[id] = Running{qt_id, std::make_shared<std::function<void()>>(std::move(fn))};
    by_qt_id_[qt_id] = id;
    return id;
  }

  void Stop(TimerId id) {
    auto it = running_.find(id);
    if (it == running_.end()) return;
    killTimer(it->second.qt_id);
    by_qt_id_.erase(it->second.qt_id);
    running_.erase(it);
  }

 protected:
  void timerEvent(QTimerEvent* event) override {
    auto id = by_qt_id_.find(event->timerId());
    if (id == by_qt_id_.end()) return;
    // Kept while it runs: a tick may stop its own timer.
    std::shared_ptr<std::function<void()>> fn = running_.at(id->second).fn;
    (*fn)();
  }

 private:
  struct Running {
    int qt_id;
    std::shared_ptr<std::function<void()>> fn;
  };
  std::map<TimerId, Running> running_;
  std::map<int, TimerId> by_qt_id_;
  TimerId next_id_ = 1;
};

QtEventLoop::QtEventLoop() : posted_(std::make_unique<PostedCalls>()), timers_(std::make_unique<Timers>()) {
  clock_.start();
}

QtEventLoop::~QtEventLoop() {
  for (auto& [fd, watched] : notifiers_) delete watched.notifier;
}

void QtEventLoop::Post(std::function<void()> fn) {
  // Posted to an object that lives on the main thread, so this is safe from
  // any thread; Qt takes the event and deletes it once it has been run, or
  // unrun with the object.
  auto* call = new PostedCall(std::move(fn));
  HandOver(call);
  QCoreApplication::postEvent(posted_.get(), call);
}

platform::EventLoop::TimerId QtEventLoop::StartTimer(int interval_ms, std::function<void()> fn) {
  return timers_->Start(interval_ms, std::move(fn));
}

void QtEventLoop::StopTimer(TimerId id) { timers_->Stop(id); }

void QtEventLoop::WatchFd(int fd, std::function<void()> on_readable) {
  Watched& watched = notifiers_[fd];
  watched.on_readable = std::make_shared<std::function<void()>>(std::move(on_readable));
  if (!watched.notifier) {
    watched.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &context_);
    QObject::connect(watched.notifier, &QSocketNotifier::activated, &context_, [this, fd] { Readable(fd); });
  }
  watched.notifier->setEnabled(true);
}

void QtEventLoop::UnwatchFd(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end() || !it->second.on_readable) return;
  it->second.notifier->setEnabled(false);
  it->second.on_readable.reset();
}

void QtEventLoop::Readable(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end() || !it->second.on_readable) return;
  std::shared_ptr<std::function<void()>> fn = it->second.on_readable;
  (*fn)();
}

int QtEventLoop::Run() { return QCoreApplication::exec(); }

void QtEventLoop::Quit(int code) { QCoreApplication::exit(code); }

}  // namespace forms::qt
