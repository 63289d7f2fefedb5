#include "platform/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <list>
#include <mutex>

#include "platform/backend.h"
#include "platform/files.h"
#include "platform/paths.h"

namespace platform::files {
namespace {

// A folder whose modification or change time lies this close to (or after)
// the moment its reading began is read again next time: a change made within
// the same tick of the file system's clock would carry the same times and go
// unseen. Two seconds covers the coarsest clocks in use (FAT's) and the lag of
// the kernel's coarse clock behind the one read here.
constexpr std::int64_t kClockGrainNs = 2'000'000'000;

// Enough for every folder value a user is likely to keep; the oldest used is
// dropped first, so memory stays bounded whatever the settings name.
constexpr std::size_t kKeptFolders = 8;

struct Stamp {
  dev_t device = 0;
  ino_t inode = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  bool operator==(const Stamp&) const = default;
};

std::int64_t Ns(const timespec& t) { return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; }

std::optional<Stamp> StampOf(const std::string& folder) {
  struct stat st;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return Stamp{st.st_dev, st.st_ino, Ns(st.st_mtim), Ns(st.st_ctim)};
}

struct Kept {
  std::string folder;
  std::string pattern;
  Stamp stamp;
  Listing names;
};

struct Store {
  std::mutex mutex;
  std::list<Kept> kept;  // most recently used first
  std::atomic<std::uint64_t> reads{0};
};

Store& TheStore() {
  static Store store;
  return store;
}

const Listing& EmptyListing() {
  static const Listing empty = std::make_shared<const std::vector<std::string>>();
  return empty;
}

std::vector<std::string> ReadNames(const std::string& folder, std::string_view pattern) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    if (!WildcardMatchNoCase(pattern, name)) continue;
    struct stat st;
    std::string full = folder + "/" + std::string(name);
    if (::stat(full.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    names.emplace_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end(),
            [](const std::string& a, const std::string& b) { return paths::LessNoCase(a, b); });
  return names;
}

}  // namespace

std::optional<std::string> ResolveFolder(std::string_view windows_folder) {
  // An empty folder text names no folder here: there is no current folder of
  // the program's own that a bare "*.*" could sensibly mean.
  if (windows_folder.empty()) return std::nullopt;
  std::string base = HasBackend() ? CurrentBackend().places.windows_directory : std::string();
  auto folder = paths::Resolve(windows_folder, base);
  if (!folder || folder->empty()) return std::nullopt;
  return folder;
}

Listing KnownListing(const std::string& linux_folder, std::string_view pattern) {
  auto stamp = StampOf(linux_folder);
  if (!stamp) return EmptyListing();
  Store& store = TheStore();
  std::lock_guard lock(store.mutex);
  for (auto it = store.kept.begin(); it != store.kept.end(); ++it) {
    if (it->folder != linux_folder || it->pattern != pattern) continue;
    if (!(it->stamp == *stamp)) return nullptr;
    store.kept.splice(store.kept.begin(), store.kept, it);
    return it->names;
  }
  return nullptr;
}

Listing ReadListing(const std::string& linux_folder, std::string_view pattern) {
  timespec began;
  ::clock_gettime(CLOCK_REALTIME, &began);
  // The folder's times are taken before its entries: a change while they are
  // read leaves newer times behind, which the next look sees.
  auto stamp = StampOf(linux_folder);
  if (!stamp) return EmptyListing();
  Store& store = TheStore();
  store.reads.fetch_add(1, std::memory_order_relaxed);
  Listing names = std::make_shared<const std::vector<std::string>>(ReadNames(linux_folder, pattern));

  std::lock_guard lock(store.mutex);
  store.kept.remove_if([&](const Kept& k) { return k.folder == linux_folder && k.pattern == pattern; });
  const std::int64_t settled = Ns(began) - kClockGrainNs;
  if (stamp->modified_ns < settled && stamp->changed_ns < settled) {
    store.kept.push_front(Kept{linux_folder, std::string(pattern), *stamp, names});
    if (store.kept.size() > kKeptFolders) store.kept.pop_back();
  }
  return names;
}

std::uint64_t ListingsRead() { return TheStore().reads.load(std::memory_order_relaxed); }

}  // namespace platform::files
