#include "read_cache.h"

#include <time.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "ini_scan.h"
#include "ini_text.h"
#include "path_proof.h"
#include "platform/ascii.h"
#include "platform/buffer.h"

namespace platform::profile::detail {
namespace {

constexpr std::int64_t kSecond = 1000000000;

// So few files are read by one program (quillet.ini and win.ini) that a
// handful of kept parses is plenty; past that the oldest are simply dropped.
constexpr size_t kMaxKeptFiles = 8;

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = platform::LowerAscii(c);
  return folded;
}

// Section names are kept folded to lower case; a name asked for is folded as
// it is hashed and compared, so that a lookup copies nothing (FNV-1a).
struct FoldedHash {
  using is_transparent = void;
  size_t operator()(std::string_view name) const {
    std::uint64_t hash = 14695981039346656037ull;
    for (char c : name) hash = (hash ^ static_cast<unsigned char>(platform::LowerAscii(c))) * 1099511628211ull;
    return static_cast<size_t>(hash);
  }
};
struct FoldedEqual {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return EqualsNoCase(a, b); }
};

// Every section and entry of a file, as the scan reads them, so that lookups
// agree with a scan line for line. Keys and values live in one arena, so that
// a large file costs a few allocations instead of one a line.
class ParsedFile : public ScanHandler {
 public:
  Scan OnHeader(std::string_view name) override {
    // Only the first of duplicate sections counts.
    first_section_.try_emplace(Folded(name), sections_.size());
    sections_.push_back({entries_.size(), 0});
    return Scan::Lines;
  }

  Scan OnLine(const LineView& line) override {
    if (line.kind != LineView::Kind::Entry) return Scan::Lines;
    entries_.push_back({Place(line.name), Place(Unquote(line.value))});
    ++sections_.back().count;
    return Scan::Lines;
  }

  // What SECTION and KEY name. The last answer is kept: every event of one
  // program asks the same question, and the parse never changes. Called only
  // under the cache's lock, which guards the kept answer.
  std::optional<std::string_view> Find(std::string_view section, std::string_view key) const {
    if (asked_ && section == asked_section_ && key == asked_key_) return answer_;
    answer_ = Search(section, key);
    asked_section_.assign(section);
    asked_key_.assign(key);
    asked_ = true;
    return answer_;
  }

 private:
  std::optional<std::string_view> Search(std::string_view section, std::string_view key) const {
    auto found = first_section_.find(section);
    if (found == first_section_.end()) return std::nullopt;
    const Section& s = sections_[found->second];
    for (size_t i = s.first; i < s.first + s.count; ++i) {
      if (EqualsNoCase(Text(entries_[i].key), key)) return Text(entries_[i].value);
    }
    return std::nullopt;
  }

  struct Span {
    size_t at;
    size_t size;
  };
  struct Entry {
    Span key;
    Span value;
  };
  struct Section {
    size_t first;  // index of its first entry
    size_t count;
  };

  Span Place(std::string_view text) {
    Span span{arena_.size(), text.size()};
    arena_.append(text);
    return span;
  }
  std::string_view Text(Span span) const { return std::string_view(arena_).substr(span.at, span.size); }

  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<Section> sections_;
  std::unordered_map<std::string, size_t, FoldedHash, FoldedEqual> first_section_;
  mutable bool asked_ = false;
  mutable std::string asked_section_;
  mutable std::string asked_key_;
  mutable std::optional<std::string_view> answer_;
};

std::int64_t RealTimeNs() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return static_cast<std::int64_t>(now.tv_sec) * kSecond + now.tv_nsec;
}

// The kernel stamps a write with a clock that is read once a tick, so a stamp
// may lag the moment of the write by up to one tick.
std::int64_t StampClockTick() {
  static const std::int64_t tick = [] {
    timespec resolution{};
    if (::clock_getres(CLOCK_REALTIME_COARSE, &resolution) != 0) return kSecond / 100;
    return std::max<std::int64_t>(static_cast<std::int64_t>(resolution.tv_sec) * kSecond + resolution.tv_nsec, 1);
  }();
  return tick;
}

// The file system's timestamp granularity is not told to programs, but it
// shows in the stamps: stamps without a fraction of a second may come from a
// file system that keeps whole (or, like FAT, even) seconds; otherwise the
// largest power of ten that divides both fractions bounds it.
std::int64_t StampGranularity(const FileIdentity& file) {
  auto fraction = [](std::int64_t ns) { return ((ns % kSecond) + kSecond) % kSecond; };
  std::int64_t modified = fraction(file.modified_ns);
  std::int64_t changed = fraction(file.changed_ns);
  if (modified == 0 && changed == 0) return 2 * kSecond;
  std::int64_t granularity = 1;
  while (granularity < kSecond / 10 && modified % (granularity * 10) == 0 && changed % (granularity * 10) == 0) {
    granularity *= 10;
  }
  return granularity;
}

