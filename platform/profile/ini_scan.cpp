#include "ini_scan.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>

namespace platform::profile::detail {
namespace {

constexpr size_t kMinBlock = 4096;
constexpr size_t kMaxBlock = 256 * 1024;

Error ReadError(const std::string& path, const char* reason) { return {"cannot read " + path + ": " + reason}; }

// Closes the descriptor on every way out of the scan.
struct FdCloser {
  int fd;
  ~FdCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Hands out the file in blocks that end at a line end (or at the end of the
// file), carrying a partial last line over to the next block. A line longer
// than the buffer makes the buffer grow, so every line arrives whole.
class BlockReader {
 public:
  BlockReader(int fd, size_t capacity) : fd_(fd), capacity_(capacity), buffer_(new char[capacity]) {}

  // False at the end of the file or on a read error (then *error is set).
  bool Next(std::string_view* block, int* error) {
    if (start_ > 0) {
      std::memmove(buffer_.get(), buffer_.get() + start_, have_ - start_);
      have_ -= start_;
      start_ = 0;
    }
    for (;;) {
      if (eof_) {
        if (have_ == 0) return false;
        *block = std::string_view(buffer_.get(), have_);
        start_ = have_;
        return true;
      }
      size_t cut = FindCut();
      if (cut > 0) {
        *block = std::string_view(buffer_.get(), cut);
        start_ = cut;
        return true;
      }
      if (have_ == capacity_) Grow();
      ssize_t n = ::read(fd_, buffer_.get() + have_, capacity_ - have_);
      if (n < 0) {
        if (errno == EINTR) continue;
        *error = errno;
        return false;
      }
      if (n == 0) {
        eof_ = true;
      } else {
        have_ += static_cast<size_t>(n);
      }
    }
  }

 private:
  // The offset just past the last complete line, 0 when there is none yet. A
  // CR as the very last byte may be the first half of a CRLF, so it waits for
  // the next read.
  size_t FindCut() const {
    const char* data = buffer_.get();
    const char* last_lf = static_cast<const char*>(::memrchr(data, '\n', have_));
    size_t tail = last_lf ? static_cast<size_t>(last_lf - data) + 1 : 0;
    const char* last_cr = static_cast<const char*>(::memrchr(data + tail, '\r', have_ - tail));
    if (last_cr && static_cast<size_t>(last_cr - data) + 1 == have_) {
      last_cr = static_cast<const char*>(::memrchr(data + tail, '\r', static_cast<size_t>(last_cr - (data + tail))));
    }
    if (last_cr) return static_cast<size_t>(last_cr - data) + 1;
    return tail;
  }

  void Grow() {
    size_t capacity = capacity_ * 2;
    std::unique_ptr<char[]> bigger(new char[capacity]);
    std::memcpy(bigger.get(), buffer_.get(), have_);
    buffer_ = std::move(bigger);
    capacity_ = capacity;
  }

  int fd_;
  size_t capacity_;
  std::unique_ptr<char[]> buffer_;
  size_t have_ = 0;
  size_t start_ = 0;
  bool eof_ = false;
};

// Walks the lines of one block. The positions of the next LF and the next CR
// are remembered, so that a file with only one kind of line end is not
// searched again from every line for the other kind.
class BlockWalker {
 public:
  BlockWalker(std::string_view block, size_t first_line)
      : data_(block.data()), size_(block.size()), floor_(first_line) {}

  // The end of the line that contains POS and the start of the line after it.
  // A CR is looked for only up to the next LF, so that a file with LF line
  // ends is not searched to its end for a CR at every line.
  void LineEnd(size_t pos, size_t* end, size_t* next) {
    ptrdiff_t at = static_cast<ptrdiff_t>(pos);
    if (lf_ < at) {
      lf_ = Find(pos, '\n', size_);
      cr_ = -1;
    }
    if (cr_ < at) cr_ = Find(pos, '\r', static_cast<size_t>(lf_));
    size_t eol = static_cast<size_t>(std::min(lf_, cr_));
    *end = eol;
    if (eol >= size_) {
      *next = size_;
    } else if (data_[eol] == '\r' && eol + 1 < size_ && data_[eol + 1] == '\n') {
      *next = eol + 2;
    } else {
      *next = eol + 1;
    }
  }

  // Whether the "[" at POS is the first non-blank character of its line.
  bool StartsLine(size_t pos) const {
    size_t i = pos;
    while (i > floor_ && IsBlank(data_[i - 1])) --i;
    return i == floor_ || data_[i - 1] == '\n' || data_[i - 1] == '\r';
  }

  size_t floor() const { return floor_; }
  const char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  // The offset of the first C in [FROM, LIMIT), or LIMIT.
  ptrdiff_t Find(size_t from, char c, size_t limit) const {
    const void* hit = from < limit ? std::memchr(data_ + from, c, limit - from) : nullptr;
    return hit ? static_cast<const char*>(hit) - data_ : static_cast<ptrdiff_t>(limit);
  }

  const char* data_;
  size_t size_;
  size_t floor_;
  ptrdiff_t lf_ = -1;
  ptrdiff_t cr_ = -1;
};

// The offset of the next "[" in [FROM, SIZE), or SIZE.
size_t NextBracket(const BlockWalker& walker, size_t from) {
  const char* data = walker.data();
  size_t size = walker.size();
  const void* hit = from < size ? std::memchr(data + from, '[', size - from) : nullptr;
  return hit ? static_cast<size_t>(static_cast<const char*>(hit) - data) : size;
}

FileIdentity IdentityOf(const struct stat& info) {
  auto ns = [](const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec; };
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
          static_cast<std::int64_t>(info.st_size), ns(info.st_mtim), ns(info.st_ctim)};
}

// Runs one block through the handler; returns the mode to continue with.
Scan WalkBlock(std::string_view block, size_t first_line, Scan mode, ScanHandler& handler) {
  BlockWalker walker(block, first_line);
  const char* data = walker.data();
  size_t size = walker.size();
  size_t pos = first_line;
  size_t end = 0;
  size_t next = 0;
  while (pos < size && mode != Scan::Stop) {
    if (mode == Scan::HeadersOnly) {
      size_t bracket = NextBracket(walker, pos);
      if (bracket >= size) return mode;
      if (!walker.StartsLine(bracket)) {
        pos = bracket + 1;
        continue;
      }
      walker.LineEnd(bracket, &end, &next);
      mode = handler.OnHeader(HeaderName(std::string_view(data + bracket, end - bracket)));
      pos = next;
    } else {
      walker.LineEnd(pos, &end, &next);
      LineView line = Classify(std::string_view(data + pos, end - pos));
      mode = line.kind == LineView::Kind::Header ? handler.OnHeader(line.name) : handler.OnLine(line);
      pos = next;
    }
  }
  return mode;
}

}  // namespace

std::optional<FileIdentity> RegularFileIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityOf(info);
}

std::optional<FileIdentity> OpenFileIdentity(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return IdentityOf(info);
}

Result<> ScanFile(const std::string& path, ScanHandler& handler, std::optional<FileIdentity>* identity) {
  if (identity) identity->reset();
  // O_NONBLOCK so that a FIFO in the file's place cannot make a read hang.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return ReadError(path, std::strerror(errno));
  }
  FdCloser closer{fd};
  struct stat info {};
  if (::fstat(fd, &info) != 0) return ReadError(path, std::strerror(errno));
  if (S_ISDIR(info.st_mode)) return ReadError(path, std::strerror(EISDIR));
  if (!S_ISREG(info.st_mode)) return ReadError(path, "not a regular file");
  if (identity) *identity = IdentityOf(info);

  size_t capacity = std::clamp(static_cast<size_t>(info.st_size) + 1, kMinBlock, kMaxBlock);
  BlockReader reader(fd, capacity);
  Scan mode = Scan::HeadersOnly;  // lines before the first header belong to no section
  bool first = true;
  std::string_view block;
  int error = 0;
  while (mode != Scan::Stop && reader.Next(&block, &error)) {
    size_t first_line = 0;
    if (first && block.substr(0, kByteOrderMark.size()) == kByteOrderMark) first_line = kByteOrderMark.size();
    first = false;
    mode = WalkBlock(block, first_line, mode, handler);
  }
  if (error != 0) return ReadError(path, std::strerror(error));
  return {};
}

}  // namespace platform::profile::detail
