#include "platform/backend.h"
#include "platform/mmsystem.h"
#include "platform/shell.h"

namespace win {

BOOL sndPlaySound(const char* name, UINT flags) {
  auto* sound = platform::CurrentBackend().sound;
  if (!sound || !name) return False;
  // Every caller asks for asynchronous play; a synchronous request is played
  // asynchronously too, since nothing here may wait for a sound.
  sound->PlayAsync(name);
  return True;
}

BOOL sndPlaySound(const std::string& name, UINT flags) {
  // A zero inside ends the name, as it does for the C string.
  if (name.find('\0') != std::string::npos) return sndPlaySound(name.c_str(), flags);
  auto* sound = platform::CurrentBackend().sound;
  if (!sound) return False;
  sound->PlayAsync(name);
  return True;
}

int ShellExecute(HWND owner, const char* operation, const char* file, const char* parameters, const char* directory,
                 int show) {
  auto* shell = platform::CurrentBackend().shell;
  if (!shell) return 2;  // "file not found", as the window system says when nothing can start it
  return shell->Execute(owner, operation ? operation : "", file ? file : "", parameters ? parameters : "",
                        directory ? directory : "", show);
}

}  // namespace win
