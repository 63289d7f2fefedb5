// Cases that both toolkits must pass alike. Each toolkit's test file supplies
// a Driver that acts as a user would on its forms (the in-memory toolkit
// through its User… methods, the Qt one through real key and mouse events),
// and instantiates the cases with it.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "forms/canvas.h"
#include "forms/controls.h"
#include "forms/extra_controls.h"
#include "forms/file_dialog.h"
#include "forms/form.h"
#include "forms/toolkit.h"
#include "platform/user.h"

namespace forms_test {

// Runs one set of behaviour checks against whatever toolkit the test parameter supplies. For each
// case the fixture calls that parameter, a factory, to get a Driver; the case builds a form
// through the driver's toolkit, hooks up handlers that log what they receive and, where input or
// layout matters, shows the form. It then acts on the controls directly, as program code would, or
// through the driver, as a user would, and compares the log and the controls' state with the
// expected values.
struct PixelPoint {
  int x = 0;
  int y = 0;
  bool operator==(const PixelPoint&) const = default;
};

// An action must have taken full effect when its method returns: the cases check the logs and the
// controls straight afterwards and run no event loop themselves.
class Driver {
 public:
  // Factories hand drivers out as unique_ptr to this base, so deleting one relies on the virtual
  // destructor.
  virtual ~Driver() = default;
  virtual forms::Toolkit& Toolkit() = 0;
  virtual void Click(forms::Form& form, forms::CommandButton& button) = 0;
  // The text has to arrive as single key presses through on_key_press, so that a handler can drop
  // one of them.
  virtual void Type(forms::Form& form, forms::TextBox& box, const std::string& text) = 0;
  virtual void PressEnter(forms::Form& form, forms::TextBox& box) = 0;
  // INDEX counts in the list's sorted order, not in the order of adding. Picking the entry that is
  // already current must work too, and raises no Click.
  virtual void Pick(forms::Form& form, forms::ComboBox& combo, int index) = 0;
  // Where the control's top-left corner is drawn, in pixels of the form's
  // client area.
  virtual PixelPoint PixelPosition(forms::Form& form, forms::Control& control) = 0;
  // The next file the user picks in a file dialog (Linux path), or a cancel.
  virtual void ScriptFileChoice(std::optional<std::string> linux_path) = 0;
  // The system menu of FORM as shown, and a user's choice of entry ID.
  virtual std::vector<std::string> MenuCaptions(forms::Form& form) = 0;
  virtual void ChooseFromMenu(forms::Form& form, win::UINT id) = 0;
};

using DriverFactory = std::function<std::unique_ptr<Driver>()>;

inline forms::FormSpec DialogSpec() {
  forms::FormSpec spec;
  spec.name = "Form2";
  spec.caption = "Configure Sounds";
  // Twips, as left, top, width and height: at 15 to the pixel the dialog is 361 by 208 pixels.
  spec.bounds = {3165, 1635, 5415, 3120};
  spec.border = forms::Border::FixedDialog;
  spec.control_box = false;
  spec.min_button = false;
  spec.max_button = false;
  return spec;
}

// The driver is a member while the forms are locals of the test bodies, so each form is destroyed
// while its toolkit still exists.
class ToolkitCases : public ::testing::TestWithParam<DriverFactory> {
 protected:
  // The parameter is a factory rather than a driver, so a driver is made when its case runs, not
  // when the suite is registered.
  void SetUp() override { driver_ = GetParam()(); }
  std::unique_ptr<forms::Form> MakeDialog() {
    auto form = driver_->Toolkit().CreateForm(DialogSpec());
    return form;
  }
  std::unique_ptr<Driver> driver_;
};

inline std::vector<std::string> Entries(const forms::ComboBox& combo) {
  std::vector<std::string> entries;
  for (int i = 0; i < combo.ListCount(); ++i) entries.push_back(combo.List(i));
  return entries;
}

TEST_P(ToolkitCases, ComboSortsWithoutCaseAndClicksOnlyOnChange) {
  auto form = MakeDialog();
  auto& combo = form->AddComboBox({"Combo1", {120, 600, 3345, 300}});
  int clicks = 0;
  combo.on_click = [&] { ++clicks; };
  for (const char* entry : {"ok", "Basic", "alpha", "Zeta", "basic"}) combo.AddItem(entry);
  // "Basic" and "basic" compare equal without case, yet both stay in the list, here in the order
  // they were added.
  EXPECT_EQ(Entries(combo), (std::vector<std::string>{"alpha", "Basic", "basic", "ok", "Zeta"}));
  EXPECT_EQ(combo.ListIndex(), -1);
  EXPECT_EQ(combo.Text(), "");
  form->Show(forms::ShowMode::Modeless);

  // Both numbers are the state after the step; clicks is the running total, not the step's own
  // share.
  struct Step {
    std::function<void()> act;
    int index;
    int clicks;
  };
  // The steps share one combo and build on each other, so their order matters. With "alpha"
  // current at 0, adding "AAA" makes it 1 and removing "AAA" makes it 0 again; the current entry
  // stays the same, so the total stays at 2 clicks.
  const std::vector<Step> steps = {
      {[&] { combo.SetListIndex(3); }, 3, 1},           // code changes it: Click
      {[&] { combo.SetListIndex(3); }, 3, 1},           // made current again: nothing
      {[&] { driver_->Pick(*form, combo, 0); }, 0, 2},  // the user picks another
      {[&] { driver_->Pick(*form, combo, 0); }, 0, 2},  // and the same again
      {[&] { combo.AddItem("AAA"); }, 1, 2},            // an entry above moves it down
      {[&] { combo.RemoveItem(0); }, 0, 2},             // and one removed moves it up
      {[&] { combo.RemoveItem(0); }, -1, 2},            // the current one removed: none, silently
      {[&] { combo.SetListIndex(-1); }, -1, 2},
      {[&] { combo.SetListIndex(99); }, -1, 2},  // out of range: ignored
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    steps[i].act();
    EXPECT_EQ(combo.ListIndex(), steps[i].index) << "step " << i;
    EXPECT_EQ(clicks, steps[i].clicks) << "step " << i;
  }
  EXPECT_EQ(combo.Text(), "");
}

TEST_P(ToolkitCases, ComboFindStringIsAPrefixSearchWithoutCase) {
  auto form = MakeDialog();
  auto& combo = form->AddComboBox({"Combo2", {120, 600, 3345, 300}});
  for (const char* entry : {"ok to all", "cancel", "OK"}) combo.AddItem(entry);
  struct Case {
    const char* prefix;
    int index;
  };
  // Sorted, the entries are cancel, OK, ok to all. So "ok" gives 1, the first of its two matches,
  // "OK TO" passes over the shorter OK and gives 2, and "ok to all!" gives -1 because it is longer
  // than the entry it begins like.
  for (const Case& c : std::vector<Case>{{"ok", 1}, {"OK TO", 2}, {"Can", 0}, {"x", -1}, {"ok to all!", -1}}) {
    EXPECT_EQ(combo.FindString(c.prefix), c.index) << c.prefix;
  }
}

TEST_P(ToolkitCases, KeyPressSetToZeroSwallowsTheKey) {
  auto form = MakeDialog();
  auto& box = form->AddTextBox({"Text1", {135, 1335, 2865, 300}});
  std::vector<int> keys;
  // The key comes by reference, which is how the handler's 0 gets back to the toolkit. It is
  // logged before it is zeroed, so x and 13 appear in the log although x never reaches the text.
  box.on_key_press = [&](int& key) {
    keys.push_back(key);
    if (key == 'x' || key == 13) key = 0;
  };
  form->Show(forms::ShowMode::Modeless);
  driver_->Type(*form, box, "axb");
  driver_->PressEnter(*form, box);
  EXPECT_EQ(box.Text(), "ab");
  EXPECT_EQ(keys, (std::vector<int>{'a', 'x', 'b', 13}));
}

TEST_P(ToolkitCases, LostFocusComesBeforeTheClickThatTakesTheFocus) {
  auto form = MakeDialog();
  auto& box = form->AddTextBox({"Text1", {135, 1335, 2865, 300}});
  auto& button = form->AddButton({"Command1(2)", {3720, 1080, 1335, 375}, "&Starting Sound"});
  std::vector<std::string> events;
  // Logging the text too shows that everything typed is already in the box when the handler runs.
  box.on_lost_focus = [&] { events.push_back("LostFocus " + box.Text()); };
  button.on_click = [&] { events.push_back("Click"); };
  form->Show(forms::ShowMode::Modeless);
  driver_->Type(*form, box, "c:\\a.wav");
  driver_->Click(*form, button);
  driver_->Click(*form, button);  // the focus stays on the button: no second LostFocus
  EXPECT_EQ(events, (std::vector<std::string>{"LostFocus c:\\a.wav", "Click", "Click"}));
}

// At 15 twips to the pixel, the button's 120, 600 is pixel 8, 40. A nested control adds its
// parent's offset: the inner combo is at 120+15, 600+15, which is 9, 41. The label adds the tab
// strip's 120, 120 to its own 120, 360 and lands on 16, 32, so the page itself adds no offset for
// the tabs.
TEST_P(ToolkitCases, TwipsPlaceControlsOnPixels) {
  auto form = MakeDialog();
  auto& button = form->AddButton({"Command1(0)", {120, 600, 1335, 375}, "&Add"});
  auto& panel = form->AddPanel({"Panel3D2", {120, 600, 3375, 330}});
  auto& inner = panel.AddComboBox({"Combo1", {15, 15, 3345, 300}});
  auto& tabs = form->AddTabStrip({"MhTab1", {120, 120, 5175, 2895}});
  auto& page = tabs.AddPage("Program Sounds");
  auto& label = page.AddLabel({"Label1", {120, 360, 2655, 255}, "Program Name:"});
  form->Show(forms::ShowMode::Modeless);
  EXPECT_EQ(driver_->PixelPosition(*form, button), (PixelPoint{8, 40}));
  EXPECT_EQ(driver_->PixelPosition(*form, inner), (PixelPoint{9, 41}));
  EXPECT_EQ(driver_->PixelPosition(*form, label), (PixelPoint{16, 32}));  // relative to the tab strip's corner
  // Bounds must come back in twips exactly as given, not converted from pixels.
  forms::Rect bounds = button.Bounds();
  EXPECT_EQ(bounds.left, 120);
  EXPECT_EQ(bounds.top, 600);
  EXPECT_EQ(bounds.width, 1335);
  EXPECT_EQ(driver_->Toolkit().TwipsPerPixelX(), 15);
}

TEST_P(ToolkitCases, FileDialogNamesProgramsAndSoundsAsTheLogicExpects) {
  auto form = MakeDialog();
  struct Case {
    const char* filter;
    std::optional<std::string> chosen;
    const char* file_name;
    const char* file_title;
  };
  // A program's path gets backslashes, and .EXE only where it is lacking: xterm becomes xterm.EXE,
  // while SETUP.EXE is not given a second one. A sound keeps its Linux path and its letter case.
  const std::vector<Case> cases = {
      {"EXE Files|*.exe", "/usr/bin/xterm", "\\usr\\bin\\xterm.EXE", "xterm.EXE"},
      {"EXE Files|*.exe", "/opt/old/SETUP.EXE", "\\opt\\old\\SETUP.EXE", "SETUP.EXE"},
      {"WAV Files|*.wav", "/snd/Tada.WAV", "/snd/Tada.WAV", "Tada.WAV"},
      {"WAV Files|*.wav", std::nullopt, "keep", "title"},  // cancel leaves both
  };
  for (const Case& c : cases) {
    auto dialog = driver_->Toolkit().CreateFileDialog(*form);
    dialog->Filter = c.filter;
    dialog->DialogTitle = "Choose";
    // Preset values make a cancel visible: a dialog that cleared or overwrote either field would
    // fail the last row.
    dialog->FileName = "keep";
    dialog->FileTitle = "title";
    // The choice must be set before ShowOpen, since the result is read as soon as that call
    // returns.
    driver_->ScriptFileChoice(c.chosen);
    dialog->ShowOpen();
    EXPECT_EQ(dialog->FileName, c.file_name) << c.filter << " " << c.chosen.value_or("cancel");
    EXPECT_EQ(dialog->FileTitle, c.file_title) << c.filter << " " << c.chosen.value_or("cancel");
  }
}

TEST_P(ToolkitCases, IconMenuDeliversCommandsAndCloses) {
  forms::FormSpec spec;
  spec.name = "Form1";
  spec.caption = "Quillet";
  spec.bounds = {-20000, 0, 4800, 3600};
  spec.state = forms::WindowState::Minimized;
  spec.icon_form = true;
  auto form = driver_->Toolkit().CreateForm(spec);
  std::vector<std::string> events;
  form->on_system_command = [&](win::UINT id) { events.push_back("command " + std::to_string(id)); };
  form->on_query_unload = [&] { events.push_back("query unload"); };
  form->on_unload = [&] { events.push_back("unload"); };
  win::HMENU menu = win::GetSystemMenu(form->hWnd(), win::False);
  win::InsertMenu(menu, 5, win::MF_BYPOSITION | win::MF_STRING, 9, "&About Quillet...");
  // Inserted at the same position 5, this entry pushes the About entry down to 6 and so ends up
  // above it.
  win::InsertMenu(menu, 5, win::MF_BYPOSITION | win::MF_STRING, 12, "Hide &Icon");
  // Positions go from high to low because each removal moves the entries below it up; in rising
  // order the later numbers would hit the wrong entries. Former entry 1 is left first, followed by
  // the two new ones.
  for (win::UINT position : {4, 3, 2, 0}) win::RemoveMenu(menu, position, win::MF_BYPOSITION);
  form->Show(forms::ShowMode::Modeless);

  std::vector<std::string> captions = driver_->MenuCaptions(*form);
  // An assertion that ends the test, because the lines after it index the first four captions.
  ASSERT_GE(captions.size(), 4u);
  EXPECT_EQ(captions[0], "&Move");
  EXPECT_EQ(captions[1], "Hide &Icon");
  EXPECT_EQ(captions[2], "&About Quillet...");
  EXPECT_EQ(captions[3], "-");

  driver_->ChooseFromMenu(*form, 9);
  driver_->ChooseFromMenu(*form, 12);
  driver_->ChooseFromMenu(*form, win::SC_MOVE);  // the window system's own: not delivered
  EXPECT_EQ(events, (std::vector<std::string>{"command 9", "command 12"}));
  // Closing is not reported as a system command: it asks first, then unloads, and the log must
  // show that order.
  driver_->ChooseFromMenu(*form, win::SC_CLOSE);
  EXPECT_EQ(events, (std::vector<std::string>{"command 9", "command 12", "query unload", "unload"}));
  EXPECT_FALSE(form->Loaded());
}

}  // namespace forms_test
