#include "sound_file.h"

#include <fcntl.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace platform::linux_desktop {

namespace {

// About 20 ms at 48 kHz: enough to prove the file decodes, small enough to
// keep opening quick.
constexpr std::size_t kPrimeFrames = 1024;

// Decoded data can hold NaN or values far outside [-1, 1] (a float file of
// random bytes, say); the server's conversion of such values is undefined, so
// they are made safe here.
void Sanitize(float* samples, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    float v = samples[i];
    if (!std::isfinite(v)) {
      v = 0.0f;
    }
    samples[i] = std::clamp(v, -1.0f, 1.0f);
  }
}

}  // namespace

FileIdentity IdentityOf(const struct stat& st) {
  FileIdentity id;
  id.device = st.st_dev;
  id.inode = st.st_ino;
  id.size = st.st_size;
  id.modified_ns = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  id.changed_ns = static_cast<int64_t>(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec;
  return id;
}

std::vector<std::string> SoundFile::PlayableExtensions() {
  // libsndfile names its containers (WAV, OGG, FLAC, MPEG) and, apart, the
  // codecs inside them (Vorbis, Opus); an Ogg file is .oga or .ogg whatever
  // it holds, and .opus only when the library decodes Opus.
  bool has_major[4] = {false, false, false, false};  // wav, ogg, flac, mp3
  bool has_opus = false;
  int count = 0;
  sf_command(nullptr, SFC_GET_FORMAT_MAJOR_COUNT, &count, sizeof(count));
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_MAJOR, &info, sizeof(info)) != 0) continue;
    switch (info.format & SF_FORMAT_TYPEMASK) {
      case SF_FORMAT_WAV:
        has_major[0] = true;
        break;
      case SF_FORMAT_OGG:
        has_major[1] = true;
        break;
      case SF_FORMAT_FLAC:
        has_major[2] = true;
        break;
      case SF_FORMAT_MPEG:
        has_major[3] = true;
        break;
      default:
        break;
    }
  }
  sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE_COUNT, &count, sizeof(count));
  for (int i = 0; i < count; ++i) {
    SF_FORMAT_INFO info{};
    info.format = i;
    if (sf_command(nullptr, SFC_GET_FORMAT_SUBTYPE, &info, sizeof(info)) != 0) continue;
    if ((info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_OPUS) has_opus = true;
  }
  std::vector<std::string> extensions;
  if (has_major[0]) extensions.emplace_back("wav");
  if (has_major[1]) {
    extensions.emplace_back("oga");
    extensions.emplace_back("ogg");
    if (has_opus) extensions.emplace_back("opus");
  }
  if (has_major[2]) extensions.emplace_back("flac");
  if (has_major[3]) extensions.emplace_back("mp3");
  return extensions;
}

struct SoundFile::Handle {
  SNDFILE* sf = nullptr;
};

SoundFile::SoundFile(Handle* handle, int channels, int rate) : handle_(handle), channels_(channels), rate_(rate) {}

SoundFile::~SoundFile() {
  if (handle_ != nullptr) {
    sf_close(handle_->sf);
    delete handle_;
  }
}

std::unique_ptr<SoundFile> SoundFile::Open(const std::string& path) {
  if (path.empty()) {
    return nullptr;
  }
  // Non-blocking, so that a FIFO or a device node cannot hang the open; only
  // regular files are accepted afterwards.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    return nullptr;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size == 0) {
    ::close(fd);
    return nullptr;
  }
  int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) {
    ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  }

  SF_INFO info;
  std::memset(&info, 0, sizeof info);
  SNDFILE* sf = sf_open_fd(fd, SFM_READ, &info, SF_TRUE);  // closes FD from here on
  if (sf == nullptr) {
    return nullptr;
  }
  auto* handle = new Handle{sf};
  std::unique_ptr<SoundFile> file(new SoundFile(handle, info.channels, info.samplerate));
  file->declared_frames_ = info.frames;
  file->identity_ = IdentityOf(st);
  if (info.channels < 1 || info.channels > kMaxChannels || info.samplerate < kMinRate || info.samplerate > kMaxRate) {
    return nullptr;
  }
  // Samples are read as floats in [-1, 1] whatever the file holds. The
  // float-to-integer scaling option is not set: it only concerns integer
  // reads, and it would make the library read the whole of a float file to
  // find its peak before the first sample (seconds for a big file). A float
  // file beyond [-1, 1] is clipped by Sanitize instead.
  sf_command(sf, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);

  file->primed_.resize(kPrimeFrames * static_cast<std::size_t>(info.channels));
  sf_count_t got = sf_readf_float(sf, file->primed_.data(), kPrimeFrames);
  if (got <= 0) {
    return nullptr;
  }
  file->primed_.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));
  Sanitize(file->primed_.data(), file->primed_.size());
  if (static_cast<std::size_t>(got) < kPrimeFrames) {
    file->ended_ = true;
  }
  return file;
}

std::size_t SoundFile::Read(float* out, std::size_t frames) {
  const auto ch = static_cast<std::size_t>(channels_);
  std::size_t done = 0;
  if (primed_pos_ < primed_.size()) {
    std::size_t take = std::min(frames, (primed_.size() - primed_pos_) / ch);
    std::memcpy(out, primed_.data() + primed_pos_, take * ch * sizeof(float));
    primed_pos_ += take * ch;
    done = take;
    if (primed_pos_ >= primed_.size()) {
      primed_.clear();
      primed_.shrink_to_fit();
      primed_pos_ = 0;
    }
  }
  if (done < frames && !ended_ && primed_.empty()) {
    const std::size_t want = frames - done;
    sf_count_t got = sf_readf_float(handle_->sf, out + done * ch, static_cast<sf_count_t>(want));
    if (got > 0) {
      Sanitize(out + done * ch, static_cast<std::size_t>(got) * ch);
      done += static_cast<std::size_t>(got);
    }
    // A short read is the end of the data, or an error that ends it just the same.
    if (got < static_cast<sf_count_t>(want)) {
      ended_ = true;
    }
  }
  return done;
}

}  // namespace platform::linux_desktop
