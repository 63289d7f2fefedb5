// The message watch control: reports the chosen messages of the windows of
// all programs, one at a time on the program's thread.
#pragma once

#include <functional>
#include <vector>

#include "platform/win16.h"

namespace forms {

class WinHook {
 public:
  // The event's five values: the window, the message, a third value (the
  // message's wParam), lParam and a fifth value the logic does not use.
  using Handler = std::function<void(win::HWND hwnd, win::UINT msg, win::WPARAM wparam, win::LPARAM lparam, int extra)>;

  // MESSAGES are the numbers the control is set to report; the back-end's
  // watch decides what it can see, and every report it makes is passed on.
  explicit WinHook(std::vector<win::UINT> messages) : messages_(std::move(messages)) {}
  const std::vector<win::UINT>& Messages() const { return messages_; }
  ~WinHook();
  WinHook(const WinHook&) = delete;
  WinHook& operator=(const WinHook&) = delete;

  // Starts the back-end's watch; a desktop without one reports nothing.
  void Start();
  void Stop();

  Handler on_message;

 private:
  std::vector<win::UINT> messages_;
  bool started_ = false;
};

}  // namespace forms
