// The desktop's sound output as a module of its own, libquillet-sound.so:
// the player (libpulse, libsndfile) and the sound theme's lookup (GIO). The
// desktop program links none of those libraries. It loads the module once
// its window shows, or for a sound asked for before that, so that loading
// them costs the start nothing.
#pragma once

#include <functional>
#include <string>

#include "platform/backend.h"

namespace platform::linux_desktop {

// The module's file, beside the program, and its one entry point.
inline constexpr const char* kSoundModuleFile = "libquillet-sound.so";
inline constexpr const char* kSoundModuleEntry = "quillet_sound_output";

struct SoundModuleOptions {
  // Where a sound named as on Windows is looked up.
  std::string windows_directory;
  // Called once, on the player's thread, the first time no sound server can
  // be reached.
  std::function<void()> on_unreachable;
};

// The entry point: the sound output, whose player starts connecting to the
// sound server at once. It is the caller's to delete.
using SoundModuleEntry = SoundOutput* (*)(const SoundModuleOptions& options);

}  // namespace platform::linux_desktop
