#include "config/configure_sounds.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "engine/program_state.h"
#include "engine/settings.h"
#include "engine/sound_choice.h"
#include "forms/runtime.h"
#include "platform/backend.h"
#include "platform/files.h"
#include "platform/kernel.h"
#include "platform/paths.h"

namespace config {
namespace {

using forms::ControlSpec;
using forms::Rect;
using platform::LowerAscii;
using platform::paths::ToLower;

// The Windows directory as GetWindowsDirectory reports it. The call cuts a
// folder that does not fit the buffer, so when the 144 characters of old come
// back full the call is made again with room to spare: a long home folder must
// not make the dialog look for the file in the wrong place.
std::string WindowsDirectory() {
  for (std::size_t size : {std::size_t{144}, std::size_t{0xFFFF}}) {
    std::vector<char> buffer(size, ' ');
    const auto result = win::GetWindowsDirectory(buffer.data(), static_cast<win::UINT>(size));
    const std::size_t n = std::min(static_cast<std::size_t>(result), size);
    if (n + 1 < size || size == 0xFFFF) return std::string(buffer.data(), n);
  }
  return {};
}

// Every write of the dialog goes through here. A name read from a damaged
// file can hold a zero byte, which the profile call would take as the end of
// the name and so touch another section: such a name is left alone.
platform::Result<> WriteSetting(const std::string& section, const char* key, const std::string* value) {
  if (section.find('\0') != std::string::npos) return {};
  return platform::WritePrivateProfileStringChecked(section.c_str(), key, value ? value->c_str() : nullptr,
                                                    kSettingsFile);
}

// The folder part of a sound value, where its file dialog opens: everything
// before the last "\" or "/" (a folder value's "*.*" goes with the name).
// Empty for a bare name.
std::string FolderOf(const std::string& value) {
  const std::size_t slash = value.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return value.substr(0, slash == 0 ? 1 : slash);
}

std::string ReadSetting(const std::string& section, const std::string& key) {
  return engine::ReadIniValue(section, key, kSettingsFile);
}

// Whether the file has KEY in SECTION at all, empty or not. A value never
// holds a line break, so a default of one comes back only for a missing key.
bool HasSetting(const std::string& section, const char* key) {
  char first[2] = {};
  const int n = win::GetPrivateProfileString(section.c_str(), key, "\n", first, sizeof first, kSettingsFile);
  return !(n == 1 && first[0] == '\n');
}

// The failed write as the user is told of it: the file and the reason.
void ReportSaveFailure(const platform::Result<>& status) {
  forms::ReportRunTimeError("The sounds cannot be saved (" + status.error() +
                            "); the dialog shows what quillet.ini holds.");
}

// A name's first sixteen bytes as two numbers, so that most comparisons of
// names touch no string at all.
struct Keyed {
  std::uint64_t high, low;
  const std::string* name;
};

std::uint64_t KeyBytes(const std::string& name, std::size_t from) {
  std::uint64_t key = 0;
  for (std::size_t i = from; i < from + 8; ++i) {
    key = (key << 8) | (i < name.size() ? static_cast<unsigned char>(name[i]) : 0u);
  }
  return key;
}

// Sorts on the keys with a radix sort, the last byte first, one counting pass
// a byte; a byte every name shares at its place (most of "program12.exe" and
// "program345.exe") costs only its count. Names that agree on all sixteen
// bytes are then put in order whole.
void SortByKeys(std::vector<Keyed>& order) {
  std::vector<Keyed> scratch(order.size());
  for (int place = 0; place < 16; ++place) {
    auto digit = [place](const Keyed& k) {
      std::uint64_t word = place < 8 ? k.low : k.high;
      return static_cast<std::size_t>((word >> (8 * (place % 8))) & 0xFF);
    };
    std::size_t start[257] = {};
    for (const Keyed& k : order) ++start[digit(k) + 1];
    if (std::find(std::begin(start) + 1, std::end(start), order.size()) != std::end(start)) continue;
    for (std::size_t d = 1; d < 257; ++d) start[d] += start[d - 1];
    for (const Keyed& k : order) scratch[start[digit(k)]++] = k;
    order.swap(scratch);
  }
  auto same_key = [](const Keyed& a, const Keyed& b) { return a.high == b.high && a.low == b.low; };
  for (auto run = order.begin(); run != order.end();) {
    auto end = std::find_if_not(run, order.end(), [&](const Keyed& k) { return same_key(k, *run); });
    if (end - run > 1) std::sort(run, end, [](const Keyed& a, const Keyed& b) { return *a.name < *b.name; });
    run = end;
  }
}

// Adds NAMES (all lower case) to LIST in byte order, which for lower-case
// names is the list's own order.
void AddInOrder(const std::vector<std::string>& names, forms::ComboBox& list) {
  std::vector<Keyed> order;
  order.reserve(names.size());
  for (const auto& name : names) order.push_back({KeyBytes(name, 0), KeyBytes(name, 8), &name});
  SortByKeys(order);
  for (const Keyed& entry : order) list.AddItem(*entry.name);
}

// Never destroyed at exit: by then the toolkit that made the form may be
// gone. The program unloads the dialog with UnloadConfigureSounds first.
std::unique_ptr<ConfigureSoundsForm>& Instance() {
  static auto* dialog = new std::unique_ptr<ConfigureSoundsForm>();
  return *dialog;
}

}  // namespace

std::unique_ptr<ConfigureSoundsForm> ConfigureSoundsForm::Load(forms::Toolkit& toolkit) {
  std::unique_ptr<ConfigureSoundsForm> dialog(new ConfigureSoundsForm());
  dialog->Build(toolkit);
  dialog->LoadSoundLists();
  return dialog;
}

ConfigureSoundsForm::~ConfigureSoundsForm() {
  closing_ = true;
  if (timer1_) timer1_->SetEnabled(false);
  if (form_ && form_->Loaded()) {
    form_->on_unload = nullptr;
    form_->Unload();
  }
}

// Places the controls of one container and records each under its design
// name, as the form's collection of controls.
class ConfigureSoundsForm::Designer {
 public:
  Designer(ConfigureSoundsForm& dialog, forms::Container& on) : dialog_(dialog), on_(on) {}

