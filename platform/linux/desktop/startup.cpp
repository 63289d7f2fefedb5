#include "startup.h"

#include <string>

#include "instance_lock.h"
#include "library_loader.h"
#include "platform/windows_dir.h"

namespace platform::linux_desktop {
namespace {

class LockInstanceTest : public InstanceTest {
 public:
  // The lock is taken at the first question and held for the program's life:
  // the kernel lets go of it however the program ends.
  bool PreviousInstance() override {
    if (!asked_) {
      asked_ = true;
      lock_ = InstanceLock::Acquire();
    }
    return lock_ == nullptr;
  }

 private:
  bool asked_ = false;
  std::unique_ptr<InstanceLock> lock_;
};

class DlLibraryLoader : public LibraryLoader {
 public:
  Result<void*> Load(const std::string& file_name) override { return LoadLibrary16(file_name); }
  void* Symbol(void* library, const std::string& name) override { return GetProcAddress16(library, name); }
};

}  // namespace

std::unique_ptr<InstanceTest> MakeLockInstanceTest() { return std::make_unique<LockInstanceTest>(); }
std::unique_ptr<LibraryLoader> MakeLibraryLoader() { return std::make_unique<DlLibraryLoader>(); }

ProgramPlaces LinuxProgramPlaces() {
  ProgramPlaces places;
  places.program_folder = ProgramFolder();
  places.windows_directory = profile::WindowsDirectoryPath();
  return places;
}

}  // namespace platform::linux_desktop
