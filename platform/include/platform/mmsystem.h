// Windows MMSYSTEM: the sound player.
#pragma once

#include "platform/win16.h"

namespace win {

// Hands NAME to the desktop's sound player. With SND_ASYNC the call returns
// at once while the sound plays, and a new request cuts off a sound still
// playing. A name that cannot be played plays the desktop's default sound.
BOOL sndPlaySound(const char* name, UINT flags);

}  // namespace win