  forms::Label& Label(const char* name, Rect at, const char* caption) {
    return Keep(name, on_.AddLabel(ControlSpec{name, at, caption, -1}));
  }
  forms::CommandButton& Button(const char* name, Rect at, const char* caption) {
    return Keep(name, on_.AddButton(ControlSpec{name, at, caption, next_tab_++}));
  }
  // A picture button has no caption; ACCESSIBLE is what assistive
  // technology announces for it.
  forms::PictureButton& Preview(const char* name, Rect at, const char* accessible) {
    auto& button = Keep(name, on_.AddPictureButton(ControlSpec{name, at, accessible, next_tab_++}));
    button.SetPicture("speaker");
    return button;
  }
  forms::Panel3D& Panel(const char* name, Rect at) { return Keep(name, on_.AddPanel(ControlSpec{name, at, "", -1})); }
  forms::TabStrip& Tabs(const char* name, Rect at) {
    return Keep(name, on_.AddTabStrip(ControlSpec{name, at, "", next_tab_++}));
  }
  // An entry field in its 3-D frame: the frame sits at AT and the field at
  // 15, 15 inside it, 30 twips narrower and lower, so the frame shows as a
  // 15-twip bevel around it.
  forms::TextBox& TextBox(const char* frame, const char* name, Rect at, const std::string& label) {
    auto& box = Keep(name, Frame(frame, at).AddTextBox(Field(name, at)));
    // The box announces itself by its label's caption, without the colon.
    box.SetAccessibleName(label.substr(0, label.find_last_not_of(':') + 1));
    return box;
  }
  forms::ComboBox& ComboBox(const char* frame, const char* name, Rect at) {
    return Keep(name, Frame(frame, at).AddComboBox(Field(name, at)));
  }

 private:
  template <class T>
  T& Keep(const std::string& name, T& control) {
    dialog_.controls_[name] = &control;
    return control;
  }
  forms::Panel3D& Frame(const char* name, Rect at) {
    return Panel(name, Rect{at.left, at.top, at.width + 30, at.height + 30});
  }
  ControlSpec Field(const char* name, Rect at) {
    return ControlSpec{name, Rect{15, 15, at.width, at.height}, "", next_tab_++};
  }

