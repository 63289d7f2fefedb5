// The invisible controls of the main form that carry the event engine: the
// message watch WinHook1, the repeat filter's Timer1 and the hidden file list
// File1, with the handlers that play program and button sounds.
#pragma once

#include "forms/file_list.h"
#include "forms/timer.h"
#include "forms/win_hook.h"
#include "platform/win16.h"

namespace engine {

class SoundEngine {
 public:
  // Starts Timer1 and the watch: the timer's beats count from this moment.
  SoundEngine();
  SoundEngine(const SoundEngine&) = delete;
  SoundEngine& operator=(const SoundEngine&) = delete;

  // WinHook1's event.
  void HandleHookedMessage(win::HWND window, win::UINT message, win::WPARAM third, win::LPARAM lparam, int fifth);
  void PlayButtonSound(win::HWND window);
  void Timer1_Timer();

  forms::FileListBox& File1() { return file1_; }

 private:
  forms::FileListBox file1_{"*.wav"};
  forms::Timer timer1_{500};
  forms::WinHook winhook1_{{win::WM_CREATE, win::WM_DESTROY, win::WM_COMMAND}};
};

}  // namespace engine
