// Copying a text into a caller's character buffer the way the Windows calls
// do: at most SIZE - 1 characters and a terminating zero.
#pragma once

#include <cstring>
#include <string_view>

namespace platform {

inline int CopyToBuffer(std::string_view text, char* buffer, int size) {
  if (buffer == nullptr || size <= 0) return 0;
  int n = static_cast<int>(text.size());
  if (n > size - 1) n = size - 1;
  std::memcpy(buffer, text.data(), static_cast<std::size_t>(n));
  buffer[n] = '\0';
  return n;
}

}  // namespace platform
