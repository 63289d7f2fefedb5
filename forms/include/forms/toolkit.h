// The toolkit that makes forms: Qt Widgets on the desktop, an in-memory one
// for tests and the replay tool. Installed once at start-up.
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

void InstallToolkit(std::unique_ptr<Toolkit> toolkit);
Toolkit& CurrentToolkit();

}  // namespace forms
