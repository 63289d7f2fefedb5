// The page "Button Sounds": storing captions and their sounds, the prefix
// rule of the list search, deleting, with quillet.ini checked byte for byte.
#include "dialog_fixture.h"

namespace config_test {
namespace {

using forms::sim::SimFileDialog;
using Items = std::vector<std::string>;

class ButtonPageTest : public DialogTest {
 protected:
  void OpenOn(const std::string& ini) {
    SetIni(ini);
    Open();
    ChooseButtonPage();
  }
};

TEST_F(ButtonPageTest, EnterInTheSoundBoxStoresItForThePickedEntry) {
  OpenOn("[OK]\nSound=c:\\old.wav\n[cancel]\n");
  Pick(2, "ok");
  EXPECT_EQ(Text(3).Text(), "ok");
  EXPECT_EQ(Text(4).Text(), "c:\\old.wav");
  Retype(4, "c:\\sounds\\ok.wav");
  ASSERT_TRUE(Text(4).UserPressEnter());
  EXPECT_EQ(Text(4).Text(), "c:\\sounds\\ok.wav");
  EXPECT_EQ(Ini(), "[OK]\nSound=c:\\sounds\\ok.wav\n[cancel]\n");
}

TEST_F(ButtonPageTest, AddOfANewCaptionStoresItWithAnEmptySoundFirst) {
  OpenOn("[ok]\nSound=c:\\ok.wav\n");
  ASSERT_TRUE(Text(3).UserType("Retry"));
  ASSERT_TRUE(Text(4).UserType("c:\\retry.wav"));
  ASSERT_TRUE(Button("Command2(0)").UserClick());
  EXPECT_EQ(Combo(2).Items(), (Items{"ok", "Retry"}));
  EXPECT_EQ(Combo(2).Text(), "Retry");
  EXPECT_EQ(Text(3).Text(), "Retry");
  EXPECT_EQ(Text(4).Text(), "");
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wav\n[Retry]\nSound=\n");
  ASSERT_TRUE(Text(4).UserType("c:\\retry.wav"));
  ASSERT_TRUE(Text(4).UserPressEnter());
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wav\n[Retry]\nSound=c:\\retry.wav\n");
}

TEST_F(ButtonPageTest, ButtonSoundChooserStoresThePathInTheDialogsLetterCase) {
  OpenOn("");
  ASSERT_TRUE(Text(3).UserType("Retry"));
  SimFileDialog::ScriptNext("/Snd/Ding.WAV");
  ASSERT_TRUE(Button("Command2(2)").UserClick());
  ASSERT_EQ(SimFileDialog::History().size(), 1u);
  EXPECT_EQ(SimFileDialog::History()[0].title, "Button Sound");
  EXPECT_EQ(SimFileDialog::History()[0].filter, "WAV Files|*.wav");
  EXPECT_EQ(Combo(2).Items(), Items{"Retry"});
  EXPECT_EQ(Combo(2).Text(), "Retry");
  EXPECT_EQ(Text(4).Text(), "/Snd/Ding.WAV");
  EXPECT_EQ(Ini(), "[Retry]\nSound=/Snd/Ding.WAV\n");
}

TEST_F(ButtonPageTest, CancelledChooserChangesNothing) {
  const std::string ini = "[ok]\nSound=c:\\ok.wav\n";
  OpenOn(ini);
  Pick(2, "ok");
  SimFileDialog::ScriptCancel();
  ASSERT_TRUE(Button("Command2(2)").UserClick());
  EXPECT_EQ(Text(4).Text(), "c:\\ok.wav");
  EXPECT_EQ(Combo(2).Items(), Items{"ok"});
  EXPECT_EQ(Ini(), ini);
}

TEST_F(ButtonPageTest, ACaptionThatBeginsAListedEntryWhichIsNotCurrentTakesThatEntry) {
  OpenOn("[OK to All]\nSound=C:\\All.wav\n");
  ASSERT_TRUE(Text(3).UserType("ok"));
  ASSERT_TRUE(Text(4).UserType("c:\\ok.wav"));
  ASSERT_TRUE(Button("Command2(0)").UserClick());
  EXPECT_EQ(Combo(2).Items(), Items{"ok to all"});
  EXPECT_EQ(Combo(2).Text(), "ok to all");
  EXPECT_EQ(Text(3).Text(), "ok to all");
  EXPECT_EQ(Text(4).Text(), "c:\\all.wav");
  // The entry's own sound is unchanged, so not written back; "ok" gets no
  // section.
  EXPECT_EQ(Ini(), "[OK to All]\nSound=C:\\All.wav\n");
}

TEST_F(ButtonPageTest, ACaptionThatBeginsTheCurrentEntryIsStoredUnderItsOwnName) {
  OpenOn("[ok to all]\nSound=c:\\all.wav\n");
  Pick(2, "ok to all");
  Retype(3, "ok");
  Retype(4, "c:\\ok.wav");
  ASSERT_TRUE(Button("Command2(0)").UserClick());
  EXPECT_EQ(Combo(2).Items(), Items{"ok to all"});
  EXPECT_EQ(Text(3).Text(), "ok");
  EXPECT_EQ(Ini(), "[ok to all]\nSound=c:\\all.wav\n[ok]\nSound=c:\\ok.wav\n");
}

TEST_F(ButtonPageTest, EditingTheCaptionOfAListedEntryAddsASecondEntry) {
  OpenOn("[ok]\nSound=c:\\ok.wav\n");
  Pick(2, "ok");
  Retype(3, "Okay");
  ASSERT_TRUE(Button("Command2(0)").UserClick());
  EXPECT_EQ(Combo(2).Items(), (Items{"ok", "Okay"}));
  EXPECT_EQ(Combo(2).Text(), "Okay");
  EXPECT_EQ(Text(4).Text(), "");
  EXPECT_EQ(Ini(), "[ok]\nSound=c:\\ok.wav\n[Okay]\nSound=\n");
}

TEST_F(ButtonPageTest, DeleteKeepsTheBoxesAndASaveAddsTheCaptionAgain) {
  OpenOn("[cancel]\n[ok]\nSound=c:\\ok.wav\n");
  Pick(2, "ok");
  ASSERT_TRUE(Button("Command2(1)").UserClick());
  EXPECT_EQ(Ini(), "[cancel]\n");
  EXPECT_EQ(Combo(2).Items(), Items{"cancel"});
  EXPECT_EQ(Combo(2).ListIndex(), -1);
  EXPECT_EQ(Text(3).Text(), "ok");
  EXPECT_EQ(Text(4).Text(), "c:\\ok.wav");
  ASSERT_TRUE(Button("Command2(1)").UserClick());  // nothing current: nothing happens
  EXPECT_EQ(Ini(), "[cancel]\n");
  ASSERT_TRUE(Text(4).UserPressEnter());
  EXPECT_EQ(Combo(2).Items(), (Items{"cancel", "ok"}));
  EXPECT_EQ(Text(4).Text(), "");
  EXPECT_EQ(Ini(), "[cancel]\n[ok]\nSound=\n");
}

TEST_F(ButtonPageTest, TypedUpperCaseIsStoredAsTypedAndShownLowerCaseLater) {
  OpenOn("[cancel]\n[ok]\n");
  Pick(2, "ok");
  ASSERT_TRUE(Text(4).UserType("C:\\OK.WAV"));
  ASSERT_TRUE(Dialog().UserSetFocus(Text(3)));  // leaving Text4 stores it
  EXPECT_EQ(Ini(), "[cancel]\n[ok]\nSound=C:\\OK.WAV\n");
  Pick(2, "cancel");
  Pick(2, "ok");
  EXPECT_EQ(Text(4).Text(), "c:\\ok.wav");
  // The box shows what the file holds: the value stays as typed.
  ASSERT_TRUE(Text(4).UserPressEnter());
  EXPECT_EQ(Ini(), "[cancel]\n[ok]\nSound=C:\\OK.WAV\n");
}

TEST_F(ButtonPageTest, AnEmptyCaptionStoresNothing) {
  OpenOn("[ok]\n");
  ASSERT_TRUE(Text(4).UserType("c:\\a.wav"));
  ASSERT_TRUE(Text(4).UserPressEnter());
  ASSERT_TRUE(Button("Command2(0)").UserClick());
  SimFileDialog::ScriptNext("/s/b.wav");
  ASSERT_TRUE(Button("Command2(2)").UserClick());
  EXPECT_EQ(Text(4).Text(), "/s/b.wav");
  EXPECT_EQ(Combo(2).Items(), Items{"ok"});
  EXPECT_EQ(Ini(), "[ok]\n");
}

TEST_F(ButtonPageTest, AnEmptyEntryFromTheFileCanBeDeleted) {
  OpenOn("[]\nSound=x\n[ok]\n");
  ASSERT_EQ(Combo(2).Items(), (Items{"", "ok"}));
  ASSERT_TRUE(Combo(2).UserPick(0));
  ASSERT_TRUE(Button("Command2(1)").UserClick());
  EXPECT_EQ(Combo(2).Items(), Items{"ok"});
  EXPECT_EQ(Ini(), "[ok]\n");
}

}  // namespace
}  // namespace config_test