// Whether a parse of FILE, read from READ_AT on, may be kept. A write after
// the read stamps the file no earlier than one tick and one granule before
// READ_AT; a file whose stamps are that recent could be written again with
// the very same stamps, size and inode (two writes in one tick), so its
// parse is not kept. This is the rule git applies to racily clean index
// entries.
bool Settled(const FileIdentity& file, std::int64_t read_at) {
  std::int64_t margin = StampGranularity(file) + StampClockTick();
  return std::max(file.modified_ns, file.changed_ns) + margin < read_at;
}

// A proof for a kept parse's path is set up only once a run has found the
// file unchanged this many times. Setting it up is cheap (a watch for every
// folder on the path), but a program that ends with its watches still set
// waits for a grace period of the kernel's: measured here at 0.5 to 20 ms,
// which a read's saving (about 0.5 us) pays back only after thousands of
// reads. A program that ends by exit() takes the watches down first, which
// avoids the wait (PathProofs::LetGoForExit); one that ends otherwise (by
// _exit or a signal) still pays it, so a program that reads the file a few
// times (a short quillet-replay, quillet-ini) never sets a proof up.
constexpr int kReadsBeforeProof = 1000;

class ParseCache;
ParseCache& TheCache();

struct KeptParse {
  FileIdentity identity;
  std::shared_ptr<const ParsedFile> parse;
  int unchanged_reads = 0;
};

class ParseCache {
 public:
  std::optional<int> Value(const std::string& path, std::string_view section, std::string_view key, char* buffer,
                           int size, Result<>* file) {
    *file = {};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Nearly every read is of the file read last.
      if (!last_ || last_->first != path) {
        auto kept = kept_.find(path);
        last_ = kept != kept_.end() ? &*kept : nullptr;
      }
      if (last_) {
        KeptParse& kept = last_->second;
        std::optional<FileIdentity> now = proofs_.Identity(path);
        if (now && kept.identity == *now) {
          if (kept.unchanged_reads < kReadsBeforeProof && ++kept.unchanged_reads == kReadsBeforeProof) {
            static std::once_flag at_exit;
            std::call_once(at_exit, [] { std::atexit([] { TheCache().LetGoForExit(); }); });
            proofs_.SetUp(path);
          }
          return Place(*kept.parse, section, key, buffer, size);
        }
      }
    }
    std::int64_t read_at = RealTimeNs();
    auto parse = std::make_shared<ParsedFile>();
    std::optional<FileIdentity> identity;
    *file = ScanFile(path, *parse, &identity);
    {
      std::lock_guard<std::mutex> lock(mutex_);
      last_ = nullptr;
      kept_.erase(path);
      if (file->ok() && identity && Settled(*identity, read_at)) {
        if (kept_.size() >= kMaxKeptFiles) kept_.clear();
        kept_[path] = {*identity, parse};
      }
      return Place(*parse, section, key, buffer, size);
    }
  }

  bool Proven(const std::string& path) {
    std::lock_guard<std::mutex> lock(mutex_);
    return proofs_.Proven(path);
  }

  void LetGoForExit() {
    std::lock_guard<std::mutex> lock(mutex_);
    proofs_.LetGoForExit();
  }

 private:
  static std::optional<int> Place(const ParsedFile& parse, std::string_view section, std::string_view key, char* buffer,
                                  int size) {
    std::optional<std::string_view> value = parse.Find(section, key);
    if (!value) return std::nullopt;
    return CopyToBuffer(*value, buffer, size);
  }

  std::mutex mutex_;
  std::unordered_map<std::string, KeptParse> kept_;
  std::pair<const std::string, KeptParse>* last_ = nullptr;  // in kept_, the one found last
  PathProofs proofs_;
};

ParseCache& TheCache() {
  // Never destroyed, so that a read during another static's teardown is safe.
  static ParseCache& cache = *new ParseCache;
  return cache;
}

}  // namespace

std::optional<int> CachedValue(const std::string& path, std::string_view section, std::string_view key, char* buffer,
                               int size, Result<>* file) {
  return TheCache().Value(path, section, key, buffer, size, file);
}

bool ProvenByNotices(const std::string& path) { return TheCache().Proven(path); }

}  // namespace platform::profile::detail
