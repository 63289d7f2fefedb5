// Form1, the main form: the program's one permanent window, which lives on
// the desktop as an icon for the whole run. Its invisible controls carry the
// event engine; its system menu carries every command.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "engine/sound_engine.h"
#include "forms/form.h"

namespace engine {

// The commands added to the icon's system menu.
enum MenuCommand : win::UINT {
  kHelpCommand = 8,
  kAboutCommand = 9,
  kConfigureCommand = 11,
  kHideIconCommand = 12,
};

// What the menu commands open. The program wires in the About box and the
// Configure Sounds dialog; tests may record instead.
struct MainFormCommands {
  std::function<void()> show_about;      // modal
  std::function<void()> show_configure;  // modeless
};

class MainForm {
 public:
  explicit MainForm(MainFormCommands commands);
  ~MainForm();

  // The first step of the start-up, before anything is shown or written: when
  // another copy runs, wakes it and returns true; the program must then end.
  static bool WakeRunningCopy();

  // Form1's load handler. Returns false when the program must end at once.
  bool Load();
  // Form1's close handler: saves whether the icon is hidden.
  void Form_QueryUnload();
  void Form_Resize();
  // Command1's mouse-move handler: the wake-up from a second copy.
  void Command1_MouseMove();
  // SbcEasy1's event: a command chosen on the icon's system menu.
  void SbcEasy1_Command(win::UINT id);

  // Closes the form as Close on its menu does; false when not loaded.
  void Close();

  forms::Form* form() { return form_.get(); }
  forms::CommandButton* command1() { return command1_; }
  SoundEngine* sound_engine() { return engine_.get(); }
  // Runs when the form has been unloaded: the program ends.
  std::function<void()> on_ended;

 private:
  void BuildSystemMenu();
  void ApplyHideFlag();
  std::string HelpFilePath() const;
  // Tells the user that the help viewer could not be started on PATH.
  void ReportHelpFailure(int result, const std::string& path) const;

  MainFormCommands commands_;
  std::unique_ptr<forms::Form> form_;
  forms::CommandButton* command1_ = nullptr;
  std::unique_ptr<SoundEngine> engine_;
};

// Reads a number from the start of TEXT as the forms run-time's Val does:
// leading blanks skipped, the longest numeric prefix taken, 0 for none.
double Val(const std::string& text);
// The nearest whole number (halves to even), held to the 32-bit range.
std::int32_t ToLong(double value);

}  // namespace engine