  ConfigureSoundsForm& dialog_;
  forms::Container& on_;
  int next_tab_ = 0;
};

void ConfigureSoundsForm::Build(forms::Toolkit& toolkit) {
  forms::FormSpec spec;
  spec.name = "Form2";
  spec.caption = "Configure Sounds";
  spec.bounds = Rect{3165, 1635, 5415, 3120};
  spec.border = forms::Border::FixedDialog;
  spec.control_box = false;
  spec.min_button = false;
  spec.max_button = false;
  spec.back_color = win::RGB(192, 192, 192);
  form_ = toolkit.CreateForm(spec);
  form_->on_unload = [this] {
    if (timer1_) timer1_->SetEnabled(false);
  };

  Designer on_form(*this, *form_);
  // The 3-D background comes first so that everything else lies on top of it.
  on_form.Panel("Panel3D1", Rect{0, 0, 5415, 3135});
  tab_ = &on_form.Tabs("MhTab1", Rect{120, 120, 5175, 2895});
  BuildProgramPage(tab_->AddPage("Program Sounds"));
  BuildButtonPage(tab_->AddPage("Button Sounds"));
  tab_->SetCurrentPage(0);

  cd1_ = toolkit.CreateFileDialog(*form_);
  timer1_ = std::make_unique<forms::Timer>(500);
  timer1_->on_timer = [this] { TimerTick(); };
  timer1_->SetEnabled(true);
}

// Field sizes are the fields' own; the frames are 30 twips larger.
void ConfigureSoundsForm::BuildProgramPage(forms::Container& page) {
  Designer on(*this, page);
  on.Label("Label1", Rect{120, 360, 2655, 255}, "Program Name:");
  combo1_ = &on.ComboBox("Panel3D2", "Combo1", Rect{120, 600, 3345, 300});
  on.Label("Label2", Rect{120, 1080, 1095, 195}, "Starting Sound:");
  text1_ = &on.TextBox("Panel3D3", "Text1", Rect{120, 1320, 2865, 300}, "Starting Sound:");
  auto& preview0 = on.Preview("Command3D1(0)", Rect{3120, 1320, 330, 330}, "Preview Starting Sound");
  on.Label("Label3", Rect{120, 1800, 1050, 195}, "Ending Sound:");
  text2_ = &on.TextBox("Panel3D4", "Text2", Rect{120, 2040, 2865, 300}, "Ending Sound:");
  auto& preview1 = on.Preview("Command3D1(1)", Rect{3120, 2040, 330, 330}, "Preview Ending Sound");
  auto& add = on.Button("Command1(0)", Rect{3720, 120, 1335, 375}, "&Add");
  auto& remove = on.Button("Command1(1)", Rect{3720, 600, 1335, 375}, "Dele&te");
  auto& starting = on.Button("Command1(2)", Rect{3720, 1080, 1335, 375}, "&Starting Sound");
  auto& ending = on.Button("Command1(3)", Rect{3720, 1560, 1335, 375}, "&Ending Sound");
  auto& cancel = on.Button("Command3(0)", Rect{3720, 2040, 1335, 375}, "&Cancel");

  combo1_->on_click = [this] { ShowProgramSounds(); };
  // Enter stores the boxes and is swallowed, so the box takes no character.
  auto save_on_enter = [this](int& key_ascii) {
    if (key_ascii == 13) {
      key_ascii = 0;
      SaveProgramSounds();
    }
  };
  auto save_on_leaving = [this] {
    if (!closing_) SaveProgramSounds();
  };
  for (forms::TextBox* box : {text1_, text2_}) {
    box->on_key_press = save_on_enter;
    box->on_lost_focus = save_on_leaving;
  }
  preview0.on_click = [this] { Command3D1_Click(static_cast<int>(PreviewBox::StartingSound)); };
  preview1.on_click = [this] { Command3D1_Click(static_cast<int>(PreviewBox::EndingSound)); };
  add.on_click = [this] { Command1_Click(0); };
  remove.on_click = [this] { Command1_Click(1); };
  starting.on_click = [this] { Command1_Click(2); };
  ending.on_click = [this] { Command1_Click(3); };
  cancel.on_click = [this] { Command3_Click(0); };
}

void ConfigureSoundsForm::BuildButtonPage(forms::Container& page) {
  Designer on(*this, page);
  on.Label("Label4", Rect{120, 360, 2655, 255}, "Button:");
  combo2_ = &on.ComboBox("Panel3D5", "Combo2", Rect{120, 600, 3345, 300});
  on.Label("Label5", Rect{120, 1080, 870, 195}, "Button Text:");
  // No preview on this row, so the box is as wide as the list.
  text3_ = &on.TextBox("Panel3D6", "Text3", Rect{120, 1320, 3345, 300}, "Button Text:");
  on.Label("Label6", Rect{120, 1800, 1020, 195}, "Button Sound:");
  text4_ = &on.TextBox("Panel3D7", "Text4", Rect{120, 2040, 2865, 300}, "Button Sound:");
  auto& preview2 = on.Preview("Command3D1(2)", Rect{3120, 2040, 330, 330}, "Preview Button Sound");
  auto& add = on.Button("Command2(0)", Rect{3720, 120, 1335, 375}, "A&dd");
  auto& remove = on.Button("Command2(1)", Rect{3720, 600, 1335, 375}, "De&lete");
  auto& choose = on.Button("Command2(2)", Rect{3720, 1080, 1335, 375}, "&Button Sound");
  auto& cancel = on.Button("Command3(1)", Rect{3720, 2040, 1335, 375}, "&Cancel");

  combo2_->on_click = [this] { ShowButtonSound(); };
  text4_->on_key_press = [this](int& key_ascii) {
    if (key_ascii == 13) {
      key_ascii = 0;
      SaveButtonSound();
    }
  };
  text4_->on_lost_focus = [this] {
    if (!closing_) SaveButtonSound();
  };
  preview2.on_click = [this] { Command3D1_Click(static_cast<int>(PreviewBox::ButtonSound)); };
  add.on_click = [this] { Command2_Click(0); };
  remove.on_click = [this] { Command2_Click(1); };
  choose.on_click = [this] { Command2_Click(2); };
  cancel.on_click = [this] { Command3_Click(1); };
}

void ConfigureSoundsForm::Command1_Click(int index) {
  switch (index) {
    case 0:
      AddProgram();
      break;
    case 1:
      DeleteProgram();
      break;
    case 2:
      ChooseStartingSound();
      break;
    case 3:
      ChooseEndingSound();
      break;
    default:
      break;
  }
}

void ConfigureSoundsForm::Command2_Click(int index) {
  switch (index) {
    case 0:
      SaveButtonSound();
      break;
    case 1:
      DeleteButton();
      break;
    case 2:
      ChooseButtonSound();
      break;
    default:
      break;
  }
}

// Both Cancel buttons close the dialog.
void ConfigureSoundsForm::Command3_Click(int index) { Close(); }

void ConfigureSoundsForm::Command3D1_Click(int index) { PreviewSound(index); }

forms::Control* ConfigureSoundsForm::Find(const std::string& name) const {
  auto it = controls_.find(name);
  return it == controls_.end() ? nullptr : it->second;
}

void ConfigureSoundsForm::Show() {
  const bool first = !form_->Visible();
  form_->Show(forms::ShowMode::Modeless);
  if (first) combo1_->SetFocus();
}

bool ConfigureSoundsForm::Loaded() const { return form_ && form_->Loaded(); }

void ConfigureSoundsForm::LoadSoundLists() {
  std::string directory = WindowsDirectory();
  if (directory.empty() || directory.back() != '\\') directory += '\\';
  const std::string path = directory + kSettingsFile;
  if (!platform::files::Exists(path)) return;

  std::vector<std::string> programs;
  std::vector<std::string> buttons;
  auto read = platform::files::ForEachLine(path, [&](std::string_view line) {
    // A lone "[" has no first and last character to drop; it names nothing.
    if (line.size() < 2 || line.front() != '[') return;
    std::string name(line.substr(1, line.size() - 2));
    for (char& c : name) c = LowerAscii(c);
    (name.find(".exe") != std::string::npos ? programs : buttons).push_back(std::move(name));
  });
  if (!read) {
    // Unlike a missing file, a file that is there but cannot be read would
    // otherwise show as empty lists, as if the user had no sounds at all.
    load_error_ = read.error();
    forms::ReportRunTimeError("The sound lists cannot be read (" + read.error() +
                              "); quillet.ini has not been changed.");
    return;
  }

  // The lists sort what they are given; handing them the names in order makes
  // each entry go to the end instead of into the middle of a long list. The
  // names are lower case already, so byte order is the lists' order.
  AddInOrder(programs, *combo1_);
  AddInOrder(buttons, *combo2_);
}

int ConfigureSoundsForm::FindListEntry(forms::ComboBox& list, const std::string& text) { return list.FindString(text); }

void ConfigureSoundsForm::PreviewSound(int index) {
  forms::TextBox* box = nullptr;
  switch (static_cast<PreviewBox>(index)) {
    case PreviewBox::StartingSound:
      box = text1_;
      break;
    case PreviewBox::EndingSound:
      box = text2_;
      break;
    case PreviewBox::ButtonSound:
      box = text4_;
      break;
  }
  if (box == nullptr) return;
  const std::string value = box->Text();
  if (value.empty()) return;
  engine::PlaySoundValue(value, file1_);
}

void ConfigureSoundsForm::Close() {
  // Closing writes nothing, even when the window takes the focus from a box
  // as it goes.
  closing_ = true;
  form_->Unload();
  // The form object outlives this handler (it is still returning through the
  // Cancel button); it is dropped once the loop is back in control.
  if (platform::HasBackend() && platform::CurrentBackend().loop != nullptr) {
    ConfigureSoundsForm* self = this;
    platform::CurrentBackend().loop->Post([self] {
      auto& dialog = Instance();
      if (dialog.get() == self && !dialog->Loaded()) dialog.reset();
    });
  }
}

void ConfigureSoundsForm::TimerTick() { engine::LastProgramName.clear(); }

std::string ConfigureSoundsForm::ChooseFile(const std::string& title, const std::string& filter,
                                            const std::string& current_value) {
  cd1_->FileName.clear();
  cd1_->DialogTitle = title;
  cd1_->Filter = filter;
  cd1_->InitDir = FolderOf(current_value);
  cd1_->ShowOpen();
  return cd1_->FileName;
}

// What the file holds, as the dialog knows it.

std::pair<std::string, std::string> ConfigureSoundsForm::KnownKey(const std::string& section, const char* key) {
  // Sections and keys match without regard to case, as in the file.
  return {ToLower(section), ToLower(key)};
}

void ConfigureSoundsForm::ShowSetting(const std::string& section, const char* key, forms::TextBox& box) {
  box.SetText(ToLower(ReadSetting(section, key)));
  // A missing key is not known as empty: a save then writes it, so that a new
  // entry gets its section even with empty boxes.
  if (HasSetting(section, key)) {
    known_[KnownKey(section, key)] = box.Text();
  } else {
    known_.erase(KnownKey(section, key));
  }
}

bool ConfigureSoundsForm::SaveSettings(const std::string& section, std::initializer_list<BoxedKey> keys) {
  for (const BoxedKey& entry : keys) {
    const std::string value = entry.box->Text();
    auto known = known_.find(KnownKey(section, entry.key));
    // An unchanged box is not written: the file may have been changed since
    // by someone else, and that change must stand.
    if (known != known_.end() && known->second == value) continue;
    const platform::Result<> status = WriteSetting(section, entry.key, &value);
    if (!status.ok()) {
      ReportSaveFailure(status);
      // The boxes show what is stored, not what could not be.
      for (const BoxedKey& shown : keys) ShowSetting(section, shown.key, *shown.box);
      return false;
    }
    known_[KnownKey(section, entry.key)] = value;
  }
  return true;
}

bool ConfigureSoundsForm::RemoveSettings(const std::string& section) {
  const platform::Result<> status = WriteSetting(section, nullptr, nullptr);
  if (!status.ok()) {
    ReportSaveFailure(status);
    return false;
  }
  for (auto it = known_.begin(); it != known_.end();) {
    it = it->first.first == ToLower(section) ? known_.erase(it) : std::next(it);
  }
  return true;
}

// Program Sounds page.

void ConfigureSoundsForm::ShowProgramSounds() {
  const std::string name = combo1_->Text();
  ShowSetting(name, "Wave", *text1_);
  ShowSetting(name, "EndWave", *text2_);
}

void ConfigureSoundsForm::SaveProgramSounds() {
  // Without a current program there is no section to write: a write under the
  // empty name would come back as an empty button entry at the next loading.
  if (combo1_->ListIndex() < 0) return;
  SaveSettings(combo1_->Text(), {{"Wave", text1_}, {"EndWave", text2_}});
}

void ConfigureSoundsForm::AddProgram() {
  if (ChooseFile("Add Program to List", "EXE Files|*.exe", std::string()).empty()) return;
  const std::string name = ToLower(cd1_->FileTitle);
  if (name.empty()) return;
  if (FindListEntry(*combo1_, name) == -1) combo1_->AddItem(name);
  combo1_->SetListIndex(FindListEntry(*combo1_, name));
  // Named by the chosen file, not by the entry that is now current: they
  // differ when a longer entry begins with the chosen name.
  SaveSettings(name, {{"Wave", text1_}, {"EndWave", text2_}});
}

void ConfigureSoundsForm::DeleteProgram() {
  const int index = combo1_->ListIndex();
  if (index < 0) return;
  if (RemoveSettings(combo1_->Text())) combo1_->RemoveItem(index);
}

void ConfigureSoundsForm::ChooseStartingSound() {
  const std::string path = ChooseFile("Starting Sound", "WAV Files|*.wav", text1_->Text());
  if (path.empty()) return;
  text1_->SetText(ToLower(path));
  SaveProgramSounds();
}

void ConfigureSoundsForm::ChooseEndingSound() {
  const std::string path = ChooseFile("Ending Sound", "WAV Files|*.wav", text2_->Text());
  if (path.empty()) return;
  text2_->SetText(ToLower(path));
  SaveProgramSounds();
}

// Button Sounds page.

void ConfigureSoundsForm::ShowButtonSound() {
  const std::string caption = combo2_->Text();
  text3_->SetText(caption);
  ShowSetting(caption, "Sound", *text4_);
}

void ConfigureSoundsForm::SaveButtonSound() {
  // An empty caption names no button; storing it would list an empty entry
  // at the next loading.
  if (text3_->Text().empty()) return;
  const std::string caption = text3_->Text();
  if (FindListEntry(*combo2_, caption) == -1) combo2_->AddItem(caption);
  combo2_->SetListIndex(FindListEntry(*combo2_, caption));
  // Making the entry current may have replaced both boxes.
  SaveSettings(text3_->Text(), {{"Sound", text4_}});
}

void ConfigureSoundsForm::DeleteButton() {
  const int index = combo2_->ListIndex();
  if (index < 0) return;
  if (RemoveSettings(combo2_->Text())) combo2_->RemoveItem(index);
}

void ConfigureSoundsForm::ChooseButtonSound() {
  const std::string path = ChooseFile("Button Sound", "WAV Files|*.wav", text4_->Text());
  if (path.empty()) return;
  SaveButtonSound();
  text4_->SetText(path);  // kept in the letter case the dialog returned
  SaveButtonSound();
}

// The icon menu's command.

void ShowConfigureSounds() {
  auto& dialog = Instance();
  if (dialog && dialog->Loaded()) {
    dialog->Show();
    return;
  }
  dialog.reset();
  dialog = ConfigureSoundsForm::Load(forms::CurrentToolkit());
  dialog->Show();
}

void UnloadConfigureSounds() { Instance().reset(); }

ConfigureSoundsForm* LoadedConfigureSounds() {
  auto& dialog = Instance();
  return dialog && dialog->Loaded() ? dialog.get() : nullptr;
}

}  // namespace config
