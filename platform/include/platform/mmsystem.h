// Windows MMSYSTEM: the sound player.
#pragma once

#include <string>

#include "platform/win16.h"

namespace win {

// Hands NAME to the desktop's sound player. With SND_ASYNC the call returns
// at once while the sound plays, and a new request cuts off a sound still
// playing. A name that cannot be played plays the desktop's default sound.
BOOL sndPlaySound(const char* name, UINT flags);
// The same for a name the caller holds as a string: handed on without a copy
// made for the player (up to a zero inside, as for the C string).
BOOL sndPlaySound(const std::string& name, UINT flags);

}  // namespace win
