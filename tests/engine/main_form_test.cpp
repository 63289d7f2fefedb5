// The main form on the simulated desktop: start-up, the single-copy hand-off,
// the saved icon state and the icon's system menu.
#include <gtest/gtest.h>

#include "engine/main_form.h"
#include "engine/program_state.h"
#include "forms/sim/sim_toolkit.h"
#include "sim/sim_desktop.h"
#include "temp_dir.h"

namespace {

using forms::sim::SimForm;
using forms::sim::SimToolkit;

class MainFormTest : public ::testing::Test {
 protected:
  MainFormTest() : installed_toolkit_(SimToolkit::Install()), toolkit_(installed_toolkit_.get()) {}

  std::unique_ptr<engine::MainForm> Start() {
    auto form =
        std::make_unique<engine::MainForm>(engine::MainFormCommands{[this] { ++abouts_; }, [this] { ++configures_; }});
    form->on_ended = [this] { ++ended_; };
    loaded_ = form->Load();
    desktop_.loop().RunPending();
    return form;
  }
  SimForm& Icon(engine::MainForm& form) { return *static_cast<SimForm*>(form.form()); }
  std::string WinIni() { return dir_.Read("win.ini"); }

  testing_support::TempDir dir_;
  sim::SimDesktop desktop_{{dir_.path(), "/opt/quillet"}};
  // Ends before the desktop, as the program's toolkit does.
  forms::sim::SimToolkitInstall installed_toolkit_;
  SimToolkit* toolkit_ = nullptr;
  bool loaded_ = false;
  int abouts_ = 0, configures_ = 0, ended_ = 0;
};

TEST_F(MainFormTest, HideFlagAsReadAtStart) {
  struct Case {
    const char* file;  // win.ini, or null for none
    bool shown;
  } cases[] = {
      {nullptr, true},
      {"[Quillet]\n", true},
      {"[Quillet]\nHide=\n", true},
      {"[Quillet]\nHide=0\n", true},
      {"[Quillet]\nHide=1\n", true},
      {"[Quillet]\nHide=2\n", true},
      {"[Quillet]\nHide=word\n", true},
      {"[Quillet]\nHide=-1\n", false},
      {"[Quillet]\nHide=   -1\n", false},
      {"[quillet]\nhide=-1 and more\n", false},
      {"[Quillet]\nHide=-1.4\n", false},
      {"[Quillet]\nHide=-0.5\n", true},
      {"[Quillet]\nHide=99999999999\n", true},
  };
  for (const Case& c : cases) {
    if (c.file) dir_.Write("win.ini", c.file);
    auto form = Start();
    ASSERT_TRUE(loaded_);
    EXPECT_EQ(Icon(*form).Visible(), c.shown) << (c.file ? c.file : "(no win.ini)");
    form.reset();
    std::remove(dir_.Join("win.ini").c_str());
  }
}

TEST_F(MainFormTest, CloseWritesTheFlagAndNextStartHonoursIt) {
  auto form = Start();
  ASSERT_TRUE(Icon(*form).UserChooseSystemMenu(engine::kHideIconCommand));
  EXPECT_FALSE(Icon(*form).Visible());
  // A hidden icon has no menu: the session's end closes the program.
  EXPECT_FALSE(Icon(*form).UserChooseSystemMenu(win::SC_CLOSE));
  form->Close();
  EXPECT_EQ(WinIni(), "[Quillet]\nHide=-1\n");
  EXPECT_EQ(ended_, 1);

  form = Start();
  EXPECT_FALSE(Icon(*form).Visible());
  form->Command1_MouseMove();
  ASSERT_TRUE(Icon(*form).UserChooseSystemMenu(win::SC_CLOSE));
  EXPECT_EQ(WinIni(), "[Quillet]\nHide=0\n");
}

TEST_F(MainFormTest, FirstStartShowsTheIconAndCloseWritesZero) {
  auto form = Start();
  EXPECT_TRUE(Icon(*form).Visible());
  EXPECT_EQ(engine::ProgramTitle, "Quillet");
  EXPECT_EQ(engine::VersionText, "5.0");
  EXPECT_EQ(engine::HelpFileName, "quillet5.hlp");
  // The restored rectangle lies off the screen by twice its width.
  EXPECT_EQ(Icon(*form).Bounds().left, -8940);
  form->Close();
  EXPECT_EQ(WinIni(), "[Quillet]\nHide=0\n");
}

TEST_F(MainFormTest, SecondCopyWakesTheFirstAndWritesNothing) {
  dir_.Write("win.ini", "[Quillet]\nHide=-1\n");
  auto first = Start();
  EXPECT_FALSE(Icon(*first).Visible());
  EXPECT_EQ(sim::SimLibraries::FirstWindow(), first->command1()->hWnd());

  desktop_.instance().previous_instance = true;
  engine::MainForm second({});
  EXPECT_FALSE(second.Load());
  desktop_.loop().RunPending();
  EXPECT_TRUE(Icon(*first).Visible());
  EXPECT_NE(sim::SimLibraries::LastPostResult(), 0);
  EXPECT_EQ(WinIni(), "[Quillet]\nHide=-1\n");
}

TEST_F(MainFormTest, SystemMenuReadsAsBuilt) {
  auto form = Start();
  EXPECT_EQ(Icon(*form).SystemMenuCaptions(),
            (std::vector<std::string>{"&Move", "Hide &Icon", "&Configure Sounds...", "&About Quillet...", "&Help...",
                                      "-", "&Close\tAlt+F4", "-", "S&witch To...\tCtrl+Esc"}));
}

TEST_F(MainFormTest, CommandsByIdentifier) {
  auto form = Start();
  form->SbcEasy1_Command(engine::kAboutCommand);
  form->SbcEasy1_Command(engine::kConfigureCommand);
  form->SbcEasy1_Command(engine::kConfigureCommand);
  form->SbcEasy1_Command(10);
  EXPECT_EQ(abouts_, 1);
  EXPECT_EQ(configures_, 2);

  form->SbcEasy1_Command(engine::kHelpCommand);
  ASSERT_EQ(desktop_.shell().requests.size(), 1u);
  const sim::ShellRequest& help = desktop_.shell().requests[0];
  EXPECT_EQ(help.owner, form->form()->hWnd());
  EXPECT_EQ(help.operation, "open");
  EXPECT_EQ(help.file, "winhelp.exe");
  EXPECT_EQ(help.parameters, "\\opt\\quillet\\quillet5.hlp");
  EXPECT_EQ(help.directory, "");
  EXPECT_EQ(help.show, win::SW_SHOWNORMAL);

  form->SbcEasy1_Command(engine::kHideIconCommand);
  EXPECT_FALSE(Icon(*form).Visible());
  EXPECT_EQ(ended_, 0);
}

// A help viewer that cannot be started is told in a message box, in the
// shell's words; a started one says nothing.
TEST_F(MainFormTest, HelpThatCannotStartIsTold) {
  auto form = Start();
  const std::vector<std::string>& told = forms::sim::SimToolkit::Installed()->RunTimeErrors();
  form->SbcEasy1_Command(engine::kHelpCommand);
  EXPECT_TRUE(told.empty());
  desktop_.shell().result = 2;
  form->SbcEasy1_Command(engine::kHelpCommand);
  ASSERT_EQ(told.size(), 1u);
  EXPECT_NE(told[0].find("\\opt\\quillet\\quillet5.hlp"), std::string::npos) << told[0];
}

TEST(HelpPath, AFolderEndingInASeparatorGetsNoSecond) {
  for (const char* folder : {"/", "/opt/quillet/", "/opt/quillet"}) {
    testing_support::TempDir dir;
    sim::SimDesktop desktop({dir.path(), folder});
    forms::sim::SimToolkitInstall toolkit = SimToolkit::Install();
    {
      // The form goes before its toolkit does.
      engine::MainForm form({});
      ASSERT_TRUE(form.Load());
      form.SbcEasy1_Command(engine::kHelpCommand);
      std::string expected = std::string(folder) == "/" ? "\\quillet5.hlp" : "\\opt\\quillet\\quillet5.hlp";
      EXPECT_EQ(desktop.shell().requests.at(0).parameters, expected) << folder;
    }
  }
}

TEST_F(MainFormTest, StaysAnIcon) {
  auto form = Start();
  Icon(*form).UserSetWindowState(forms::WindowState::Normal);
  EXPECT_EQ(Icon(*form).GetWindowState(), forms::WindowState::Minimized);
  Icon(*form).UserSetWindowState(forms::WindowState::Maximized);
  EXPECT_EQ(Icon(*form).GetWindowState(), forms::WindowState::Minimized);
}

}  // namespace
