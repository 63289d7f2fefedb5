/*
 * Gives each test its own temporary Windows directory, simulated desktop and toolkit, then drives
 * the dialog through them. The helpers look the form up by name again at each call, so none keeps
 * a reference that Cancel would leave dangling. A failed ASSERT in a helper ends only that helper;
 * the test body goes on.
 */
#include "dialog_fixture.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/program_state.h"

namespace config_test {

void DialogTest::SetUp() {
  // A writable array, since mkdtemp replaces the X's in place.
  char pattern[] = "/tmp/quillet-config-XXXXXX";
  ASSERT_NE(::mkdtemp(pattern), nullptr);
  root_ = pattern;
  windows_ = root_ + "/windows";
  std::filesystem::create_directories(windows_);
  desktop_ = std::make_unique<sim::SimDesktop>(sim::SimDesktop::Options{windows_});
  installed_toolkit_ = forms::sim::SimToolkit::Install();
  toolkit_ = installed_toolkit_.get();
  forms::sim::SimFileDialog::ResetScript();
  engine::LastProgramName.clear();
}

void DialogTest::TearDown() {
  // The dialog goes first, while the toolkit and desktop it runs on still exist.
  config::UnloadConfigureSounds();
  EXPECT_EQ(forms::sim::SimFileDialog::PendingAnswers(), 0) << "a scripted file choice was never asked for";
  installed_toolkit_.Remove();
  desktop_.reset();
  // Tests may end with no quillet.ini, so errors here must not throw.
  std::error_code ignored;
  std::filesystem::permissions(IniPath(), std::filesystem::perms::owner_all, ignored);
  std::filesystem::remove_all(root_, ignored);
}

std::optional<std::string> DialogTest::Ini() const {
  std::ifstream in(IniPath(), std::ios::binary);
  // A file that cannot be opened also gives nullopt; an empty one gives "".
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

void DialogTest::SetIni(const std::string& bytes) const {
  std::ofstream out(IniPath(), std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string DialogTest::MakeFolder(const std::string& relative, std::initializer_list<const char*> names) const {
  const std::string folder = root_ + "/" + relative;
  std::filesystem::create_directories(folder);
  for (const char* name : names) std::ofstream(folder + "/" + name) << "RIFF";
  return folder;
}

forms::sim::SimForm& DialogTest::Open() {
  config::ShowConfigureSounds();
  return Dialog();
}

forms::sim::SimForm& DialogTest::Dialog() const {
  forms::sim::SimForm* form = toolkit_->FindForm("Form2");
  // Thrown because ASSERT macros need a void function.
  if (form == nullptr) throw std::runtime_error("Form2 is not loaded");
  return *form;
}

void DialogTest::Cancel() {
  auto& strip = Get<forms::sim::SimTabStrip>("MhTab1");
  ASSERT_TRUE(Button(strip.CurrentPage() == 0 ? "Command3(0)" : "Command3(1)").UserClick());
  desktop_->loop().RunPending();
  ASSERT_EQ(toolkit_->FindForm("Form2"), nullptr);
}

void DialogTest::ChooseButtonPage() const { ASSERT_TRUE(Get<forms::sim::SimTabStrip>("MhTab1").UserChooseTab(1)); }

void DialogTest::Pick(int n, const std::string& text) const { ASSERT_TRUE(Combo(n).UserPickText(text)) << text; }

void DialogTest::Retype(int n, const std::string& text) const {
  auto& box = Text(n);
  // One backspace per byte: "c:\in.wav" takes nine. The focus stays in the box, so storing needs
  // Enter or a focus change.
  ASSERT_TRUE(box.UserType(std::string(box.Text().size(), '\b') + text));
}

}  // namespace config_test
