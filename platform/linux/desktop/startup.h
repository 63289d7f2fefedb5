// The parts of the Linux back-end that the start-up's hand-off needs, and
// nothing that would slow a second start down: the instance lock, the library
// loader and the program's places.
#pragma once

#include <memory>

#include "platform/backend.h"

namespace platform::linux_desktop {

// The previous-instance test on the user's instance lock, taken at the first
// question and held for the process's life.
std::unique_ptr<InstanceTest> MakeLockInstanceTest();
// Loads libraries beside the program by their Windows names.
std::unique_ptr<LibraryLoader> MakeLibraryLoader();
// The program's folder and the Windows directory for this user.
ProgramPlaces LinuxProgramPlaces();

}  // namespace platform::linux_desktop
