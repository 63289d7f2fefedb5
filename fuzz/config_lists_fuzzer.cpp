// The Configure Sounds dialog's load step on a random quillet.ini: the lists
// it fills hold exactly the section names of the file's header lines, each in
// lower case on the page its name belongs to, and nothing crashes or hangs on
// bytes that are not text.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "config/configure_sounds.h"
#include "forms/sim/sim_controls.h"
#include "forms/sim/sim_toolkit.h"
#include "scratch.h"
#include "sim/sim_desktop.h"

namespace {

// The names the load step must find, read the way its documentation says: a
// line that starts with "[" names the text between its first and last byte.
void Expected(const std::string& text, std::vector<std::string>& programs, std::vector<std::string>& buttons) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t eol = text.find_first_of("\r\n", pos);
    if (eol == std::string::npos) eol = text.size();
    std::string line = text.substr(pos, eol - pos);
    pos = eol;
    if (pos < text.size()) pos += (text[pos] == '\r' && pos + 1 < text.size() && text[pos + 1] == '\n') ? 2 : 1;
    if (line.size() < 2 || line[0] != '[') continue;
    std::string name = line.substr(1, line.size() - 2);
    for (char& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    (name.find(".exe") != std::string::npos ? programs : buttons).push_back(name);
  }
}

std::vector<std::string> Sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string windows = fuzz::ScratchDir();
  static sim::SimDesktop* desktop = new sim::SimDesktop(sim::SimDesktop::Options{windows});
  // Installed for the whole run and never ended, like the desktop.
  static auto* installed_toolkit = new forms::sim::SimToolkitInstall(forms::sim::SimToolkit::Install());
  static forms::sim::SimToolkit* toolkit = installed_toolkit->get();
  (void)desktop;

  const std::string text(reinterpret_cast<const char*>(data), size);
  fuzz::WriteBytes(windows + "/quillet.ini", text);

  auto dialog = config::ConfigureSoundsForm::Load(*toolkit);
  if (!dialog) fuzz::Fail("the dialog did not load");
  if (!dialog->LoadError().empty()) fuzz::Fail("a readable file gave a load error: " + dialog->LoadError());

  std::vector<std::string> programs, buttons;
  Expected(text, programs, buttons);
  auto* combo1 = dynamic_cast<forms::sim::SimComboBox*>(dialog->Find("Combo1"));
  auto* combo2 = dynamic_cast<forms::sim::SimComboBox*>(dialog->Find("Combo2"));
  if (!combo1 || !combo2) fuzz::Fail("the lists are missing");
  if (Sorted(combo1->Items()) != Sorted(programs)) fuzz::Fail("the program list is not the file's program sections");
  if (Sorted(combo2->Items()) != Sorted(buttons)) fuzz::Fail("the button list is not the file's button sections");
  if (fuzz::ReadBytes(windows + "/quillet.ini") != text) fuzz::Fail("loading the lists changed the file");
  return 0;
}
