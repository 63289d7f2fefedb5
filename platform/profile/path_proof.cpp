#include "path_proof.h"

#include <errno.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

// Why the proof holds. A path leads to another file only when a name on it
// is made, removed or moved in the folder that holds it (the file's own name
// included), when a folder on it is removed or moved itself, or when a file
// system is mounted or unmounted somewhere on it. An inotify instance
// watches every folder on the path, from the root down, for the first two;
// on a local file system the kernel queues such a notice before the call
// making the change returns. /proc/self/mountinfo, which the kernel flags
// as urgent data when the mount table changes, tells of the third. Both are
// asked through one epoll instance that does not wait: a read that finds
// nothing pending may take the kept descriptor of the file as the file at
// the path, and its fstat() tells whether the file itself was written.
//
// The watches ask for no attribute changes: a first watch for those on a
// folder with many cached entries (/tmp) marks every one of them, and other
// programs change the attributes of things in /tmp and the home folder all
// the time. So one change goes unseen: a folder on the path made
// untraversable (its mode or ACL changed) while the file itself is
// unchanged. The kept descriptor then goes on reading the unchanged file,
// as any file opened before a chmod stays readable; that is accepted.
//
// Watches are set once and kept. Notices about other names (other programs'
// files coming and going in /tmp or the home folder) are read and ignored;
// one about a name on the path, a folder's own removal, or a lost notice
// undoes the proof, and the next read walks the path while it sets the
// proof up again (a watch asked for again on a folder already watched costs
// little and keeps its number).
namespace platform::profile::detail {
namespace {

constexpr std::uint32_t kFolderEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF |
                                        IN_MOVE_SELF | IN_UNMOUNT | IN_ONLYDIR | IN_DONT_FOLLOW;
// A notice of these is about the watched folder itself, whatever it names.
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;

// So few files are read by one program that a handful of proofs is plenty.
constexpr std::size_t kMaxProofs = 8;

constexpr std::uint32_t kNoticesTag = 1;
constexpr std::uint32_t kMountsTag = 2;

bool DebugOn() {
  static const bool on = [] {
    const char* v = std::getenv("QUILLET_PROFILE_DEBUG");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return on;
}

void Debug(const std::string& path, const char* why) {
  if (DebugOn()) std::fprintf(stderr, "quillet: settings store: reads of %s walk the path: %s\n", path.c_str(), why);
}

// The file systems whose every change is made by this kernel and so is
// reported by it. Not on the list, among others: NFS and CIFS, which another
// machine changes without a notice here; FUSE, whose server decides what a
// name leads to without any call this kernel sees; overlayfs, whose layers
// can be changed beneath it without a notice on the overlay's own folders.
bool Vouched(const struct statfs& fs) {
  switch (static_cast<unsigned long>(fs.f_type)) {
    case EXT4_SUPER_MAGIC:  // ext2, ext3 and ext4 share it
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case F2FS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case RAMFS_MAGIC:
      return true;
    default:
      return false;
  }
}

// Whether a notice's NAME may be COMPONENT. A folder that folds case (ext4,
// f2fs and tmpfs can) gives the name a program used, which may differ from
// the path's in case; names with bytes outside ASCII are taken as matching,
// as Unicode folding could make them the same.
bool MayName(std::string_view name, std::string_view component) {
  auto non_ascii = [](std::string_view s) {
    for (char c : s) {
      if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
  };
  if (non_ascii(name) || non_ascii(component)) return true;
  if (name.size() != component.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char a = name[i], b = component[i];
    if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// A child of fork() shares the parent's inotify and epoll instances, and
// reading notices from them would take them from the parent; the child sets
// up its own.
std::atomic<unsigned> g_forks{0};
void CountFork() { g_forks.fetch_add(1, std::memory_order_relaxed); }

void CloseFd(int& fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

struct PathProofs::State {
  // One folder on the path, and the name on the path inside it.
  struct Step {
    int watch;
    std::string next;
  };
  struct Proof {
    std::string path;
    int file = -1;  // O_PATH: needs no read permission, opens no FIFO, tells no other watcher
    std::vector<Step> steps;
    bool holds = false;
  };

  int notices = -1;  // inotify
  int mounts = -1;   // /proc/self/mountinfo
  int poller = -1;   // epoll, over both
  unsigned forks = 0;
  bool exiting = false;  // after LetGoForExit: no proof is set up again
  std::vector<std::unique_ptr<Proof>> proofs;
  Proof* last = nullptr;  // in proofs, the one found last

  ~State() {
    DropAll();
    CloseFeed();
  }

  Proof* Find(const std::string& path) {
    if (last && last->path == path) return last;
    for (auto& proof : proofs) {
      if (proof->path == path) return last = proof.get();
    }
    return nullptr;
  }

  bool EnsureFeed(const std::string& path) {
    if (exiting) return false;
    if (poller >= 0) return true;
    static std::once_flag registered;
    std::call_once(registered, [] { ::pthread_atfork(nullptr, nullptr, CountFork); });
    forks = g_forks.load(std::memory_order_relaxed);
    notices = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (notices < 0) {
      Debug(path, errno == EMFILE ? "the limit on inotify instances is reached" : std::strerror(errno));
      return false;
    }
    mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    poller = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event on_notice{EPOLLIN, {}};
    on_notice.data.u32 = kNoticesTag;
    epoll_event on_mount{EPOLLPRI, {}};
    on_mount.data.u32 = kMountsTag;
    if (mounts < 0 || poller < 0 || ::epoll_ctl(poller, EPOLL_CTL_ADD, notices, &on_notice) != 0 ||
        ::epoll_ctl(poller, EPOLL_CTL_ADD, mounts, &on_mount) != 0) {
      Debug(path, "the mount table cannot be watched");
      CloseFeed();
      return false;
    }
    return true;
  }

  void CloseFeed() {
    CloseFd(poller);
    CloseFd(mounts);
    CloseFd(notices);
  }

  // After a fork, the inherited descriptors are closed without removing a
  // watch: the watches belong to the parent's instance too.
  void LeaveParent() {
    for (auto& proof : proofs) CloseFd(proof->file);
    proofs.clear();
    last = nullptr;
    CloseFeed();
  }

  // Takes every pending notice; a notice that bears on a proof undoes it.
  void Poll() {
    epoll_event ready[2];
    int count = ::epoll_wait(poller, ready, 2, 0);
    if (count == 0) return;
    if (count < 0) {
      UndoAll();  // nothing is known, so nothing is proven
      return;
    }
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.u32 == kMountsTag) UndoAll();  // the poll itself clears the flag
      if (ready[i].data.u32 == kNoticesTag) ReadNotices();
    }
  }

  void ReadNotices() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
      ssize_t got = ::read(notices, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0 && errno != EAGAIN) UndoAll();
        return;
      }
      for (ssize_t at = 0; at < got;) {
        const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
        Heed(*notice);
        at += static_cast<ssize_t>(sizeof(inotify_event) + notice->len);
      }
    }
  }

  void Heed(const inotify_event& notice) {
    if (notice.mask & IN_Q_OVERFLOW) {
      UndoAll();  // notices were lost
      return;
    }
    std::string_view name(notice.name, notice.len ? ::strnlen(notice.name, notice.len) : 0);
    for (auto& proof : proofs) {
      if (!proof->holds) continue;
      for (const Step& step : proof->steps) {
        if (step.watch == notice.wd && ((notice.mask & kFolderGone) || MayName(name, step.next))) {
          proof->holds = false;
          break;
        }
      }
    }
  }

  void UndoAll() {
    for (auto& proof : proofs) proof->holds = false;
  }

  // Watches every folder on PROOF's path and opens the file, in that order:
  // a change after a folder's watch is set is queued, so the file opened
  // after all of them is the one at the path unless a notice says otherwise.
  bool Trace(Proof& proof) {
    const std::string& path = proof.path;
    if (path.empty() || path.front() != '/') return false;  // the working folder could change unseen
    std::vector<std::string_view> names;
    for (std::size_t at = 0; at < path.size();) {
      std::size_t end = path.find('/', at);
      if (end == std::string::npos) end = path.size();
      std::string_view name = std::string_view(path).substr(at, end - at);
      if (name == "." || name == "..") return false;
      if (!name.empty()) names.push_back(name);
      at = end + 1;
    }
    if (names.empty()) return false;
    std::string folder = "/";
    for (std::string_view name : names) {
      // IN_DONT_FOLLOW with IN_ONLYDIR refuses a folder that is a link.
      int watch = ::inotify_add_watch(notices, folder.c_str(), kFolderEvents);
      if (watch < 0) {
        if (errno == ENOSPC) Debug(path, "the limit on inotify watches is reached");
        return false;
      }
      proof.steps.push_back({watch, std::string(name)});
      struct statfs fs {};
      if (::statfs(folder.c_str(), &fs) != 0 || !Vouched(fs)) {
        Debug(path, "a folder on it is on a file system whose changes may go unreported");
        return false;
      }
      if (folder.size() > 1) folder += '/';
      folder += name;
    }
    proof.file = ::open(folder.c_str(), O_PATH | O_CLOEXEC | O_NOFOLLOW);
    if (proof.file < 0) return false;
    struct statfs fs {};
    if (!OpenFileIdentity(proof.file) || ::fstatfs(proof.file, &fs) != 0 || !Vouched(fs)) return false;
    return true;
  }

  // Sets PROOF up anew; its old watches that no proof needs now go.
  bool Establish(Proof& proof) {
    std::vector<Step> old = std::exchange(proof.steps, {});
    CloseFd(proof.file);
    proof.holds = Trace(proof);
    Release(old);
    return proof.holds;
  }

  void Drop(Proof* proof) {
    std::vector<Step> steps = std::move(proof->steps);
    CloseFd(proof->file);
    if (last == proof) last = nullptr;
    std::erase_if(proofs, [proof](const std::unique_ptr<Proof>& p) { return p.get() == proof; });
    Release(steps);
  }

  void DropAll() {
    while (!proofs.empty()) Drop(proofs.back().get());
  }

  void Release(const std::vector<Step>& steps) {
    std::vector<int> removed;
    for (const Step& step : steps) {
      bool needed = false;
      for (auto& proof : proofs) {
        for (const Step& kept : proof->steps) needed = needed || kept.watch == step.watch;
      }
      bool gone = false;
      for (int watch : removed) gone = gone || watch == step.watch;
      if (needed || gone) continue;
      ::inotify_rm_watch(notices, step.watch);
      removed.push_back(step.watch);
    }
  }

  void NoticeFork() {
    if (poller >= 0 && g_forks.load(std::memory_order_relaxed) != forks) LeaveParent();
  }
};

PathProofs::PathProofs() : state_(std::make_unique<State>()) {}
PathProofs::~PathProofs() = default;

std::optional<FileIdentity> PathProofs::Identity(const std::string& path) {
  State& s = *state_;
  s.NoticeFork();
  if (!s.proofs.empty()) {
    s.Poll();
    if (State::Proof* proof = s.Find(path)) {
      if (proof->holds || s.Establish(*proof)) {
        if (std::optional<FileIdentity> identity = OpenFileIdentity(proof->file)) return identity;
      }
      s.Drop(proof);
    }
  }
  return RegularFileIdentity(path);
}

void PathProofs::SetUp(const std::string& path) {
  State& s = *state_;
  s.NoticeFork();
  if (s.Find(path) || !s.EnsureFeed(path)) return;
  if (s.proofs.size() >= kMaxProofs) s.DropAll();
  s.proofs.push_back(std::make_unique<State::Proof>());
  State::Proof* proof = s.proofs.back().get();
  proof->path = path;
  if (!s.Establish(*proof)) s.Drop(proof);
}

// The kernel waits for a grace period of its own (measured here at 10 to 20
// ms) when an inotify instance whose watches are still set is closed, and
// also when one is closed by hand just after its watches were taken down.
// Taking the watches down and leaving the instance to the process's exit
// costs well under a millisecond, so that is what a program on its way out
// does. A child of fork() only lets go of what it inherited: the watches are
// the parent's too.
void PathProofs::LetGoForExit() {
  State& s = *state_;
  s.NoticeFork();
  s.DropAll();
  s.exiting = true;
}

bool PathProofs::Proven(const std::string& path) const {
  for (const auto& proof : state_->proofs) {
    if (proof->path == path) return proof->holds;
  }
  return false;
}

}  // namespace platform::profile::detail
