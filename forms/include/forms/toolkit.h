// The toolkit that makes forms: Qt Widgets on the desktop, an in-memory one
// for tests and the replay tool. Installed at start-up, through a guard that
// removes it again.
//
// What does not depend on the toolkit is written once beside this header:
// the system menu's entries and commands (system_menu.h), the frame metrics
// assumed before a window manager frames a form (frame.h), and the placing
// and building of controls (container_of.h). A toolkit adds its windows,
// their drawing and their input.
#pragma once

#include <memory>
#include <string>

#include "forms/form.h"

namespace forms {

class FileDialog;

class Toolkit {
 public:
  virtual ~Toolkit() = default;
  virtual std::unique_ptr<Form> CreateForm(const FormSpec& spec) = 0;
  // The file dialog (the common dialog control) of FORM.
  virtual std::unique_ptr<FileDialog> CreateFileDialog(Form& owner) = 0;
  virtual double TwipsPerPixelX() const = 0;
  virtual double TwipsPerPixelY() const = 0;
  // Screen size in twips.
  virtual int ScreenWidth() const = 0;
  virtual int ScreenHeight() const = 0;
};

// The installed toolkit, for as long as this guard lives: its end (or
// Remove) takes the toolkit out and destroys it. The forms it made must be
// gone by then.
class [[nodiscard]] ToolkitInstall {
 public:
  ToolkitInstall() = default;  // holds no install
  ToolkitInstall(ToolkitInstall&& other) noexcept : toolkit_(other.toolkit_) { other.toolkit_ = nullptr; }
  ToolkitInstall& operator=(ToolkitInstall&& other) noexcept;
  ~ToolkitInstall() { Remove(); }

  void Remove();
  bool active() const { return toolkit_ != nullptr; }

 private:
  friend ToolkitInstall InstallToolkit(std::unique_ptr<Toolkit> toolkit);
  explicit ToolkitInstall(Toolkit* toolkit) : toolkit_(toolkit) {}
  Toolkit* toolkit_ = nullptr;
};

// Installs TOOLKIT until the returned guard ends. One toolkit is installed at
// a time: a second install while one is in place is a programming error, and
// ends the program with a message.
[[nodiscard]] ToolkitInstall InstallToolkit(std::unique_ptr<Toolkit> toolkit);
Toolkit& CurrentToolkit();
// The installed toolkit, or null.
Toolkit* InstalledToolkit();

}  // namespace forms
