#include "engine/main_form.h"

#include <cctype>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "engine/program_state.h"
#include "engine/qllink_binding.h"
#include "engine/settings.h"
#include "forms/runtime.h"
#include "forms/toolkit.h"
#include "platform/backend.h"
#include "platform/kernel.h"
#include "platform/paths.h"
#include "platform/shell.h"
#include "platform/user.h"

namespace engine {
namespace {

forms::FormSpec Form1Spec() {
  forms::FormSpec spec;
  spec.name = "Form1";
  spec.caption = "Quillet";
  spec.bounds = {1470, 5565, 4470, 2220};
  spec.state = forms::WindowState::Minimized;
  spec.icon_form = true;
  return spec;
}

}  // namespace

MainForm::MainForm(MainFormCommands commands) : commands_(std::move(commands)) {}

MainForm::~MainForm() {
  engine_.reset();
  if (form_ && form_->Loaded()) form_->Unload();
}

bool MainForm::WakeRunningCopy() {
  auto* instance = platform::CurrentBackend().instance;
  if (!instance || !instance->PreviousInstance()) return false;
  std::int16_t scratch = messagebottle(win::True);
  (void)scratch;
  return true;
}

bool MainForm::Load() {
  // The forms run-time makes the form and its controls before the load handler runs.
  form_ = forms::CurrentToolkit().CreateForm(Form1Spec());
  command1_ = &form_->AddButton({"Command1", {120, 120, 1215, 495}, "Command1", -1});
  command1_->SetVisible(false);
  command1_->on_mouse_move = [this](int, int, int, int) { Command1_MouseMove(); };
  form_->on_query_unload = [this] { Form_QueryUnload(); };
  form_->on_resize = [this] { Form_Resize(); };
  form_->on_system_command = [this](win::UINT id) { SbcEasy1_Command(id); };
  form_->on_unload = [this] {
    if (on_ended) on_ended();
  };

  // 1. Another copy runs: wake it and end before anything is shown or written.
  if (WakeRunningCopy()) return false;

  // The event engine's controls start with the form: Timer1's beats count from now.
  engine_ = std::make_unique<SoundEngine>();

  // 2. Command1's window is the wake-up target for every later copy.
  std::int16_t scratch = initql(static_cast<std::int16_t>(command1_->hWnd()));
  (void)scratch;

  // 3. The restored rectangle lies off the screen, so a momentary restore shows nothing.
  forms::Rect bounds = form_->Bounds();
  bounds.left = 0 - 2 * bounds.width;
  form_->Move(bounds);

  // 4, 5. Program-wide values.
  ProgramTitle = "Quillet";
  VersionText = "5.0";
  HelpFileName = "quillet5.hlp";

  // 6. The icon's system menu.
  BuildSystemMenu();

  // 7. Shown unless the saved flag says hidden.
  ApplyHideFlag();
  return true;
}

void MainForm::ApplyHideFlag() {
  std::string text = ReadIniValue("Quillet", "Hide", "Win.ini");
  std::int32_t hide = ToLong(Val(text));
  form_->SetVisible(~hide != 0);
}

void MainForm::Form_QueryUnload() {
  win::BOOL visible = form_->Visible() ? win::True : win::False;
  std::string value = std::to_string(static_cast<int>(static_cast<win::BOOL>(~visible)));
  win::WritePrivateProfileString("Quillet", "Hide", value.c_str(), "win.ini");
}

void MainForm::Form_Resize() {
  if (form_->GetWindowState() != forms::WindowState::Minimized) form_->SetWindowState(forms::WindowState::Minimized);
}

void MainForm::Command1_MouseMove() { form_->SetVisible(true); }

void MainForm::BuildSystemMenu() {
  constexpr win::UINT kFlags = win::MF_BYPOSITION + win::MF_STRING;
  win::HMENU menu = win::GetSystemMenu(form_->hWnd(), 0);
  win::BOOL scratch = 0;
  scratch = win::InsertMenu(menu, 5, kFlags, kHelpCommand, "&Help...");
  scratch = win::InsertMenu(menu, 5, kFlags, kAboutCommand, "&About Quillet...");
  scratch = win::InsertMenu(menu, 5, kFlags, kConfigureCommand, "&Configure Sounds...");
  scratch = win::InsertMenu(menu, 5, kFlags, kHideIconCommand, "Hide &Icon");
  scratch = win::RemoveMenu(menu, 4, win::MF_BYPOSITION);
  scratch = win::RemoveMenu(menu, 3, win::MF_BYPOSITION);
  scratch = win::RemoveMenu(menu, 2, win::MF_BYPOSITION);
  scratch = win::RemoveMenu(menu, 0, win::MF_BYPOSITION);
  (void)scratch;
}

std::string MainForm::HelpFilePath() const {
  std::string folder = platform::paths::ToWindows(platform::CurrentBackend().places.program_folder);
  if (folder.empty() || folder.back() != '\\') folder += "\\";
  return folder + HelpFileName;
}

void MainForm::ReportHelpFailure(int result, const std::string& path) const {
  const platform::Shell* shell = platform::CurrentBackend().shell;
  forms::ReportRunTimeError(shell != nullptr ? shell->FailureMessage(result, "winhelp.exe", path)
                                             : "No help viewer is available; the help file is " + path + ".");
}

void MainForm::SbcEasy1_Command(win::UINT id) {
  switch (id) {
    case kHelpCommand: {
      std::string path = HelpFilePath();
      int result = win::ShellExecute(form_->hWnd(), "open", "winhelp.exe", path.c_str(), "", win::SW_SHOWNORMAL);
      // Nothing at all happening on Help left users at a loss: a failed start
      // is told, with what was tried and where the help file is.
      if (result <= 32) ReportHelpFailure(result, path);
      break;
    }
    case kAboutCommand:
      if (commands_.show_about) commands_.show_about();
      break;
    case kConfigureCommand:
      if (commands_.show_configure) commands_.show_configure();
      break;
    case kHideIconCommand:
      form_->SetVisible(false);
      break;
    default:
      break;
  }
}

void MainForm::Close() {
  if (!form_ || !form_->Loaded()) return;
  Form_QueryUnload();
  form_->Unload();
}

double Val(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r')) ++i;
  std::size_t start = i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t digits = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  std::size_t end = i;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E' || text[i] == 'd' || text[i] == 'D')) {
    std::size_t j = i + 1;
    if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
    std::size_t exponent_digits = 0;
    while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j, ++exponent_digits;
    if (exponent_digits > 0) end = j;
  }
  std::string number = text.substr(start, end - start);
  for (char& c : number) {
    if (c == 'd' || c == 'D') c = 'e';
  }
  return std::strtod(number.c_str(), nullptr);
}

std::int32_t ToLong(double value) {
  if (std::isnan(value)) return 0;
  // Outside the 32-bit range the nearest representable whole number is taken.
  if (value >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  if (value <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  return static_cast<std::int32_t>(std::nearbyint(value));
}

}  // namespace engine
