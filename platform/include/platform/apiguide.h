// The helper library of old that split a 32-bit value into its two words.
#pragma once

#include "platform/win16.h"

namespace win {

inline void agDWORDto2Integers(LPARAM value, WORD& low, WORD& high) {
  low = LOWORD(value);
  high = HIWORD(value);
}

}  // namespace win
