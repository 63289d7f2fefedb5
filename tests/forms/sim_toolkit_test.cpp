// The shared cases on the in-memory toolkit, and what only it offers tests:
// refusing input a user could not give, modal blocking, the recording canvas.
#include <gtest/gtest.h>

#include <filesystem>

#include "forms/sim/sim_toolkit.h"
#include "sim/sim_desktop.h"
#include "toolkit_cases.h"

namespace forms_test {
namespace {

using forms::sim::SimForm;
using forms::sim::SimToolkit;

// The reference form of dynamic_cast throws std::bad_cast on a mismatch, so a form from another
// toolkit stops the test rather than being used as the wrong type.
SimForm& Sim(forms::Form& form) { return dynamic_cast<SimForm&>(form); }
forms::sim::SimControl& Sim(forms::Control& control) { return dynamic_cast<forms::sim::SimControl&>(control); }

// Plays the user for the shared cases by calling the User... methods of the in-memory controls.
// Those return false when they refuse an input, and most actions here expect true, so a shared
// case that acts on something out of the user's reach fails at that action. The form argument of
// the control actions goes unused, since no window has to be activated first.
class SimDriver : public Driver {
 public:
  // Members are built in the order they are declared, whatever the order written here, so the
  // desktop exists before Install runs.
  SimDriver()
      : desktop_(::sim::SimDesktop::Options{(std::filesystem::temp_directory_path() / "quillet-forms-sim").string()}),
        toolkit_(SimToolkit::Install()) {}
  forms::Toolkit& Toolkit() override { return *toolkit_; }
  void Click(forms::Form&, forms::CommandButton& button) override {
    EXPECT_TRUE(dynamic_cast<forms::sim::SimButton&>(button).UserClick());
  }
  void Type(forms::Form&, forms::TextBox& box, const std::string& text) override {
    EXPECT_TRUE(dynamic_cast<forms::sim::SimTextBox&>(box).UserType(text));
  }
  void PressEnter(forms::Form&, forms::TextBox& box) override {
    EXPECT_TRUE(dynamic_cast<forms::sim::SimTextBox&>(box).UserPressEnter());
  }
  void Pick(forms::Form&, forms::ComboBox& combo, int index) override {
    EXPECT_TRUE(dynamic_cast<forms::sim::SimComboBox&>(combo).UserPick(index));
  }
  PixelPoint PixelPosition(forms::Form&, forms::Control& control) override {
    int left = 0, top = 0;
    // Adds up offsets through each enclosing control until one has no parent control. The sum is
    // divided only once, at the end, so fractions of a pixel are not lost at every level: at 15
    // twips to the pixel, two nested offsets of 25 give 50 / 15 = 3, while dividing each first
    // would give 1 + 1 = 2.
    for (auto* c = &Sim(control); c != nullptr; c = c->ParentControl()) {
      left += c->bounds_.left;
      top += c->bounds_.top;
    }
    return {left / SimToolkit::kTwipsPerPixel, top / SimToolkit::kTwipsPerPixel};
  }
  // The answer is left with the dialog class, not with one dialog, so a case can script it before
  // the dialog exists.
  void ScriptFileChoice(std::optional<std::string> linux_path) override {
    forms::sim::SimFileDialog::ScriptNext(std::move(linux_path));
  }
  std::vector<std::string> MenuCaptions(forms::Form& form) override { return Sim(form).SystemMenuCaptions(); }
  void ChooseFromMenu(forms::Form& form, win::UINT id) override { EXPECT_TRUE(Sim(form).UserChooseSystemMenu(id)); }

