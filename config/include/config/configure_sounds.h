// The Configure Sounds dialog (Form2): two pages that edit quillet.ini, one
// for the programs that have starting and ending sounds, one for the button
// captions that have a sound. Every change is written to the file the moment
// it is made, and only the keys the user changed; closing writes nothing.
#pragma once

#include <initializer_list>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "forms/extra_controls.h"
#include "forms/file_dialog.h"
#include "forms/file_list.h"
#include "forms/form.h"
#include "forms/timer.h"
#include "forms/toolkit.h"

namespace config {

// The settings file as the profile calls take it: a bare name, so it lives in
// the Windows directory.
inline constexpr char kSettingsFile[] = "quillet.ini";

// The picture buttons' indexes, as the preview step is told them.
enum class PreviewBox { StartingSound = 0, EndingSound = 1, ButtonSound = 2 };

class ConfigureSoundsForm {
 public:
  // Creates Form2 and its controls with TOOLKIT and runs the load step: the
  // lists are filled from the file, the page "Program Sounds" is in front and
  // nothing is current. The form is not shown yet.
  static std::unique_ptr<ConfigureSoundsForm> Load(forms::Toolkit& toolkit);
  ~ConfigureSoundsForm();
  ConfigureSoundsForm(const ConfigureSoundsForm&) = delete;
  ConfigureSoundsForm& operator=(const ConfigureSoundsForm&) = delete;

  // Shows the form modeless, or brings it to the front when it is shown.
  void Show();
  bool Loaded() const;
  forms::Form& form() { return *form_; }
  // A control by its design name ("Text1", "Command1(2)", "MhTab1"), or null.
  forms::Control* Find(const std::string& name) const;

  // The steps of the dialog, each run by the event named beside it.
  void LoadSoundLists();                                              // load
  int FindListEntry(forms::ComboBox& list, const std::string& text);  // the save steps
  void PreviewSound(int index);                                       // Command3D1(index) Click
  void Close();                                                       // Command3(0), Command3(1) Click
  void TimerTick();                                                   // Timer1

  // Program Sounds page.
  void ShowProgramSounds();    // Combo1 Click
  void SaveProgramSounds();    // Enter in, or leaving, Text1 or Text2
  void AddProgram();           // Command1(0) "&Add"
  void DeleteProgram();        // Command1(1) "Dele&te"
  void ChooseStartingSound();  // Command1(2) "&Starting Sound"
  void ChooseEndingSound();    // Command1(3) "&Ending Sound"

  // Button Sounds page.
  void ShowButtonSound();    // Combo2 Click
  void SaveButtonSound();    // "A&dd", Enter in, or leaving, Text4
  void DeleteButton();       // Command2(1) "De&lete"
  void ChooseButtonSound();  // Command2(2) "&Button Sound"

  // The handlers of the control groups: each group shares one handler that
  // is told the element's index, and runs the step of that element.
  void Command1_Click(int index);    // the program page's buttons
  void Command2_Click(int index);    // the button page's buttons
  void Command3_Click(int index);    // the two "&Cancel" buttons
  void Command3D1_Click(int index);  // the three preview buttons

  // What the load step could not read, empty when the file was read to its
  // end or does not exist.
  const std::string& LoadError() const { return load_error_; }

 private:
  class Designer;
  ConfigureSoundsForm() = default;
  void Build(forms::Toolkit& toolkit);
  void BuildProgramPage(forms::Container& page);
  void BuildButtonPage(forms::Container& page);
  // Shows the file dialog for one sound or program; the chosen full path, or
  // empty when the user cancelled.
  // Shows cd1 and returns the chosen FileName, empty on cancel. The dialog
  // opens in the folder of CURRENT_VALUE, the box's sound, when it has one.
  std::string ChooseFile(const std::string& title, const std::string& filter, const std::string& current_value);

  // The dialog writes a key only when its box differs from what it last read
  // from the file or wrote there for that key, so that a value changed
  // elsewhere since is not put back.
  struct BoxedKey {
    const char* key;
    forms::TextBox* box;
  };
  static std::pair<std::string, std::string> KnownKey(const std::string& section, const char* key);
  // BOX shows KEY of SECTION in lower case, noted as what the file holds.
  void ShowSetting(const std::string& section, const char* key, forms::TextBox& box);
  // Writes each of KEYS whose box changed. A write that fails is reported
  // once, naming the file and the reason, and the boxes go back to what the
  // file holds; false then.
  bool SaveSettings(const std::string& section, std::initializer_list<BoxedKey> keys);
  // Removes SECTION; a failure is reported the same way, and false.
  bool RemoveSettings(const std::string& section);

  std::unique_ptr<forms::Form> form_;
  std::unique_ptr<forms::FileDialog> cd1_;
  std::unique_ptr<forms::Timer> timer1_;
  forms::FileListBox file1_{"*.wav"};
  std::map<std::string, forms::Control*> controls_;
  std::string load_error_;
  std::map<std::pair<std::string, std::string>, std::string> known_;  // (section, key) in lower case
  bool closing_ = false;

  forms::TabStrip* tab_ = nullptr;
  forms::ComboBox* combo1_ = nullptr;
  forms::ComboBox* combo2_ = nullptr;
  forms::TextBox* text1_ = nullptr;
  forms::TextBox* text2_ = nullptr;
  forms::TextBox* text3_ = nullptr;
  forms::TextBox* text4_ = nullptr;
};

// The icon menu's "&Configure Sounds..." command: loads the dialog when it is
// not loaded and shows it modeless with the focus in the program list; when it
// is loaded already, only brings it to the front, without reading the file
// again.
void ShowConfigureSounds();

// Unloads the dialog if it is loaded, writing nothing; the program calls it
// before it takes its toolkit down.
void UnloadConfigureSounds();

// The dialog while it is loaded, or null.
ConfigureSoundsForm* LoadedConfigureSounds();

}  // namespace config
