// What the engine did with one report of the message watch: the step at which
// it stopped, and what it had found by then. The engine fills it in as it goes,
// so an explanation follows the engine's own steps instead of a second copy of
// its rules.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win16.h"

namespace engine {

enum class Stop {
  kPlayed,            // a sound was handed to the player
  kNotMainWindow,     // the window has a parent or an owner
  kNotProgramModule,  // the module path holds no "EXE"
  kRepeatFilter,      // the same program within the beat
  kEmptyValue,        // the settings give no sound (no section, no key, or an empty value)
  kNothingToPick,     // a folder value whose folder holds no sound
  kPicking,           // the folder of a folder value is being read; the pick follows
  kNotButton,         // the control's class name holds no "Button"
};

struct Outcome {
  Stop stop = Stop::kPlayed;
  // Program sounds: the window's parent and owner and its module's path.
  win::HWND parent = 0;
  win::HWND owner = 0;
  std::string module_path;
  // A button: the control's class name.
  std::string class_name;
  // The section and key looked up: the program's file name and "wave" or
  // "endwave", or the button's lookup name and "Sound".
  std::string section;
  std::string key;
  // The value read, and what was handed to the player.
  std::string value;
  std::string played;
};

// Why a lookup in FILE gave the empty value: the section is missing, the key
// is missing from it, or the key is there with nothing after "=". Asked only
// to explain an outcome; the engine itself needs only the empty value.
enum class EmptyReason { kNoSection, kNoKey, kEmptyValue };
EmptyReason WhyEmpty(const std::string& section, const std::string& key, const std::string& file);

// One line for a user: "played NAME", or why nothing played. The settings
// file's name is FILE as the engine reads it ("quillet.ini").
std::string Explain(const Outcome& outcome, const std::string& file = "quillet.ini");

// The line the explaining tools print for one report at T_MS: the report as
// the trace format names it, the program or caption when the engine got that
// far, and Explain's text. "1200 create 16 (xterm.EXE): played c:\s\a.wav"
std::string ExplainReport(std::int64_t t_ms, win::HWND window, win::UINT message, win::LPARAM lparam,
                          const Outcome& outcome, const std::string& file = "quillet.ini");

}  // namespace engine