 private:
  ::sim::SimDesktop desktop_;
  forms::sim::SimToolkitInstall toolkit_;  // ends before the desktop
};

INSTANTIATE_TEST_SUITE_P(Sim, ToolkitCases,
                         ::testing::Values(DriverFactory([] { return std::unique_ptr<Driver>(new SimDriver()); })));

// googletest builds a new fixture for each test, so no test inherits another's forms or desktop.
class SimOnly : public ::testing::Test {
 protected:
  SimDriver driver_;
  // Must stay below driver_: building the driver installs the toolkit that Installed() returns
  // here.
  SimToolkit& toolkit_ = *SimToolkit::Installed();
};

TEST_F(SimOnly, ControlsGetWindowsWithClassAndCaption) {
  auto form = toolkit_.CreateForm(DialogSpec());
  auto& button = form->AddButton({"Command1(0)", {3720, 120, 1335, 375}, "&Add"});
  auto& combo = form->AddComboBox({"Combo1", {120, 600, 3345, 300}});
  const platform::WindowRecord* record = platform::Windows().Find(button.hWnd());
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->class_name, "Button");
  EXPECT_EQ(record->parent, form->hWnd());
  button.SetCaption("Dele&te");
  EXPECT_EQ(platform::Windows().Find(button.hWnd())->caption, "Dele&te");
  EXPECT_EQ(platform::Windows().Find(combo.hWnd())->class_name, "ComboBox");
  EXPECT_EQ(platform::Windows().Find(form->hWnd())->class_name, "ThunderForm");
  // Copied while the button is still loaded, so that the lookup after Unload asks for the handle
  // that was in use.
  win::HWND hwnd = button.hWnd();
  form->Unload();
  EXPECT_EQ(platform::Windows().Find(hwnd), nullptr);
  EXPECT_EQ(Sim(*form).Find<forms::sim::SimButton>("Command1(0)"), &button);  // inert but valid
}

TEST_F(SimOnly, AMouseMoveMessageReachesTheButton) {
  auto form = toolkit_.CreateForm(DialogSpec());
  auto& button = form->AddButton({"Command1", {0, 0, 100, 100}, "Command1"});
  int moves = 0;
  // Adds 1 only when all four arguments are zero, so a total of 1 proves both a single call and
  // the right values.
  button.on_mouse_move = [&](int b, int shift, int x, int y) { moves += (b == 0 && shift == 0 && x == 0 && y == 0); };
  win::SendMessage(button.hWnd(), win::WM_MOUSEMOVE, 0, 0);
  EXPECT_EQ(moves, 1);
}

// A refused action returns false and raises no event: of three clicks on the button only the
// middle one is accepted, hence the final count of 1.
TEST_F(SimOnly, UsersReachOnlyWhatTheySee) {
  auto form = toolkit_.CreateForm(DialogSpec());
  auto& tabs = form->AddTabStrip({"MhTab1", {120, 120, 5175, 2895}});
  auto& first = tabs.AddPage("Program Sounds");
  auto& second = tabs.AddPage("Button Sounds");
  auto& add = dynamic_cast<forms::sim::SimButton&>(first.AddButton({"Command1(0)", {3720, 120, 1335, 375}, "&Add"}));
  auto& text4 = dynamic_cast<forms::sim::SimTextBox&>(second.AddTextBox({"Text4", {135, 2055, 2865, 300}}));
  int clicks = 0;
  add.on_click = [&] { ++clicks; };
  EXPECT_FALSE(add.UserClick());  // the form is not shown yet
  form->Show(forms::ShowMode::Modeless);
  EXPECT_FALSE(text4.UserType("x"));  // page in the back
  EXPECT_TRUE(add.UserClick());
  auto& strip = *Sim(*form).Find<forms::sim::SimTabStrip>("MhTab1");
  // Pages count from 0, so this brings the second page to the front; the button and the text box
  // then swap places as to which can be reached.
  EXPECT_TRUE(strip.UserChooseTab(1));
  EXPECT_FALSE(add.UserClick());
  EXPECT_TRUE(text4.UserType("x"));
  EXPECT_EQ(clicks, 1);
}

TEST_F(SimOnly, LeavingABoxForATabRaisesLostFocus) {
  auto form = toolkit_.CreateForm(DialogSpec());
  auto& tabs = form->AddTabStrip({"MhTab1", {120, 120, 5175, 2895}});
  auto& text1 = dynamic_cast<forms::sim::SimTextBox&>(tabs.AddPage("Program Sounds").AddTextBox({"Text1", {}}));
  tabs.AddPage("Button Sounds");
  int lost = 0;
  text1.on_lost_focus = [&] { ++lost; };
  form->Show(forms::ShowMode::Modeless);
  // Typing gives the box the focus; without it there would be none to lose when the tab is chosen.
  text1.UserType("a");
  Sim(*form).Find<forms::sim::SimTabStrip>("MhTab1")->UserChooseTab(1);
  EXPECT_EQ(lost, 1);
}

TEST_F(SimOnly, AModalFormBlocksTheOthersUntilUnloaded) {
  auto dialog = toolkit_.CreateForm(DialogSpec());
  auto& add = dynamic_cast<forms::sim::SimButton&>(dialog->AddButton({"Command1(0)", {}, "&Add"}));
  dialog->Show(forms::ShowMode::Modeless);
  forms::FormSpec about;
  about.name = "about3d";
  about.border = forms::Border::FixedSingle;
  about.control_box = false;
  about.min_button = about.max_button = false;
  auto box = toolkit_.CreateForm(about);
  auto& ok = dynamic_cast<forms::sim::SimButton&>(box->AddButton({"Command1", {}, "OK"}));
  // The form is unloaded from inside its own button's click, so UserClick has to return normally
  // after its form is gone.
  ok.on_click = [&] { box->Unload(); };
  box->Show(forms::ShowMode::Modal);  // returns at once in memory
  EXPECT_TRUE(Sim(*box).ShownModal());
  EXPECT_EQ(toolkit_.ModalForm(), &Sim(*box));
  EXPECT_FALSE(add.UserClick());
  // Only the window system's close is refused; Unload called by the program, as in the OK handler,
  // still works.
  EXPECT_FALSE(Sim(*box).UserClose());  // no control box: the window system cannot close it
  EXPECT_TRUE(ok.UserClick());
  EXPECT_FALSE(box->Loaded());
  EXPECT_TRUE(add.UserClick());
  // A lookup by name no longer finds an unloaded form, even though box still holds the object.
  EXPECT_EQ(toolkit_.FindForm("about3d"), nullptr);
  EXPECT_EQ(toolkit_.FindForm("Form2"), &Sim(*dialog));
}

TEST_F(SimOnly, CanvasRecordsInPixelsAndKeepsThePrintPosition) {
  auto form = toolkit_.CreateForm(DialogSpec());
  forms::Canvas& canvas = form->Background();
  canvas.SetScaleUnit(forms::ScaleUnit::Pixels);
  canvas.CurrentX = 75;
  canvas.CurrentY = 28;
  canvas.SetFontSize(14);
  canvas.SetForeColor(win::RGB(0, 0, 128));
  canvas.Print("Quillet", forms::Canvas::LineEnd::EndLine);
  EXPECT_EQ(canvas.CurrentX, 0);
  EXPECT_EQ(canvas.CurrentY, 28 + 23);  // 14 points: a 23-pixel line
  canvas.SetFontSize(10);
  canvas.CurrentX = 75;
  // Continue stays on the line: only CurrentX advances, while CurrentY keeps its 51.
  canvas.Print("V", forms::Canvas::LineEnd::Continue);
  // The expected position is about 81.67. The tolerance also admits a width rounded up to 82, but
  // not one cut down to 81.
  EXPECT_NEAR(canvas.CurrentX, 75 + 10 * 2.0 / 3.0, 1e-9 + 0.34);
  canvas.SetScaleUnit(forms::ScaleUnit::Twips);
  // Changing the unit converts the current position as well: 51 pixels become 765 twips.
  EXPECT_EQ(canvas.CurrentY, 51 * 15);
  canvas.Line(75 * 15, 900, 300 * 15, 900, win::RGB(128, 128, 128));
  EXPECT_EQ(canvas.CurrentY, 900);
  // Items are kept in pixels whatever unit was in force when they were drawn: the line given at
  // 900 twips is recorded at 900 / 15 = 60. Item 1 is the "V".
  const auto& items = Sim(*form).Drawing().Items();
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text, "Quillet");
  EXPECT_EQ(items[0].x1, 75);
  EXPECT_EQ(items[0].y1, 28);
  EXPECT_EQ(items[0].font_points, 14);
  EXPECT_EQ(items[0].color, win::RGB(0, 0, 128));
  EXPECT_EQ(items[2].kind, forms::sim::DrawnItem::Kind::Line);
  EXPECT_EQ(items[2].x1, 75);
  EXPECT_EQ(items[2].y1, 60);
  EXPECT_EQ(items[2].x2, 300);
}

