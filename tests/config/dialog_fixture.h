// A simulated desktop with a temporary Windows directory and the in-memory
// toolkit, for driving the Configure Sounds dialog as a user would and
// reading quillet.ini back byte for byte after each step.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include "config/configure_sounds.h"
#include "forms/sim/sim_toolkit.h"
#include "sim/sim_desktop.h"

namespace config_test {

class DialogTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // quillet.ini as it is on disk; nothing when there is no such file.
  std::optional<std::string> Ini() const;
  void SetIni(const std::string& bytes) const;
  std::string IniPath() const { return windows_ + "/quillet.ini"; }
  const std::string& Root() const { return root_; }
  // A folder under the test's root, created with empty files NAMES.
  std::string MakeFolder(const std::string& relative, std::initializer_list<const char*> names) const;

  // The icon menu's command, then the dialog as the desktop holds it.
  forms::sim::SimForm& Open();
  forms::sim::SimForm& Dialog() const;
  // Closes the dialog with the Cancel button of the page in front and lets
  // the loop finish.
  void Cancel();

  template <class T>
  T& Get(const std::string& name) const {
    T* control = Dialog().Find<T>(name);
    if (control == nullptr) throw std::runtime_error("no control " + name + " of that kind on Form2");
    return *control;
  }
  forms::sim::SimComboBox& Combo(int n) const { return Get<forms::sim::SimComboBox>("Combo" + std::to_string(n)); }
  forms::sim::SimTextBox& Text(int n) const { return Get<forms::sim::SimTextBox>("Text" + std::to_string(n)); }
  forms::sim::SimButton& Button(const std::string& name) const { return Get<forms::sim::SimButton>(name); }
  forms::sim::SimPictureButton& Preview(int index) const {
    return Get<forms::sim::SimPictureButton>("Command3D1(" + std::to_string(index) + ")");
  }
  void ChooseButtonPage() const;
  // The user picks the entry TEXT of list N.
  void Pick(int n, const std::string& text) const;
  // The user empties box N (backspace over its text) and types TEXT.
  void Retype(int n, const std::string& text) const;

  std::unique_ptr<sim::SimDesktop> desktop_;
  forms::sim::SimToolkitInstall installed_toolkit_;
  forms::sim::SimToolkit* toolkit_ = nullptr;

 private:
  std::string root_;
  std::string windows_;
};

}  // namespace config_test
