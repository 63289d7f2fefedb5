// The page "Program Sounds": adding, deleting and choosing the sounds of
// programs, with quillet.ini checked byte for byte after each step.
#include "dialog_fixture.h"
#include "platform/paths.h"

namespace config_test {
namespace {

using forms::sim::SimFileDialog;
using Items = std::vector<std::string>;

TEST_F(DialogTest, FirstAddCreatesTheFileWithAnEmptySection) {
  Open();
  SimFileDialog::ScriptNext("/WINDOWS/NOTEPAD.EXE");
  ASSERT_TRUE(Button("Command1(0)").UserClick());
  ASSERT_EQ(SimFileDialog::History().size(), 1u);
  EXPECT_EQ(SimFileDialog::History()[0].title, "Add Program to List");
  EXPECT_EQ(SimFileDialog::History()[0].filter, "EXE Files|*.exe");
  EXPECT_EQ(SimFileDialog::History()[0].initial_file_name, "");
  EXPECT_EQ(Combo(1).Items(), Items{"notepad.exe"});
  EXPECT_EQ(Combo(1).Text(), "notepad.exe");
  EXPECT_EQ(Text(1).Text(), "");
  EXPECT_EQ(Text(2).Text(), "");
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=\nEndWave=\n");
}

TEST_F(DialogTest, AddOfAListedProgramMakesItCurrentAndWritesNothingUnchanged) {
  SetIni("[calc.exe]\nWave=C:\\Calc.WAV\nEndWave=c:\\bye.wav\n[notepad.exe]\nWave=n\n");
  Open();
  Pick(1, "notepad.exe");
  SimFileDialog::ScriptNext("/w/CALC.EXE");
  ASSERT_TRUE(Button("Command1(0)").UserClick());
  EXPECT_EQ(Combo(1).Items(), (Items{"calc.exe", "notepad.exe"}));
  EXPECT_EQ(Combo(1).Text(), "calc.exe");
  EXPECT_EQ(Text(1).Text(), "c:\\calc.wav");
  EXPECT_EQ(Text(2).Text(), "c:\\bye.wav");
  // Shown lower-cased, but the boxes are as read: nothing is written back.
  EXPECT_EQ(Ini(), "[calc.exe]\nWave=C:\\Calc.WAV\nEndWave=c:\\bye.wav\n[notepad.exe]\nWave=n\n");
}

TEST_F(DialogTest, AddOfAPrefixOfAListedNameWritesThatEntrysSoundsUnderTheNewName) {
  SetIni("[calc.exe.old]\nWave=c:\\old.wav\n");
  Open();
  SimFileDialog::ScriptNext("/w/Calc.exe");
  ASSERT_TRUE(Button("Command1(0)").UserClick());
  EXPECT_EQ(Combo(1).Items(), Items{"calc.exe.old"});
  EXPECT_EQ(Combo(1).Text(), "calc.exe.old");
  EXPECT_EQ(Ini(), "[calc.exe.old]\nWave=c:\\old.wav\n[calc.exe]\nWave=c:\\old.wav\nEndWave=\n");
}

TEST_F(DialogTest, AddOfALinuxProgramListsItAsAProgramModule) {
  Open();
  SimFileDialog::ScriptNext("/usr/bin/XTerm");
  ASSERT_TRUE(Button("Command1(0)").UserClick());
  EXPECT_EQ(Combo(1).Text(), "xterm.exe");
  EXPECT_EQ(Ini(), "[xterm.exe]\nWave=\nEndWave=\n");
}

struct ChooserCase {
  const char* button;
  const char* title;
  int box;
  const char* expected_ini;
};

class ChooseSoundTest : public DialogTest, public ::testing::WithParamInterface<ChooserCase> {};

TEST_P(ChooseSoundTest, StoresTheLowerCasePathWithTheOtherBox) {
  const ChooserCase& c = GetParam();
  SetIni("[notepad.exe]\nWave=c:\\in.wav\nEndWave=c:\\out.wav\n");
  Open();
  Pick(1, "notepad.exe");
  SimFileDialog::ScriptNext("/SOUNDS/TADA.WAV");
  ASSERT_TRUE(Button(c.button).UserClick());
  ASSERT_EQ(SimFileDialog::History().size(), 1u);
  EXPECT_EQ(SimFileDialog::History()[0].title, c.title);
  EXPECT_EQ(SimFileDialog::History()[0].filter, "WAV Files|*.wav");
  EXPECT_EQ(Text(c.box).Text(), "/sounds/tada.wav");
  EXPECT_EQ(Ini(), c.expected_ini);
}

INSTANTIATE_TEST_SUITE_P(Choosers, ChooseSoundTest,
                         ::testing::Values(ChooserCase{"Command1(2)", "Starting Sound", 1,
                                                       "[notepad.exe]\nWave=/sounds/tada.wav\nEndWave=c:\\out.wav\n"},
                                           ChooserCase{"Command1(3)", "Ending Sound", 2,
                                                       "[notepad.exe]\nWave=c:\\in.wav\nEndWave=/sounds/tada.wav\n"}),
                         [](const ::testing::TestParamInfo<ChooserCase>& info) {
                           return std::string(info.param.title).substr(0, 3);
                         });

// Each sound chooser opens where the box's sound is (a folder value's folder
// too), else in the desktop's sound folder, and lists "WAV Files (*.wav)"
// first, then every format the player plays; the program chooser opens in
// /usr/bin. The choice comes back spelled as the system spells it.
TEST_F(DialogTest, ChoosersOpenWhereTheSoundIsAndListTheFormatsThatPlay) {
  const std::string theme = MakeFolder("theme", {"bell.oga"});
  const std::string mine = MakeFolder("Mine", {"a.wav"});
  desktop_->sound().extensions = {"wav", "oga", "flac"};
  desktop_->sound().sound_folder = theme;
  SetIni("[notepad.exe]\nWave=" + platform::paths::ToWindows(mine) + "\\a.wav\nEndWave=" + mine + "/*.*\n");
  Open();
  Pick(1, "notepad.exe");
  SimFileDialog::ScriptCancel();
  SimFileDialog::ScriptCancel();
  ASSERT_TRUE(Button("Command1(2)").UserClick());
  ASSERT_TRUE(Button("Command1(3)").UserClick());
  Retype(1, "");
  SimFileDialog::ScriptNext(theme + "/bell.oga");
  ASSERT_TRUE(Button("Command1(2)").UserClick());
  SimFileDialog::ScriptCancel();
  ASSERT_TRUE(Button("Command1(0)").UserClick());
  const auto& shown = SimFileDialog::History();
  ASSERT_EQ(shown.size(), 4u);
  const std::vector<std::string> sounds = {"WAV Files (*.wav)", "Sound Files (*.wav *.oga *.flac)", "All Files (*)"};
  for (int i = 0; i < 3; ++i) EXPECT_EQ(shown[i].labels, sounds) << i;
  EXPECT_EQ(shown[0].folder, mine);
  EXPECT_EQ(shown[1].folder, mine);
  EXPECT_EQ(shown[2].folder, theme);
  EXPECT_EQ(shown[3].labels, std::vector<std::string>{"Programs (*)"});
  EXPECT_EQ(shown[3].folder, "/usr/bin");
  EXPECT_EQ(Text(1).Text(), platform::paths::ToLower(theme) + "/bell.oga");
}

// A value longer than the 127 characters of old comes into the box whole, so
// the preview plays the file the events play.
TEST_F(DialogTest, ALongValueIsShownAndPreviewedWhole) {
  const std::string folder = MakeFolder("a/" + std::string(200, 'd'), {"tada.wav"});
  SetIni("[notepad.exe]\nWave=" + folder + "/tada.wav\n");
  Open();
  Pick(1, "notepad.exe");
  EXPECT_EQ(Text(1).Text(), platform::paths::ToLower(folder) + "/tada.wav");
  ASSERT_TRUE(Preview(0).UserClick());
  ASSERT_EQ(desktop_->sound().requests.size(), 1u);
  EXPECT_EQ(desktop_->sound().requests[0].name, platform::paths::ToLower(folder) + "/tada.wav");
}

// Cancelling any of the page's file dialogs changes no entry, box or key.
class CancelChooserTest : public DialogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(CancelChooserTest, ChangesNothing) {
  const std::string ini = "[notepad.exe]\nWave=C:\\In.wav\n";
  SetIni(ini);
  Open();
  Pick(1, "notepad.exe");
  SimFileDialog::ScriptCancel();
  ASSERT_TRUE(Button(GetParam()).UserClick());
  EXPECT_EQ(Combo(1).Items(), Items{"notepad.exe"});
  EXPECT_EQ(Combo(1).Text(), "notepad.exe");
  EXPECT_EQ(Text(1).Text(), "c:\\in.wav");
  EXPECT_EQ(Text(2).Text(), "");
  EXPECT_EQ(Ini(), ini);
}

INSTANTIATE_TEST_SUITE_P(Buttons, CancelChooserTest, ::testing::Values("Command1(0)", "Command1(2)", "Command1(3)"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           return "Command1_" + std::string(1, info.param[9]);
                         });

TEST_F(DialogTest, EnterStoresATypedFolderValueAndLeavesNoCharacter) {
  SetIni("[notepad.exe]\nWave=c:\\in.wav\n");
  Open();
  Pick(1, "notepad.exe");
  ASSERT_TRUE(Text(2).UserType("c:\\sounds\\*.*"));
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=c:\\in.wav\n") << "typing alone writes nothing";
  ASSERT_TRUE(Text(2).UserPressEnter());
  EXPECT_EQ(Text(2).Text(), "c:\\sounds\\*.*");
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=c:\\in.wav\nEndWave=c:\\sounds\\*.*\n");
}

TEST_F(DialogTest, EmptyingTheStartingSoundAndLeavingKeepsTheSection) {
  SetIni("[notepad.exe]\nWave=c:\\in.wav\nEndWave=c:\\out.wav\n");
  Open();
  Pick(1, "notepad.exe");
  Retype(1, "");
  ASSERT_TRUE(Dialog().UserSetFocus(Text(2)));
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=\nEndWave=c:\\out.wav\n");
  // Leaving a box that did not change writes nothing: a change made
  // elsewhere since stands.
  SetIni("[notepad.exe]\nWave=\nEndWave=changed elsewhere\n");
  ASSERT_TRUE(Dialog().UserSetFocus(Text(1)));
  EXPECT_EQ(Ini(), "[notepad.exe]\nWave=\nEndWave=changed elsewhere\n");
}

// Another program sets EndWave while the dialog shows the entry; the user
// edits only the Starting Sound. Only that key is written.
TEST_F(DialogTest, ASaveWritesOnlyTheKeysTheUserChanged) {
  SetIni("[aaa.exe]\nWave=c:\\in.wav\nEndWave=c:\\out.wav\n");
  Open();
  Pick(1, "aaa.exe");
  SetIni("[aaa.exe]\nWave=c:\\in.wav\nEndWave=c:\\theirs.wav\n");
  Retype(1, "c:\\mine.wav");
  ASSERT_TRUE(Text(1).UserPressEnter());
  EXPECT_EQ(Ini(), "[aaa.exe]\nWave=c:\\mine.wav\nEndWave=c:\\theirs.wav\n");
  // What the dialog wrote counts as known too: Enter again writes nothing.
  SetIni("[aaa.exe]\nWave=c:\\theirs too.wav\nEndWave=c:\\theirs.wav\n");
  ASSERT_TRUE(Text(1).UserPressEnter());
  EXPECT_EQ(Ini(), "[aaa.exe]\nWave=c:\\theirs too.wav\nEndWave=c:\\theirs.wav\n");
}

TEST_F(DialogTest, DeleteRemovesTheSectionAndKeepsTheBoxes) {
  SetIni("[a.exe]\nWave=1\n[notepad.exe]\nWave=c:\\in.wav\nEndWave=c:\\out.wav\n[ok]\nSound=s\n");
  Open();
  Pick(1, "notepad.exe");
  ASSERT_TRUE(Button("Command1(1)").UserClick());
  EXPECT_EQ(Ini(), "[a.exe]\nWave=1\n[ok]\nSound=s\n");
  EXPECT_EQ(Combo(1).Items(), Items{"a.exe"});
  EXPECT_EQ(Combo(1).ListIndex(), -1);
  EXPECT_EQ(Text(1).Text(), "c:\\in.wav");
  EXPECT_EQ(Text(2).Text(), "c:\\out.wav");
  // Without a current entry neither Delete nor the save steps write.
  ASSERT_TRUE(Button("Command1(1)").UserClick());
  ASSERT_TRUE(Text(1).UserType("x"));
  ASSERT_TRUE(Text(1).UserPressEnter());
  ASSERT_TRUE(Dialog().UserSetFocus(Text(2)));
  SimFileDialog::ScriptNext("/s/a.wav");
  ASSERT_TRUE(Button("Command1(2)").UserClick());
  EXPECT_EQ(Text(1).Text(), "/s/a.wav");
  EXPECT_EQ(Ini(), "[a.exe]\nWave=1\n[ok]\nSound=s\n");
}

TEST_F(DialogTest, WithoutACurrentProgramNothingIsWritten) {
  Open();
  ASSERT_TRUE(Text(1).UserType("c:\\a.wav"));
  ASSERT_TRUE(Text(1).UserPressEnter());
  ASSERT_TRUE(Text(2).UserType("c:\\b.wav"));
  SimFileDialog::ScriptNext("/s/end.wav");
  ASSERT_TRUE(Button("Command1(3)").UserClick());
  EXPECT_FALSE(Ini().has_value());
}

TEST_F(DialogTest, PickingAnotherProgramStoresTheTypedValueUnderThePreviousOne) {
  SetIni("[a.exe]\nWave=c:\\a.wav\n[b.exe]\nWave=c:\\b.wav\nEndWave=c:\\b-end.wav\n");
  Open();
  Pick(1, "a.exe");
  ASSERT_TRUE(Text(1).UserType("x"));
  Pick(1, "b.exe");
  EXPECT_EQ(Ini(), "[a.exe]\nWave=c:\\a.wavx\nEndWave=\n[b.exe]\nWave=c:\\b.wav\nEndWave=c:\\b-end.wav\n");
  EXPECT_EQ(Text(1).Text(), "c:\\b.wav");
  EXPECT_EQ(Text(2).Text(), "c:\\b-end.wav");
}

TEST_F(DialogTest, TypedUpperCaseIsStoredAsTypedAndShownLowerCaseLater) {
  SetIni("[a.exe]\n[b.exe]\n");
  Open();
  Pick(1, "a.exe");
  ASSERT_TRUE(Text(1).UserType("C:\\Sounds\\Start.WAV"));
  ASSERT_TRUE(Text(1).UserPressEnter());
  EXPECT_EQ(Ini(), "[a.exe]\nWave=C:\\Sounds\\Start.WAV\nEndWave=\n[b.exe]\n");
  Pick(1, "b.exe");
  Pick(1, "a.exe");
  EXPECT_EQ(Text(1).Text(), "c:\\sounds\\start.wav");
  // The box shows what the file holds: the value stays as typed.
  ASSERT_TRUE(Text(1).UserPressEnter());
  EXPECT_EQ(Ini(), "[a.exe]\nWave=C:\\Sounds\\Start.WAV\nEndWave=\n[b.exe]\n");
}

TEST_F(DialogTest, AddRightAfterTypingStoresTheBoxUnderTheOldEntryFirst) {
  SetIni("[a.exe]\nWave=c:\\a.wav\n");
  Open();
  Pick(1, "a.exe");
  ASSERT_TRUE(Text(1).UserType("!"));
  SimFileDialog::ScriptNext("/w/NEW.EXE");
  // Text1 loses the focus to the button before its click: a.exe is stored,
  // then new.exe is added with what the file holds for it (nothing).
  ASSERT_TRUE(Button("Command1(0)").UserClick());
  EXPECT_EQ(Combo(1).Items(), (Items{"a.exe", "new.exe"}));
  EXPECT_EQ(Text(1).Text(), "");
  EXPECT_EQ(Ini(), "[a.exe]\nWave=c:\\a.wav!\nEndWave=\n[new.exe]\nWave=\nEndWave=\n");
}

}  // namespace
}  // namespace config_test
