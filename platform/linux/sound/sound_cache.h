// Sounds the player plays again and again (a program's start and end sound,
// a button's click) are kept decoded, so that a repeated request costs a
// look-up instead of opening and decoding the file. A file is known by its
// path and what stat(2) says of it (device, inode, size, change times): a
// file rewritten or replaced in place is decoded afresh. Only short sounds
// are kept, within a byte budget; the least recently played goes first.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "sound_file.h"

namespace platform::linux_desktop {

// A whole sound, decoded to interleaved float frames in [-1, 1].
struct DecodedSound {
  int channels = 0;
  int rate = 0;
  std::vector<float> samples;
  std::size_t bytes() const { return samples.size() * sizeof(float); }
};

// What a stream is fed from: a sound decoded whole (shared with the cache),
// or a file decoded as it is read, or both: the part decoded already, then
// the rest of the file.
class SoundSource {
 public:
  explicit SoundSource(std::shared_ptr<const DecodedSound> decoded, std::unique_ptr<SoundFile> rest = nullptr);
  explicit SoundSource(std::unique_ptr<SoundFile> file);

  int channels() const;
  int rate() const;
  // As SoundFile::Read: fewer frames than asked means the end.
  std::size_t Read(float* out, std::size_t frames);

 private:
  std::shared_ptr<const DecodedSound> decoded_;  // may be null
  std::size_t next_ = 0;                         // in decoded_, in samples
  std::unique_ptr<SoundFile> file_;
};

class SoundCache {
 public:
  // A sound is kept when it decodes to at most ENTRY_BYTES, and all kept
  // sounds together take at most TOTAL_BYTES.
  SoundCache(std::size_t total_bytes, std::size_t entry_bytes);

  // A source for the sound file at PATH: the kept decoding while the file is
  // unchanged; else the file opened, and decoded whole and kept when it is
  // short enough. Nothing when PATH cannot be played (SoundFile::Open).
  // Opens and reads files: never call it where a slow disk must not wait.
  std::unique_ptr<SoundSource> Open(const std::string& path);

  std::size_t bytes() const;

 private:
  struct Entry {
    FileIdentity identity;
    std::shared_ptr<const DecodedSound> sound;
    std::list<std::string>::iterator age;  // in recent_, newest first
  };
  std::shared_ptr<const DecodedSound> Find(const std::string& path, const FileIdentity& identity);
  void Keep(const std::string& path, const FileIdentity& identity, std::shared_ptr<const DecodedSound> sound);
  void Forget(std::unordered_map<std::string, Entry>::iterator it);

  const std::size_t total_bytes_;
  const std::size_t entry_bytes_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
  std::list<std::string> recent_;
  std::size_t bytes_ = 0;
};

}  // namespace platform::linux_desktop
