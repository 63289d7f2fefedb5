// The dialog as a whole: its window and layout, the filling of both lists
// from quillet.ini, opening and closing, the preview buttons and the timer.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <vector>

#include "dialog_fixture.h"
#include "engine/program_state.h"
#include "platform/paths.h"

namespace config_test {
namespace {

using forms::sim::SimComboBox;
using forms::sim::SimControl;
using forms::sim::SimFileDialog;
using forms::sim::SimLabel;
using forms::sim::SimPictureButton;
using forms::sim::SimTabStrip;
using forms::sim::SimTextBox;
using Items = std::vector<std::string>;
using namespace std::string_literals;

// ---- Loading the lists ----------------------------------------------------

struct LoadCase {
  const char* what;
  std::string ini;
  Items programs;
  Items buttons;
};

class LoadListsTest : public DialogTest, public ::testing::WithParamInterface<LoadCase> {};

TEST_P(LoadListsTest, ListsTheHeadersAndWritesNothing) {
  const LoadCase& c = GetParam();
  SetIni(c.ini);
  Open();
  EXPECT_EQ(Combo(1).Items(), c.programs);
  EXPECT_EQ(Combo(2).Items(), c.buttons);
  EXPECT_EQ(Combo(1).ListIndex(), -1);
  EXPECT_EQ(Combo(2).ListIndex(), -1);
  for (int n = 1; n <= 4; ++n) EXPECT_EQ(Text(n).Text(), "") << "Text" << n;
  EXPECT_EQ(Ini(), c.ini) << "loading changed the file";
  EXPECT_TRUE(toolkit_->RunTimeErrors().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Headers, LoadListsTest,
    ::testing::Values(
        LoadCase{"case_and_kind", "[Notepad.EXE]\n[OK]\n[cancel]\n", {"notepad.exe"}, {"cancel", "ok"}},
        LoadCase{"exe_anywhere", "[setup.exe.old]\n", {"setup.exe.old"}, {}},
        LoadCase{"blank_after_bracket", "[ok] \n", {}, {"ok]"}}, LoadCase{"empty_name", "[]\n", {}, {""}},
        LoadCase{"duplicates", "[ok]\nSound=a\n[OK]\n", {}, {"ok", "ok"}},
        LoadCase{"lone_bracket_names_nothing", "[\n[ok]\n", {}, {"ok"}},
        LoadCase{"keys_blanks_comments_crlf",
                 "\r\n; [not.exe]\r\nWave=x\r\n[b.exe]\r\nWave=c:\\a.wav\r\nEndWave=\r\n\r\n [indented]\r\n[a]\r\n",
                 {"b.exe"},
                 {"a"}},
        LoadCase{"alike_in_the_first_sixteen_bytes",
                 "[Button with a long name 2]\n[button with a long name 10]\n[button with a long name 1]\n",
                 {},
                 {"button with a long name 1", "button with a long name 10", "button with a long name 2"}},
        LoadCase{"no_line_end_at_the_end", "[z.exe]\nWave=1\n[last]", {"z.exe"}, {"last"}},
        LoadCase{"binary_garbage",
                 "\x00\xff\xfe[x]\n[\x80\x00q]\n\x01\x02\n[Bin.Exe]\xff\n"s,
                 {"bin.exe]"},
                 {std::string("\x80\x00q", 3)}}),
    [](const ::testing::TestParamInfo<LoadCase>& info) { return info.param.what; });

TEST_F(DialogTest, NoSettingsFileGivesEmptyListsAndCreatesNothing) {
  Open();
  EXPECT_EQ(Combo(1).ListCount(), 0);
  EXPECT_EQ(Combo(2).ListCount(), 0);
  EXPECT_FALSE(Ini().has_value());
  EXPECT_TRUE(toolkit_->RunTimeErrors().empty());
}

TEST_F(DialogTest, TenThousandSectionsAreAllListedInOrder) {
  std::string ini;
  for (int i = 9999; i >= 0; --i) {
    ini += (i % 2 ? "[Prog" : "[Button ") + std::to_string(i) + (i % 2 ? ".EXE]\n" : "]\n");
    ini += "Sound=c:\\s\\" + std::to_string(i) + ".wav\n";
  }
  SetIni(ini);
  Open();
  ASSERT_EQ(Combo(1).ListCount(), 5000);
  ASSERT_EQ(Combo(2).ListCount(), 5000);
  EXPECT_EQ(Combo(1).List(0), "prog1.exe");
  EXPECT_EQ(Combo(1).List(1), "prog1001.exe");
  EXPECT_EQ(Combo(2).List(4999), "button 9998");
  EXPECT_TRUE(std::is_sorted(Combo(2).Items().begin(), Combo(2).Items().end()));
  EXPECT_EQ(Ini(), ini);
}

// The file is read in large blocks: a line end split between two of them, and
// a line longer than one, read as if the file came byte by byte.
TEST_F(DialogTest, LineEndsAtTheEdgeOfAReadBlockAreLineEnds) {
  const std::string long_name(70000, 'l');
  for (std::size_t filler = 65530; filler <= 65538; ++filler) {
    const std::string ini =
        std::string(filler, ';') + "\r\n[after crlf]\r[after cr]\n[" + long_name + "]\r\n[a.exe]\r[last]";
    SetIni(ini);
    Open();
    EXPECT_EQ(Combo(1).Items(), Items{"a.exe"}) << filler;
    EXPECT_EQ(Combo(2).Items(), (Items{"after cr", "after crlf", "last", long_name})) << filler;
    Cancel();
  }
}

// A file that is there but cannot be read: the user is told, and no step of
// the dialog writes over the file.
TEST_F(DialogTest, UnreadableFileIsReportedAndNothingIsWritten) {
  const std::string content = "[notepad.exe]\nWave=c:\\a.wav\nEndWave=\n[ok]\nSound=c:\\ok.wav\n";
  SetIni(content);
  std::filesystem::permissions(IniPath(), std::filesystem::perms::none);
  auto check = [&] {
    Open();
    bool ok = Combo(1).ListCount() == 0 && Combo(2).ListCount() == 0 && !toolkit_->RunTimeErrors().empty() &&
              !config::LoadedConfigureSounds()->LoadError().empty();
    // Adding a program and a button tries to write; the store refuses to
    // replace a file it cannot read.
    SimFileDialog::ScriptNext("/win/NOTEPAD.EXE");
    ok = ok && Button("Command1(0)").UserClick();
    ChooseButtonPage();
    ok = ok && Text(3).UserType("ok") && Text(4).UserType("c:\\new.wav") && Text(4).UserPressEnter();
    return ok;
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(check());
  } else {
    // Permissions do not stop root: the check runs in a child that gives
    // them up. The folder stays open to the child; the file does not.
    std::filesystem::permissions(Root(), std::filesystem::perms::all);
    std::filesystem::permissions(Root() + "/windows", std::filesystem::perms::all);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
      ::_exit(check() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  std::filesystem::permissions(IniPath(), std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  EXPECT_EQ(Ini(), content);
}

// A disk that is full: RLIMIT_FSIZE makes every write of a new file fail
// with "File too large", for root as for anyone, while reads go on.
class FullDisk {
 public:
  FullDisk() {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8, saved_.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FullDisk() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, SIG_DFL);
  }

 private:
  rlimit saved_{};
};

// A save that fails is reported once, naming the file and the reason, and
// the boxes show what the file holds instead of a value never stored.
TEST_F(DialogTest, AFailedSaveIsReportedOnceAndTheBoxesShowTheFile) {
  const std::string content = "[notepad.exe]\nWave=c:\\in.wav\nEndWave=c:\\out.wav\n[ok]\nSound=c:\\ok.wav\n";
  SetIni(content);
  Open();
  Pick(1, "notepad.exe");
  const std::string reported = "The sounds cannot be saved (cannot write " + IniPath() +
                               ": File too large); the dialog shows what quillet.ini holds.";
  {
    FullDisk full;
    Retype(2, "c:\\new end.wav");
    ASSERT_TRUE(Text(2).UserPressEnter());
    EXPECT_EQ(toolkit_->RunTimeErrors(), std::vector<std::string>{reported});
    EXPECT_EQ(Text(1).Text(), "c:\\in.wav");
    EXPECT_EQ(Text(2).Text(), "c:\\out.wav");
    // Leaving the box, now as the file has it, tries nothing more.
    ASSERT_TRUE(Dialog().UserSetFocus(Text(1)));
    EXPECT_EQ(toolkit_->RunTimeErrors().size(), 1u);

    // A button sound and a deletion the same way; the deleted entry stays
    // listed, since it stays in the file.
    ChooseButtonPage();
    Pick(2, "ok");
    Retype(4, "c:\\new ok.wav");
    ASSERT_TRUE(Text(4).UserPressEnter());
    EXPECT_EQ(Text(4).Text(), "c:\\ok.wav");
    ASSERT_TRUE(Button("Command2(1)").UserClick());
    EXPECT_EQ(Combo(2).Items(), Items{"ok"});
    EXPECT_EQ(toolkit_->RunTimeErrors(), (std::vector<std::string>{reported, reported, reported}));
  }
  EXPECT_EQ(Ini(), content);
  // With room again the same edit goes through.
  Retype(4, "c:\\new ok.wav");
  ASSERT_TRUE(Text(4).UserPressEnter());
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=c:\\in.wav\nEndWave=c:\\out.wav\n[ok]\nSound=c:\\new ok.wav\n");
}

// ---- The window and its layout ----------------------------------------------

struct Placed {
  const char* name;
  const char* parent;  // design name of the container; "" for the form itself
  int page;            // tab page for controls on MhTab1, else -1
  forms::Rect bounds;
  const char* caption;  // labels and push buttons
};

const Placed kLayout[] = {
    {"Panel3D1", "", -1, {0, 0, 5415, 3135}, nullptr},
    {"MhTab1", "", -1, {120, 120, 5175, 2895}, nullptr},
    // Program Sounds
    {"Label1", "MhTab1", 0, {120, 360, 2655, 255}, "Program Name:"},
    {"Panel3D2", "MhTab1", 0, {120, 600, 3375, 330}, nullptr},
    {"Combo1", "Panel3D2", -1, {15, 15, 3345, 300}, nullptr},
    {"Label2", "MhTab1", 0, {120, 1080, 1095, 195}, "Starting Sound:"},
    {"Panel3D3", "MhTab1", 0, {120, 1320, 2895, 330}, nullptr},
    {"Text1", "Panel3D3", -1, {15, 15, 2865, 300}, nullptr},
    {"Command3D1(0)", "MhTab1", 0, {3120, 1320, 330, 330}, nullptr},
    {"Label3", "MhTab1", 0, {120, 1800, 1050, 195}, "Ending Sound:"},
    {"Panel3D4", "MhTab1", 0, {120, 2040, 2895, 330}, nullptr},
    {"Text2", "Panel3D4", -1, {15, 15, 2865, 300}, nullptr},
    {"Command3D1(1)", "MhTab1", 0, {3120, 2040, 330, 330}, nullptr},
    {"Command1(0)", "MhTab1", 0, {3720, 120, 1335, 375}, "&Add"},
    {"Command1(1)", "MhTab1", 0, {3720, 600, 1335, 375}, "Dele&te"},
    {"Command1(2)", "MhTab1", 0, {3720, 1080, 1335, 375}, "&Starting Sound"},
    {"Command1(3)", "MhTab1", 0, {3720, 1560, 1335, 375}, "&Ending Sound"},
    {"Command3(0)", "MhTab1", 0, {3720, 2040, 1335, 375}, "&Cancel"},
    // Button Sounds
    {"Label4", "MhTab1", 1, {120, 360, 2655, 255}, "Button:"},
    {"Panel3D5", "MhTab1", 1, {120, 600, 3375, 330}, nullptr},
    {"Combo2", "Panel3D5", -1, {15, 15, 3345, 300}, nullptr},
    {"Label5", "MhTab1", 1, {120, 1080, 870, 195}, "Button Text:"},
    {"Panel3D6", "MhTab1", 1, {120, 1320, 3375, 330}, nullptr},
    {"Text3", "Panel3D6", -1, {15, 15, 3345, 300}, nullptr},
    {"Label6", "MhTab1", 1, {120, 1800, 1020, 195}, "Button Sound:"},
    {"Panel3D7", "MhTab1", 1, {120, 2040, 2895, 330}, nullptr},
    {"Text4", "Panel3D7", -1, {15, 15, 2865, 300}, nullptr},
    {"Command3D1(2)", "MhTab1", 1, {3120, 2040, 330, 330}, nullptr},
    {"Command2(0)", "MhTab1", 1, {3720, 120, 1335, 375}, "A&dd"},
    {"Command2(1)", "MhTab1", 1, {3720, 600, 1335, 375}, "De&lete"},
    {"Command2(2)", "MhTab1", 1, {3720, 1080, 1335, 375}, "&Button Sound"},
    {"Command3(1)", "MhTab1", 1, {3720, 2040, 1335, 375}, "&Cancel"},
};

TEST_F(DialogTest, WindowIsTheFixedLightGreyDialog) {
  auto& form = Open();
  const forms::FormSpec& spec = form.Spec();
  EXPECT_EQ(form.Caption(), "Configure Sounds");
  EXPECT_EQ(form.Bounds().left, 3165);
  EXPECT_EQ(form.Bounds().top, 1635);
  EXPECT_EQ(form.Bounds().width, 5415);
  EXPECT_EQ(form.Bounds().height, 3120);
  EXPECT_EQ(spec.border, forms::Border::FixedDialog);
  EXPECT_FALSE(spec.control_box);
  EXPECT_FALSE(spec.min_button);
  EXPECT_FALSE(spec.max_button);
  EXPECT_EQ(spec.back_color, win::RGB(192, 192, 192));
  EXPECT_TRUE(form.Visible());
  EXPECT_FALSE(form.ShownModal());
  // Only the Cancel buttons close it.
  EXPECT_FALSE(form.UserClose());
  EXPECT_FALSE(form.UserPressEscape());
  EXPECT_TRUE(form.Loaded());
}

TEST_F(DialogTest, ControlsSitWhereTheDesignPutsThem) {
  auto& form = Open();
  for (const Placed& p : kLayout) {
    SCOPED_TRACE(p.name);
    SimControl* control = form.Find<SimControl>(p.name);
    ASSERT_NE(control, nullptr);
    const forms::Rect b = control->bounds_;
    EXPECT_EQ(b.left, p.bounds.left);
    EXPECT_EQ(b.top, p.bounds.top);
    EXPECT_EQ(b.width, p.bounds.width);
    EXPECT_EQ(b.height, p.bounds.height);
    const std::string parent = control->ParentControl() ? control->ParentControl()->Name() : "";
    EXPECT_EQ(parent, p.parent);
    if (p.page >= 0) {
      // On the strip: a control of the page in the back is not displayed.
      EXPECT_EQ(control->Displayed(), p.page == 0);
    }
    if (p.caption == nullptr) continue;
    if (auto* label = form.Find<SimLabel>(p.name)) {
      EXPECT_EQ(label->Caption(), p.caption);
    } else {
      EXPECT_EQ(Button(p.name).Caption(), p.caption);
    }
  }
  auto& strip = Get<SimTabStrip>("MhTab1");
  ASSERT_EQ(strip.PageCount(), 2);
  EXPECT_EQ(strip.PageCaption(0), "Program Sounds");
  EXPECT_EQ(strip.PageCaption(1), "Button Sounds");
  // The bottom 480 twips of the strip hold no page control.
  for (const Placed& p : kLayout) {
    if (std::string(p.parent) == "MhTab1") {
      EXPECT_LE(p.bounds.top + p.bounds.height, 2895 - 480) << p.name;
    }
  }
}

TEST_F(DialogTest, PreviewButtonsShowTheLoudspeakerAndBoxesAreNamed) {
  Open();
  EXPECT_EQ(config::LoadedConfigureSounds()->Find("Text1"), static_cast<forms::Control*>(&Text(1)));
  EXPECT_EQ(config::LoadedConfigureSounds()->Find("Text9"), nullptr);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Preview(i).Picture(), "speaker");
  EXPECT_EQ(Text(1).AccessibleName(), "Starting Sound");
  EXPECT_EQ(Text(2).AccessibleName(), "Ending Sound");
  EXPECT_EQ(Text(3).AccessibleName(), "Button Text");
  EXPECT_EQ(Text(4).AccessibleName(), "Button Sound");
}

TEST_F(DialogTest, OpensOnProgramPageWithFocusInProgramList) {
  auto& form = Open();
  EXPECT_EQ(Get<SimTabStrip>("MhTab1").CurrentPage(), 0);
  EXPECT_EQ(form.Focused(), static_cast<SimControl*>(&Combo(1)));
}

TEST_F(DialogTest, EachPageKeepsItsStateWhileTheOtherIsInFront) {
  SetIni("[a.exe]\nWave=c:\\a.wav\n[ok]\nSound=c:\\ok.wav\n");
  Open();
  Pick(1, "a.exe");
  ChooseButtonPage();
  EXPECT_FALSE(Combo(1).UserPick(0)) << "the program list is on the page in the back";
  Pick(2, "ok");
  ASSERT_TRUE(Get<SimTabStrip>("MhTab1").UserChooseTab(0));
  EXPECT_EQ(Combo(1).Text(), "a.exe");
  EXPECT_EQ(Text(1).Text(), "c:\\a.wav");
  EXPECT_EQ(Combo(2).Text(), "ok");
  EXPECT_EQ(Text(4).Text(), "c:\\ok.wav");
}

// ---- Opening and closing ---------------------------------------------------

TEST_F(DialogTest, ConfigureAgainBringsTheSameDialogToTheFrontWithoutReloading) {
  SetIni("[ok]\n");
  auto& form = Open();
  SetIni("[ok]\n[new]\n");
  config::ShowConfigureSounds();
  EXPECT_EQ(&Dialog(), &form);
  EXPECT_EQ(toolkit_->LoadedForms().size(), 1u);
  EXPECT_EQ(form.BroughtToFront(), 1);
  EXPECT_EQ(Combo(2).Items(), Items{"ok"});
}

TEST_F(DialogTest, CancelWritesNothingAndReopeningShowsTheFileAsWritten) {
  SetIni("[Notepad.EXE]\nWave=C:\\Start.WAV\n[OK]\nSound=C:\\OK.WAV\n");
  Open();
  Pick(1, "notepad.exe");
  Retype(2, "C:\\End.WAV");
  ASSERT_TRUE(Text(2).UserPressEnter());
  const auto written = Ini();
  EXPECT_EQ(written, "[Notepad.EXE]\nWave=C:\\Start.WAV\nEndWave=C:\\End.WAV\n[OK]\nSound=C:\\OK.WAV\n");
  ASSERT_TRUE(Text(1).UserType("typed, not left"));
  // Clicking Cancel takes the focus from Text1, which stores it as leaving
  // any box does; the closing itself writes nothing more.
  Cancel();
  const auto after_cancel = Ini();
  EXPECT_EQ(after_cancel,
            "[Notepad.EXE]\nWave=c:\\start.wavtyped, not left\nEndWave=C:\\End.WAV\n[OK]\nSound=C:\\OK.WAV\n");
  desktop_->loop().AdvanceBy(2000);
  EXPECT_EQ(Ini(), after_cancel);

  Open();
  EXPECT_EQ(Combo(1).Items(), Items{"notepad.exe"});
  EXPECT_EQ(Combo(2).Items(), Items{"ok"});
  EXPECT_EQ(Combo(1).ListIndex(), -1);
  EXPECT_EQ(Text(1).Text(), "");
  Pick(1, "notepad.exe");
  EXPECT_EQ(Text(1).Text(), "c:\\start.wavtyped, not left");
  EXPECT_EQ(Text(2).Text(), "c:\\end.wav");
}

TEST_F(DialogTest, CancelOnTheButtonPageClosesToo) {
  Open();
  ChooseButtonPage();
  EXPECT_FALSE(Button("Command3(0)").UserClick()) << "the program page's Cancel is in the back";
  Cancel();
  EXPECT_EQ(config::LoadedConfigureSounds(), nullptr);
  EXPECT_FALSE(Ini().has_value());
}

TEST_F(DialogTest, TimerEmptiesTheLastProgramNameWhileLoaded) {
  Open();
  engine::LastProgramName = "NOTEPAD.EXE";
  desktop_->loop().AdvanceBy(499);
  EXPECT_EQ(engine::LastProgramName, "NOTEPAD.EXE");
  desktop_->loop().AdvanceBy(1);
  EXPECT_EQ(engine::LastProgramName, "");
  Cancel();
  engine::LastProgramName = "NOTEPAD.EXE";
  desktop_->loop().AdvanceBy(5000);
  EXPECT_EQ(engine::LastProgramName, "NOTEPAD.EXE") << "the timer goes with the dialog";
  EXPECT_EQ(desktop_->loop().TimerCount(), 0u);
}

// ---- The preview buttons ---------------------------------------------------

TEST_F(DialogTest, PreviewPlaysWhatTheBoxShowsAndWritesNothing) {
  const std::string folder = MakeFolder("snd", {"a.wav", "b.wav", "c.txt"});
  Open();
  auto& played = desktop_->sound().requests;
  EXPECT_TRUE(Preview(0).UserClick());
  EXPECT_TRUE(played.empty()) << "an empty box plays nothing";

  ASSERT_TRUE(Text(2).UserType(platform::paths::ToWindows(folder) + "\\*.*"));
  ASSERT_TRUE(Preview(1).UserClick());
  ASSERT_EQ(played.size(), 1u);
  // With two files the folder choice always takes the first.
  EXPECT_EQ(played[0].name, platform::paths::ToWindows(folder) + "\\a.wav");

  ASSERT_TRUE(Text(1).UserType("C:\\Sounds\\Tada.WAV"));
  ASSERT_TRUE(Preview(0).UserClick());
  ASSERT_EQ(played.size(), 2u);
  EXPECT_EQ(played[1].name, "C:\\Sounds\\Tada.WAV");

  ChooseButtonPage();
  ASSERT_TRUE(Text(4).UserType("c:\\ding.wav"));
  ASSERT_TRUE(Preview(2).UserClick());
  ASSERT_EQ(played.size(), 3u);
  EXPECT_EQ(played[2].name, "c:\\ding.wav");
  // No program is current and Text3 is empty: leaving the boxes stored nothing.
  EXPECT_FALSE(Ini().has_value());
}

}  // namespace
}  // namespace config_test
