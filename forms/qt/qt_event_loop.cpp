#include <QCoreApplication>
#include <QMetaObject>
#include <QSocketNotifier>
#include <QTimer>

#include "forms/qt/qt_toolkit.h"

namespace forms::qt {

QtEventLoop::QtEventLoop() { clock_.start(); }

QtEventLoop::~QtEventLoop() {
  for (auto& [id, timer] : timers_) delete timer;
  for (auto& [fd, notifier] : notifiers_) delete notifier;
}

void QtEventLoop::Post(std::function<void()> fn) {
  // Queued to the context object, which lives on the main thread, so this is
  // safe from any thread.
  QMetaObject::invokeMethod(
      &context_, [fn = std::move(fn)] { fn(); }, Qt::QueuedConnection);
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
