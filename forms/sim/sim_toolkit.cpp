/*
 * Makes the forms and keeps plain pointers to them, in creation order and, for modal ones, in the
 * order shown. Forms add themselves when built and leave on unload or destruction, so the toolkit
 * must outlive every form it made.
 */
#include "forms/sim/sim_toolkit.h"

#include <algorithm>
#include <cstdio>

#include "forms/runtime.h"

namespace forms::sim {

// The dialog script is shared by the process, so answers queued before a toolkit is made are lost.
SimToolkit::SimToolkit() { SimFileDialog::ResetScript(); }

SimToolkit::~SimToolkit() = default;

std::unique_ptr<Form> SimToolkit::CreateForm(const FormSpec& spec) { return std::make_unique<SimForm>(*this, spec); }

std::unique_ptr<FileDialog> SimToolkit::CreateFileDialog(Form& owner) { return std::make_unique<SimFileDialog>(); }

SimToolkit* SimToolkit::Installed() { return dynamic_cast<SimToolkit*>(InstalledToolkit()); }

SimToolkitInstall SimToolkit::Install() {
  auto toolkit = std::make_unique<SimToolkit>();
  SimToolkit* made = toolkit.get();
  ToolkitInstall guard = InstallToolkit(std::move(toolkit));
  // The reports are kept by the SimToolkit installed, so a test can check
  // them; without one they go to standard error as before.
  SetRunTimeErrorReporter([](const std::string& message) {
    // Looked up at each report, because the reporter can outlast the toolkit made here.
    if (SimToolkit* live = Installed()) {
      live->errors_.push_back(message);
    } else {
      std::fprintf(stderr, "quillet: %s\n", message.c_str());
    }
  });
  return SimToolkitInstall(std::move(guard), made);
}

std::vector<SimForm*> SimToolkit::LoadedForms() const {
  std::vector<SimForm*> loaded;
  for (SimForm* form : forms_) {
    if (form->Loaded()) loaded.push_back(form);
  }
  return loaded;
}

SimForm* SimToolkit::FindForm(const std::string& name) const {
  for (SimForm* form : forms_) {
    if (form->Loaded() && form->Spec().name == name) return form;
  }
  return nullptr;
}

SimForm* SimToolkit::ModalForm() const {
  // Searched from the newest back, so hiding the front modal form hands input to the one beneath
  // it.
  for (auto it = modal_.rbegin(); it != modal_.rend(); ++it) {
    if ((*it)->Loaded() && (*it)->Visible()) return *it;
  }
  return nullptr;
}

void SimToolkit::Register(SimForm& form) { forms_.push_back(&form); }

// Harmless for a form already gone: the destructor calls it again after an unload.
void SimToolkit::Forget(SimForm& form) {
  forms_.erase(std::remove(forms_.begin(), forms_.end(), &form), forms_.end());
  modal_.erase(std::remove(modal_.begin(), modal_.end(), &form), modal_.end());
}

void SimToolkit::PushModal(SimForm& form) { modal_.push_back(&form); }

}  // namespace forms::sim
