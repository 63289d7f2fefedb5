// Messages posted to windows of other processes.
//
// Every process that owns windows binds a datagram socket "post-<pid>" in the
// runtime folder. Posting looks up the window's owner in the handle table and
// drops one fixed-size datagram into the owner's socket without waiting; the
// owner's event loop watches the socket and hands each message on.
#pragma once

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>

#include "platform/result.h"
#include "platform/win16.h"

namespace platform::linux_desktop {

// Queues MSG for HWND in its owner's postbox. Never waits: false when the
// window has no living owner, the owner has no postbox, or its queue is full.
bool PostToWindow(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam);

// The same, to the postbox of process PID in the runtime folder DIR.
bool PostToProcess(const std::string& dir, pid_t pid, win::HWND hwnd, win::UINT msg, win::WPARAM wparam,
                   win::LPARAM lparam);

class Postbox {
 public:
  using Handler = std::function<void(win::HWND, win::UINT, win::WPARAM, win::LPARAM)>;

  // This process's postbox in the runtime folder.
  static Result<std::unique_ptr<Postbox>> Create();
  // The same in the runtime folder DIR.
  static Result<std::unique_ptr<Postbox>> CreateIn(const std::string& dir);

  ~Postbox();  // removes the socket file
  Postbox(const Postbox&) = delete;
  Postbox& operator=(const Postbox&) = delete;

  // Readable when messages wait; for the event loop to watch.
  int fd() const { return fd_; }
  const std::string& path() const { return path_; }

  // Calls FN for each waiting message, without blocking. Messages not sent by
  // a process of this user, and datagrams that are not messages, are dropped.
  void Drain(const Handler& fn);

 private:
  Postbox(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}

  int fd_;
  std::string path_;
};

}  // namespace platform::linux_desktop
