// A float WAV of several gigabytes that costs almost no disk: a short tone at
// its start and silence (a hole in a sparse file) for the rest, with no PEAK
// chunk, as many programs write them. Reading all of it takes seconds; a
// player that starts it at once has read only its beginning.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace sound_lab {

// Writes PATH: mono 32-bit float at RATE, TONE_SECONDS of FREQUENCY at
// AMPLITUDE, then silence up to DATA_BYTES of sample data (at most
// 0xFFFFFF00 so the RIFF sizes hold). Returns false when it cannot.
inline bool WriteBigFloatWav(const std::string& path, std::uint32_t data_bytes, double frequency = 660.0,
                             double tone_seconds = 0.3, float amplitude = 0.5f, int rate = 48000) {
  std::string header;
  auto u32 = [&header](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) header.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
  };
  auto u16 = [&header](std::uint16_t v) {
    header.push_back(static_cast<char>(v & 0xff));
    header.push_back(static_cast<char>(v >> 8));
  };
  header += "RIFF";
  u32(36 + data_bytes);
  header += "WAVEfmt ";
  u32(16);
  u16(3);  // IEEE float
  u16(1);
  u32(static_cast<std::uint32_t>(rate));
  u32(static_cast<std::uint32_t>(rate) * 4);
  u16(4);
  u16(32);
  header += "data";
  u32(data_bytes);
  std::vector<float> tone(static_cast<std::size_t>(tone_seconds * rate));
  for (std::size_t i = 0; i < tone.size(); ++i) {
    tone[i] = amplitude * static_cast<float>(std::sin(2.0 * M_PI * frequency * static_cast<double>(i) / rate));
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const std::size_t tone_bytes = tone.size() * sizeof(float);
  bool ok = ::write(fd, header.data(), header.size()) == static_cast<ssize_t>(header.size()) &&
            ::write(fd, tone.data(), tone_bytes) == static_cast<ssize_t>(tone_bytes) &&
            ::ftruncate(fd, static_cast<off_t>(header.size()) + static_cast<off_t>(data_bytes)) == 0;
  ::close(fd);
  return ok;
}

}  // namespace sound_lab
