#include <QCoreApplication>
#include <QEvent>
#include <QSocketNotifier>
#include <QTimer>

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

QtEventLoop::QtEventLoop() : posted_(std::make_unique<PostedCalls>()) { clock_.start(); }

QtEventLoop::~QtEventLoop() {
  for (auto& [id, timer] : timers_) delete timer;
  for (auto& [fd, notifier] : notifiers_) delete notifier;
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
  auto* timer = new QTimer(&context_);
  timer->setInterval(interval_ms);
  QObject::connect(timer, &QTimer::timeout, &context_, [fn = std::move(fn)] { fn(); });
  timer->start();
  TimerId id = next_timer_++;
  timers_[id] = timer;
  return id;
}

void QtEventLoop::StopTimer(TimerId id) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return;
  it->second->stop();
  it->second->deleteLater();  // the tick that stops its own timer is still running
  timers_.erase(it);
}

void QtEventLoop::WatchFd(int fd, std::function<void()> on_readable) {
  UnwatchFd(fd);
  auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, &context_);
  QObject::connect(notifier, &QSocketNotifier::activated, &context_, [fn = std::move(on_readable)] { fn(); });
  notifiers_[fd] = notifier;
}

void QtEventLoop::UnwatchFd(int fd) {
  auto it = notifiers_.find(fd);
  if (it == notifiers_.end()) return;
  it->second->setEnabled(false);
  it->second->deleteLater();
  notifiers_.erase(it);
}

int QtEventLoop::Run() { return QCoreApplication::exec(); }

void QtEventLoop::Quit(int code) { QCoreApplication::exit(code); }

}  // namespace forms::qt
