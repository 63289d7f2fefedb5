/*
 * Open checks the map under the lock, then opens and decodes with the lock released, so a slow
 * file doesn't hold up other callers. What it returns is a SoundSource, which reads from a shared
 * decoded buffer, from the open file, or from the first and then the second. Find, Keep and Forget
 * keep the map, the recency list and the byte count in step; Find and Keep take the mutex
 * themselves, while Forget relies on its caller holding it.
 */
#include "sound_cache.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <utility>

namespace platform::linux_desktop {

SoundSource::SoundSource(std::shared_ptr<const DecodedSound> decoded, std::unique_ptr<SoundFile> rest)
    : decoded_(std::move(decoded)), file_(std::move(rest)) {}
SoundSource::SoundSource(std::unique_ptr<SoundFile> file) : file_(std::move(file)) {}

int SoundSource::channels() const { return decoded_ ? decoded_->channels : file_->channels(); }
int SoundSource::rate() const { return decoded_ ? decoded_->rate : file_->rate(); }

std::size_t SoundSource::Read(float* out, std::size_t frames) {
  std::size_t done = 0;
  if (decoded_) {
    const auto ch = static_cast<std::size_t>(decoded_->channels);
    // next_ counts samples, not frames: with 10 stereo samples and next_ at 4, 3 frames are left.
    const std::size_t left = (decoded_->samples.size() - next_) / ch;
    done = std::min(frames, left);
    std::memcpy(out, decoded_->samples.data() + next_, done * ch * sizeof(float));
    next_ += done * ch;
    out += done * ch;
  }
  if (done < frames && file_) done += file_->Read(out, frames - done);
  return done;
}

// Capping the entry limit at the total means that evicting everything makes room for any sound
// Keep is given.
SoundCache::SoundCache(std::size_t total_bytes, std::size_t entry_bytes)
    : total_bytes_(total_bytes), entry_bytes_(std::min(entry_bytes, total_bytes)) {}

std::size_t SoundCache::bytes() const {
  std::lock_guard lock(mutex_);
  return bytes_;
}

std::unique_ptr<SoundSource> SoundCache::Open(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
    if (auto kept = Find(path, IdentityOf(st))) return std::make_unique<SoundSource>(std::move(kept));
  }
  std::unique_ptr<SoundFile> file = SoundFile::Open(path);
  if (!file) return nullptr;
  const auto channels = static_cast<std::size_t>(file->channels());
  const int64_t declared = file->declared_frames();
  const std::size_t entry_frames = entry_bytes_ / (channels * sizeof(float));
  // The sign is tested first, since a negative length cast to unsigned would look huge. With a
  // 1,000,000 byte limit, stereo allows 125,000 frames.
  if (declared <= 0 || static_cast<uint64_t>(declared) > entry_frames) {
    return std::make_unique<SoundSource>(std::move(file));
  }
  // Short enough to keep: decoded whole now, on the caller's thread. One
  // frame more than declared is asked for, so that a header that understates
  // the length is found out and the file is played as it is read instead.
  auto sound = std::make_shared<DecodedSound>();
  sound->channels = file->channels();
  sound->rate = file->rate();
  const auto want = static_cast<std::size_t>(declared) + 1;
  sound->samples.resize(want * channels);
  const std::size_t got = file->Read(sound->samples.data(), want);
  if (got == want) {
    // Longer than it says: the part read is played first, then the rest of
    // the file as it is read; nothing is kept.
    return std::make_unique<SoundSource>(std::move(sound), std::move(file));
  }
  // An overstated header leaves a zero-filled tail; trimming it keeps silence out of playback and
  // out of the byte count.
  sound->samples.resize(got * channels);
  sound->samples.shrink_to_fit();
  if (got == 0) return nullptr;
  std::shared_ptr<const DecodedSound> shared = std::move(sound);
  // This identity was taken from the opened descriptor, so it belongs to the file decoded even if
  // the path was replaced after the stat above.
  Keep(path, file->identity(), shared);
  return std::make_unique<SoundSource>(std::move(shared));
}

std::shared_ptr<const DecodedSound> SoundCache::Find(const std::string& path, const FileIdentity& identity) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(path);
  if (it == entries_.end()) return nullptr;
  if (!(it->second.identity == identity)) {
    Forget(it);
    return nullptr;
  }
  // splice moves the node without invalidating it, so the stored age iterator stays good.
  recent_.splice(recent_.begin(), recent_, it->second.age);
  return it->second.sound;
}

void SoundCache::Keep(const std::string& path, const FileIdentity& identity,
                      std::shared_ptr<const DecodedSound> sound) {
  std::lock_guard lock(mutex_);
  // Another thread may have kept this path meanwhile; emplace would not overwrite its entry.
  if (auto it = entries_.find(path); it != entries_.end()) Forget(it);
  while (!recent_.empty() && bytes_ + sound->bytes() > total_bytes_) Forget(entries_.find(recent_.back()));
  recent_.push_front(path);
  bytes_ += sound->bytes();
  entries_.emplace(path, Entry{identity, std::move(sound), recent_.begin()});
}

// The map entry goes last because the lines before read it. Sources still playing the sound share
// ownership of it.
void SoundCache::Forget(std::unordered_map<std::string, Entry>::iterator it) {
  bytes_ -= it->second.sound->bytes();
  recent_.erase(it->second.age);
  entries_.erase(it);
}

}  // namespace platform::linux_desktop
