// The in-memory toolkit, for tests and the replay tool: forms and controls
// that live in memory and that tests inspect and drive as a user would. The
// screen is 1280 x 1024 pixels at 15 twips per pixel.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "forms/sim/sim_canvas.h"
#include "forms/sim/sim_controls.h"
#include "forms/sim/sim_extra_controls.h"
#include "forms/sim/sim_file_dialog.h"
#include "forms/sim/sim_form.h"
#include "forms/toolkit.h"

namespace forms::sim {

class SimToolkitInstall;

class SimToolkit : public Toolkit {
 public:
  SimToolkit();
  ~SimToolkit() override;

  std::unique_ptr<Form> CreateForm(const FormSpec& spec) override;
  std::unique_ptr<FileDialog> CreateFileDialog(Form& owner) override;
  double TwipsPerPixelX() const override { return kTwipsPerPixel; }
  double TwipsPerPixelY() const override { return kTwipsPerPixel; }
  int ScreenWidth() const override { return kScreenWidthPixels * kTwipsPerPixel; }
  int ScreenHeight() const override { return kScreenHeightPixels * kTwipsPerPixel; }

  static constexpr int kTwipsPerPixel = 15;
  static constexpr int kScreenWidthPixels = 1280;
  static constexpr int kScreenHeightPixels = 1024;

  // The toolkit installed with forms::InstallToolkit, when it is this one.
  static SimToolkit* Installed();
  // Installs a fresh SimToolkit, until the returned guard ends.
  [[nodiscard]] static SimToolkitInstall Install();

  // The loaded forms, oldest first; the one with design NAME, or null.
  std::vector<SimForm*> LoadedForms() const;
  SimForm* FindForm(const std::string& name) const;
  // The modal form in front, or null.
  SimForm* ModalForm() const;
  // How often a run-time error was reported while this toolkit was installed
  // through Install() (it then catches the reports), and the last message.
  const std::vector<std::string>& RunTimeErrors() const { return errors_; }

  // For SimForm.
  void Register(SimForm& form);
  void Forget(SimForm& form);
  void PushModal(SimForm& form);

 private:
  std::vector<SimForm*> forms_;
  std::vector<SimForm*> modal_;
  std::vector<std::string> errors_;
};

// A SimToolkit installed as the current toolkit, for as long as this lives.
class [[nodiscard]] SimToolkitInstall {
 public:
  SimToolkitInstall() = default;
  SimToolkit& operator*() const { return *toolkit_; }
  SimToolkit* operator->() const { return toolkit_; }
  SimToolkit* get() const { return toolkit_; }
  void Remove() {
    guard_.Remove();
    toolkit_ = nullptr;
  }

 private:
  friend class SimToolkit;
  SimToolkitInstall(ToolkitInstall guard, SimToolkit* toolkit) : guard_(std::move(guard)), toolkit_(toolkit) {}
  ToolkitInstall guard_;
  SimToolkit* toolkit_ = nullptr;
};

}  // namespace forms::sim
