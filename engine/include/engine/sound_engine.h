// The invisible controls of the main form that carry the event engine: the
// message watch WinHook1, the repeat filter's Timer1 and the hidden file list
// File1, with the handlers that play program and button sounds.
#pragma once

#include <functional>
#include <string>

#include "engine/outcome.h"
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

  // WinHook1's event: HandleHookedMessage, and on_outcome told what became of
  // the report (when a folder has to be read first, once the pick is made).
  void OnWatchReport(win::HWND window, win::UINT message, win::WPARAM third, win::LPARAM lparam, int fifth);
  // Returns the step at which it stopped, or what it played (kPicking while a
  // folder is read). What was found on the way, and the pick from a folder,
  // are recorded only while on_outcome listens; without a listener a value
  // handed to the player reads kPlayed, so that the common path copies
  // nothing that nobody reads.
  Outcome HandleHookedMessage(win::HWND window, win::UINT message, win::WPARAM third, win::LPARAM lparam, int fifth);
  Outcome PlayButtonSound(win::HWND window);
  void Timer1_Timer();

  forms::FileListBox& File1() { return file1_; }

  // Told what became of each report of the watch, once (the explaining tools
  // listen).
  std::function<void(win::HWND window, win::UINT message, win::LPARAM lparam, const Outcome& outcome)> on_outcome;

 private:
  struct Report {
    win::HWND window;
    win::UINT message;
    win::LPARAM lparam;
  };
  void Tell(const Report& report, const Outcome& outcome);
  // The last step that program and button sounds share: VALUE goes to
  // PlaySoundValue, which may find nothing to pick in a folder.
  Stop PlayValue(Outcome& outcome, const std::string& value);
  // The steps of HandleHookedMessage and PlayButtonSound: each returns where
  // it stopped and records in OUTCOME what it found.
  Stop PlayProgramSound(win::HWND window, win::UINT message, Outcome& outcome);
  Stop PlayCaptionSound(win::HWND window, Outcome& outcome);
  // Whether anyone listens for outcomes, and so whether they are recorded.
  bool Explaining() const { return static_cast<bool>(on_outcome); }

  Report report_{};    // the report being handled
  std::string value_;  // the sound value of the report being handled, its room kept between reports

  // A tick only empties LastProgramName, so while it is empty Timer1 sleeps
  // (and the program with it) until an event sets the name; it then ticks
  // again on the beats it always had, and every event sees what it would
  // have seen had the timer never slept.
  void RestTimer1WhileNoName();

  forms::FileListBox file1_{"*.wav"};
  forms::Timer timer1_{500};
  forms::WinHook winhook1_{{win::WM_CREATE, win::WM_DESTROY, win::WM_COMMAND}};
};

}  // namespace engine
