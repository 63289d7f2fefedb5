// The sound player's file decoding on random bytes, truncated and malformed
// headers and huge declared sizes, without a sound server: a file either is
// refused at opening (the player then plays the default sound) or yields
// samples the server can take, and reading it comes to an end.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "scratch.h"
#include "sound_file.h"

using platform::linux_desktop::SoundFile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string path = fuzz::ScratchDir() + "/sound.wav";
  fuzz::WriteBytes(path, std::string(reinterpret_cast<const char*>(data), size));

  std::unique_ptr<SoundFile> file = SoundFile::Open(path);
  if (!file) return 0;
  if (file->channels() < 1 || file->channels() > SoundFile::kMaxChannels) fuzz::Fail("implausible channels");
  if (file->rate() < SoundFile::kMinRate || file->rate() > SoundFile::kMaxRate) fuzz::Fail("implausible rate");

  // Blocks of the size the player's stream asks for, with a guard after each
  // to catch a read past what was asked.
  constexpr std::size_t kFrames = 733;
  const std::size_t samples = kFrames * static_cast<std::size_t>(file->channels());
  std::vector<float> block(samples + 16, 7.0f);
  // Compressed formats give more samples than bytes, but not without bound: a
  // file that keeps yielding long after its bytes are used up would make the
  // player play for ever.
  const std::size_t limit = 64 * 1024 * 1024;
  std::size_t total = 0;
  for (;;) {
    std::size_t got = file->Read(block.data(), kFrames);
    if (got > kFrames) fuzz::Fail("Read returned more frames than asked");
    for (std::size_t i = 0; i < got * static_cast<std::size_t>(file->channels()); ++i) {
      float v = block[i];
      if (!std::isfinite(v) || v < -1.0f || v > 1.0f) fuzz::Fail("a sample outside [-1, 1]");
    }
    for (std::size_t i = samples; i < block.size(); ++i) {
      if (block[i] != 7.0f) fuzz::Fail("Read wrote past its block");
    }
    total += got;
    if (got < kFrames) break;
    if (total > limit) fuzz::Fail("reading did not come to an end");
  }
  // After the end, the end stays.
  if (file->Read(block.data(), kFrames) != 0) fuzz::Fail("frames after the end");
  return 0;
}