TEST_F(SimOnly, ClientAreaFollowsTheFrame) {
  forms::FormSpec about;
  about.border = forms::Border::FixedSingle;
  about.control_box = about.min_button = about.max_button = false;
  about.bounds = {0, 0, 5640, 3555};
  auto box = toolkit_.CreateForm(about);
  // The border takes one pixel, 15 twips, from each side, leaving 5610 by 3525; with no control
  // box, buttons or caption, nothing more comes off the height.
  EXPECT_EQ(box->ScaleWidth(), 5640 - 2 * 15);
  EXPECT_EQ(box->ScaleHeight(), 3555 - 2 * 15);
  EXPECT_EQ(toolkit_.ScreenWidth(), 1280 * 15);
}

TEST_F(SimOnly, RestoringTheIconRaisesResize) {
  forms::FormSpec spec;
  spec.name = "Form1";
  spec.icon_form = true;
  spec.state = forms::WindowState::Minimized;
  auto form = toolkit_.CreateForm(spec);
  form->on_resize = [&] {
    // Setting the state inside the resize handler may raise resize again; the check makes such a
    // nested call do nothing, so it cannot recurse without end.
    if (form->GetWindowState() != forms::WindowState::Minimized) form->SetWindowState(forms::WindowState::Minimized);
  };
  form->Show(forms::ShowMode::Modeless);
  EXPECT_TRUE(Sim(*form).UserChooseSystemMenu(win::SC_RESTORE));
  EXPECT_EQ(form->GetWindowState(), forms::WindowState::Minimized);
  EXPECT_FALSE(Sim(*form).UserChooseSystemMenu(10));  // not on the menu
  form->SetVisible(false);
  EXPECT_FALSE(Sim(*form).UserChooseSystemMenu(win::SC_CLOSE));  // a hidden icon has no menu to open
}

}  // namespace
}  // namespace forms_test
