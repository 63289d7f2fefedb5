// Windows SHELL: starting a viewer on a document.
#pragma once

#include "platform/win16.h"

namespace win {

// Returns a value greater than 32 when the program was started.
int ShellExecute(HWND owner, const char* operation, const char* file, const char* parameters, const char* directory,
                 int show);

}  // namespace win
