// Reads a sound file frame by frame as 32-bit float samples, for the player's
// stream to pull from while it plays. Opening refuses anything the player
// cannot play safely, so that the caller can fall back to another sound.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform::linux_desktop {

// What stat(2) tells of a file, enough to see it was rewritten or replaced.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  int64_t modified_ns = 0;
  int64_t changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

FileIdentity IdentityOf(const struct stat& st);

class SoundFile {
 public:
  // The widest sound the player accepts; anything beyond is taken as a broken header.
  static constexpr int kMaxChannels = 8;
  static constexpr int kMinRate = 1000;
  static constexpr int kMaxRate = 384000;

  // Returns nullptr when PATH is not a regular file, not a sound libsndfile can
  // decode, has an implausible format, or yields no frames at all.
  static std::unique_ptr<SoundFile> Open(const std::string& path);

  // The extensions (lower case, without the dot) of the common sound formats
  // the installed libsndfile decodes, in the order the file dialog lists
  // them: of wav, oga, ogg, opus, flac and mp3, those it has.
  static std::vector<std::string> PlayableExtensions();
  ~SoundFile();

  SoundFile(const SoundFile&) = delete;
  SoundFile& operator=(const SoundFile&) = delete;

  int channels() const { return channels_; }
  int rate() const { return rate_; }
  // The length the file declares, in frames; a broken header may overstate it.
  int64_t declared_frames() const { return declared_frames_; }
  // The file as it was when opened.
  const FileIdentity& identity() const { return identity_; }

  // Fills OUT with up to FRAMES interleaved frames in [-1, 1]; returns how many
  // were written. Fewer than asked means the end of the sound (or a decoding
  // error, which ends it just the same).
  std::size_t Read(float* out, std::size_t frames);

 private:
  struct Handle;
  SoundFile(Handle* handle, int channels, int rate);

  Handle* handle_;
  int channels_;
  int rate_;
  int64_t declared_frames_ = 0;
  FileIdentity identity_;
  bool ended_ = false;
  // The first block is decoded while opening, to tell a sound from a file that
  // merely has a header; it is handed out before anything else.
  std::vector<float> primed_;
  std::size_t primed_pos_ = 0;
};

}  // namespace platform::linux_desktop
