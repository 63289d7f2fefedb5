// The runtime folder, the shared handle table, the postboxes, the library
// loader and the export list of libqllink.so.
#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "handle_table.h"
#include "library_loader.h"
#include "postbox.h"
#include "process_harness.h"
#include "runtime_dir.h"

namespace {

namespace ld = platform::linux_desktop;
using qltest::TempDir;

// The value of a result, or an empty one that fails the test where it is used.
template <typename T>
T Take(platform::Result<T> result) {
  // The value is moved out, so this works for types that cannot be copied. A failed result gives
  // T{}, which is null for a pointer; callers check that before use.
  return result ? std::move(*result) : T{};
}

// lstat reports a symbolic link's own mode rather than its target's. EXPECT is used because ASSERT
// cannot return from a function with a result; if the call fails, the zeroed struct makes the
// answer 0.
mode_t ModeOf(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

// A pid that no process has: a child that has ended and been reaped.
pid_t DeadPid() {
  // Until waitpid has run, the ended child is a zombie and keeps its pid. Afterwards the number is
  // free, so it names no process only until the kernel hands it out again.
  const pid_t pid = fork();
  if (pid == 0) _exit(0);
  waitpid(pid, nullptr, 0);
  return pid;
}

// Gives each test its own XDG_RUNTIME_DIR. TempDir makes it with mkdtemp, so it starts with mode
// 0700 and belongs to the current user. TearDown leaves the variable unset.
class WithXdg : public ::testing::Test {
 protected:
  void SetUp() override { setenv("XDG_RUNTIME_DIR", xdg_.path().c_str(), 1); }
  void TearDown() override { unsetenv("XDG_RUNTIME_DIR"); }
  TempDir xdg_;
};

// --- Runtime folder -------------------------------------------------------

using RuntimeDirTest = WithXdg;

TEST_F(RuntimeDirTest, CreatesAPrivateFolderUnderXdgRuntimeDir) {
  const mode_t old = umask(0);  // a lax umask must not loosen the folder
  const auto dir = platform::RuntimeDir();
  // Put back before the first ASSERT, which could return early and leave the whole test process
  // with a umask of 0.
  umask(old);
  ASSERT_TRUE(dir) << dir.error();
  EXPECT_EQ(*dir, xdg_.runtime());
  EXPECT_EQ(ModeOf(*dir), 0700u);
  // A second call accepts the folder it made.
  EXPECT_EQ(Take(platform::RuntimeDir()), *dir);
}

// Without a usable XDG_RUNTIME_DIR the folder goes into the user's cache
// folder, where no other user can create it first (a name in the shared /tmp
// could be taken by anyone, and the next start would then run unshared).
class RuntimeFallbackTest : public WithXdg {
 protected:
  // Both variables are saved before anything changes, HOME included, because a test may replace
  // it. No value stands for a variable that was not set, so TearDown can tell that from an empty
  // one.
  void SetUp() override {
    WithXdg::SetUp();
    for (const char* name : {"XDG_CACHE_HOME", "HOME"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("XDG_CACHE_HOME", cache_.path().c_str(), 1);
  }
  void TearDown() override {
    for (const auto& [name, value] : saved_) {
      if (value)
        ::setenv(name.c_str(), value->c_str(), 1);
      else
        ::unsetenv(name.c_str());
    }
    WithXdg::TearDown();
  }
  // The folder expected when XDG_RUNTIME_DIR is passed over. It lies in this test's own cache
  // folder, so it is absent when the test starts.
  std::string Fallback() const { return cache_.path() + "/quillet-runtime"; }

  TempDir cache_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(RuntimeFallbackTest, WithoutXdgRuntimeDirUsesAPrivateFolderInTheCache) {
  unsetenv("XDG_RUNTIME_DIR");
  const auto dir = platform::RuntimeDir();
  EXPECT_TRUE(dir.ok() && *dir == Fallback()) << dir.error();
  // The mode is checked on the folder itself, since falling back must not make it any less private
  // than the one under XDG_RUNTIME_DIR.
  EXPECT_EQ(ModeOf(Fallback()), 0700u);

  // Without XDG_CACHE_HOME, ~/.cache, made private when missing.
  TempDir home;
  // Both variables are changed for this second half alone; TearDown puts the saved values back
  // even if a check fails.
  unsetenv("XDG_CACHE_HOME");
  setenv("HOME", home.path().c_str(), 1);
  const auto in_home = platform::RuntimeDir();
  EXPECT_TRUE(in_home.ok() && *in_home == home.path() + "/.cache/quillet-runtime") << in_home.error();
  // The new home folder is empty, so .cache did not exist and had to be made by the call.
  EXPECT_EQ(ModeOf(home.path() + "/.cache"), 0700u);
}

TEST_F(RuntimeFallbackTest, AnXdgRuntimeDirThatIsNotPrivatelyTheUsersIsNotUsed) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas below cannot capture and get the path as an
    // argument.
    void (*make)(const std::string& path);  // turns the folder XDG_RUNTIME_DIR names into the case
    bool needs_root;
  };
  const Case cases[] = {
      {"missing", [](const std::string& p) { rmdir(p.c_str()); }, false},
      {"others may enter", [](const std::string& p) { chmod(p.c_str(), 0755); }, false},
      {"another user's (root with a user's variable)", [](const std::string& p) { chown(p.c_str(), 65534, 65534); },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only this case is passed over without root. GTEST_SKIP would return from the test and drop
    // any cases after it.
    if (c.needs_root && geteuid() != 0) continue;
    // A new folder for every case, as the one before may have been removed, opened up or given
    // away.
    TempDir xdg;
    setenv("XDG_RUNTIME_DIR", xdg.path().c_str(), 1);
    c.make(xdg.path());
    const auto dir = platform::RuntimeDir();
    // The fallback folder outlives each round, so the later cases also check that an existing one
    // is accepted again.
    EXPECT_TRUE(dir.ok() && *dir == Fallback()) << dir.error();
    EXPECT_FALSE(std::filesystem::exists(xdg.runtime())) << "nothing is created in a refused folder";
  }
}

// The cache is the last resort, so a bad one has to end in an error. Compare the test above, where
// a bad XDG_RUNTIME_DIR just leads on to the cache.
TEST_F(RuntimeFallbackTest, ACacheFolderOthersCouldWriteIsNotUsed) {
  unsetenv("XDG_RUNTIME_DIR");
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    // A part of the message that must appear, so the refusal is for the reason the case sets up
    // and not for some other failure.
    const char* said;
    bool needs_root;
  };
  const Case cases[] = {
      {"others may write", [](const std::string& p) { chmod(p.c_str(), 0777); }, "writable by others", false},
      {"another user's", [](const std::string& p) { chown(p.c_str(), 65534, 65534); }, "another user", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needs_root && geteuid() != 0) continue;
    TempDir cache;
    setenv("XDG_CACHE_HOME", cache.path().c_str(), 1);
    c.make(cache.path());
    const auto dir = platform::RuntimeDir();
    EXPECT_FALSE(dir);
    EXPECT_NE(dir.error().find(c.said), std::string::npos) << dir.error();
    // The refusal must come before anything is made, or a folder would be left where others can
    // tamper with it.
    EXPECT_FALSE(std::filesystem::exists(cache.path() + "/quillet-runtime"));
  }
}

// Here XDG_RUNTIME_DIR itself is good, and what already stands at the runtime folder's own path is
// bad. That is an error, with no fallback to the cache and no attempt to repair the mode.
TEST_F(RuntimeDirTest, RefusesAnUnsafeFolder) {
  struct Case {
    const char* name;
    void (*make)(const std::string& path);
    const char* said;
  };
  // mkdir's mode is cut down by the umask, so chmod follows to set the exact bits. The octal text
  // in the third column must then show up in the error.
  const Case cases[] = {
      {"group and others may enter", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0755); },
       "0755"},
      {"others may write", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0707); }, "0707"},
      {"too strict for use", [](const std::string& p) { mkdir(p.c_str(), 0700), chmod(p.c_str(), 0500); }, "0500"},
      {"a symbolic link to a private folder",
       [](const std::string& p) {
         // The target is private and would pass by itself, so only the link can be the cause of
         // the refusal.
         mkdir((p + ".real").c_str(), 0700);
         symlink((p + ".real").c_str(), p.c_str());
       },
       "not a directory"},
      {"a plain file", [](const std::string& p) { close(open(p.c_str(), O_CREAT | O_WRONLY, 0600)); },
       "not a directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir xdg;
    setenv("XDG_RUNTIME_DIR", xdg.path().c_str(), 1);
    c.make(xdg.runtime());
    const auto dir = platform::RuntimeDir();
    EXPECT_FALSE(dir);
    EXPECT_NE(dir.error().find(c.said), std::string::npos) << dir.error();
  }
}

TEST_F(RuntimeDirTest, RefusesAFolderOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the folder away";
  // The mode is right at 0700, so the owner is the only thing left to object to.
  ASSERT_EQ(mkdir(xdg_.runtime().c_str(), 0700), 0);
  ASSERT_EQ(chown(xdg_.runtime().c_str(), 65534, 65534), 0);
  const auto dir = platform::RuntimeDir();
  EXPECT_FALSE(dir);
  EXPECT_NE(dir.error().find("another user"), std::string::npos) << dir.error();
}

TEST_F(RuntimeDirTest, FilesArePrivateAndLinksRefused) {
  const auto dir = platform::RuntimeDir();
  ASSERT_TRUE(dir);
  const auto fd = platform::OpenRuntimeFile(*dir, "x", platform::IfMissing::kCreate);
  ASSERT_TRUE(fd) << fd.error();
  close(*fd);
  EXPECT_EQ(ModeOf(*dir + "/x"), 0600u);

  // The link leads to a file that was just opened without trouble, so the refusal below is due to
  // the link alone.
  ASSERT_EQ(symlink((*dir + "/x").c_str(), (*dir + "/link").c_str()), 0);
  EXPECT_FALSE(platform::OpenRuntimeFile(*dir, "link", platform::IfMissing::kCreate));
  // A name that climbs out of the folder is refused even with kCreate.
  EXPECT_FALSE(platform::OpenRuntimeFile(*dir, "../x", platform::IfMissing::kCreate));
  EXPECT_FALSE(platform::OpenRuntimeFile(*dir, "absent", platform::IfMissing::kFail));
  // kFail must not leave an empty file behind when it reports the missing one.
  EXPECT_FALSE(std::filesystem::exists(*dir + "/absent"));
}

// --- Handle table ---------------------------------------------------------

using HandleTableTest = WithXdg;

TEST_F(HandleTableTest, HandlesAreDistinctOwnedAndReleased) {
  auto opened = ld::HandleTable::OpenShared(*platform::RuntimeDir());
  ASSERT_TRUE(opened) << opened.error();
  auto table = std::move(*opened);
  EXPECT_EQ(ModeOf(xdg_.runtime() + "/handles"), 0600u);
  std::set<win::HWND> seen;
  // All handles are kept, so each new one must differ from every earlier one; insert returns false
  // in second on a repeat.
  for (int i = 0; i < 1000; ++i) {
    const win::HWND h = table->Allocate();
    ASSERT_NE(h, 0);
    EXPECT_TRUE(seen.insert(h).second);
    EXPECT_EQ(table->Owner(h), getpid());
  }
  // The set is sorted, so this is the lowest handle, which need not be the one allocated first.
  const win::HWND first = *seen.begin();
  table->Release(first);
  EXPECT_EQ(table->Owner(first), 0);
  // A released handle is not handed out again at once.
  EXPECT_NE(table->Allocate(), first);
  // Zero stands for no handle, so it has no owner, and Allocate uses it to report failure.
  EXPECT_EQ(table->Owner(0), 0);
}

TEST_F(HandleTableTest, OtherProcessesSeeTheSameTableAndDeadOwnersAreReclaimed) {
  // Worked out before the fork, so that parent and child open the table in the same folder.
  const std::string dir = *platform::RuntimeDir();
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  const pid_t child = fork();
  if (child == 0) {
    auto table = Take(ld::HandleTable::OpenShared(dir));
    win::HWND hs[3] = {table->Allocate(), table->Allocate(), table->Allocate()};
    (void)!write(report[1], hs, sizeof hs);
    // The child has to stay alive here, because its handles count as owned only while its process
    // exists.
    pause();  // killed by the test
    _exit(0);
  }
  // With the parent's copy of the write end closed, the read below gets end of file if the child
  // dies early, instead of waiting forever.
  close(report[1]);
  win::HWND theirs[3];
  // This read also orders the two processes: it returns only once the child has allocated its
  // three handles.
  ASSERT_EQ(read(report[0], theirs, sizeof theirs), static_cast<ssize_t>(sizeof theirs));
  close(report[0]);

  auto table = Take(ld::HandleTable::OpenShared(dir));
  for (win::HWND h : theirs) EXPECT_EQ(table->Owner(h), child);
  // Not the owner: releasing another process's handle does nothing.
  table->Release(theirs[0]);
  // Release checks the caller, so the entry still names the child after the parent tried to free
  // it.
  EXPECT_EQ(table->Owner(theirs[0]), child);

  kill(child, SIGKILL);
  // The child must be reaped before the owners are checked, since a zombie still holds its pid and
  // could look alive.
  waitpid(child, nullptr, 0);
  for (win::HWND h : theirs) EXPECT_EQ(table->Owner(h), 0);
  // Every handle is taken once before one comes round again; the dead
  // process's entries must be among them.
  std::set<win::HWND> reclaimed;
  // One entry is never handed out, so a table of N entries gives N - 1 handles. The loop takes
  // exactly that many, and the Allocate after it must return 0.
  for (std::size_t i = 0; i < ld::HandleTable::kEntries - 1; ++i) {
    const win::HWND h = table->Allocate();
    ASSERT_NE(h, 0) << "table full after " << i;
    for (win::HWND t : theirs) {
      if (h == t) reclaimed.insert(h);
    }
  }
  // A set holds each handle once, so 3 means that all of the dead child's entries came back, not
  // one of them three times.
  EXPECT_EQ(reclaimed.size(), 3u);
  EXPECT_EQ(table->Allocate(), 0);  // every entry is now this process's
}

TEST_F(HandleTableTest, WithoutARuntimeFolderHandlesStayLocal) {
  ASSERT_EQ(mkdir(xdg_.runtime().c_str(), 0777), 0);
  // mkdir alone would be cut down by the umask, often to 0755. chmod makes sure of 0777, a mode
  // that RuntimeDir refuses.
  ASSERT_EQ(chmod(xdg_.runtime().c_str(), 0777), 0);
  // The process-wide table is made once per process: look at it in a child.
  const pid_t child = fork();
  if (child == 0) {
    // Without the shared table, handles can still be allocated for use inside the process, but a
    // post fails and the reason can be read from HandlesProblem.
    const bool ok = !ld::Handles().shared() && !ld::HandlesProblem().empty() && ld::AllocateHandle() != 0 &&
                    !ld::PostToWindow(1, win::WM_MOUSEMOVE, 0, 0);
    const auto made = ld::Postbox::Create();
    const bool no_postbox = !made && !made.error().empty();
    // A failed EXPECT in the child would not reach the parent, so the outcome travels in the exit
    // status. _exit also skips the fixture's teardown, which would delete the folder the parent
    // still uses.
    _exit(ok && no_postbox ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_FALSE(std::filesystem::exists(xdg_.runtime() + "/handles"));
}

// --- Postbox --------------------------------------------------------------

using PostboxTest = WithXdg;

struct Received {
  win::HWND hwnd;
  win::UINT msg;
  win::WPARAM wparam;
  win::LPARAM lparam;
  // Lets whole vectors be compared, which checks the number and order of the messages along with
  // their fields.
  bool operator==(const Received&) const = default;
};

// Drain hands over each waiting message through the callback; collecting them gives the tests
// something to compare.
std::vector<Received> DrainAll(ld::Postbox& box) {
  std::vector<Received> out;
  box.Drain([&](win::HWND h, win::UINT m, win::WPARAM w, win::LPARAM l) { out.push_back({h, m, w, l}); });
  return out;
}

TEST_F(PostboxTest, CarriesEachFieldWhole) {
  const std::string dir = *platform::RuntimeDir();
  auto made = ld::Postbox::CreateIn(dir);
  ASSERT_TRUE(made) << made.error();
  auto box = std::move(*made);
  // Only the bits for group and others have to be clear; the owner's bits are left open.
  EXPECT_EQ(ModeOf(box->path()) & 0077, 0u);
  // The second row holds the largest 16-bit values and the lowest lparam, so a cut or a wrong sign
  // would show. The third has a different value in every field, so swapped fields would show too.
  const std::vector<Received> sent = {
      {1, win::WM_MOUSEMOVE, 0, 0},
      {0xFFFF, 0xFFFF, 0xFFFF, INT32_MIN},
      {0x1234, win::WM_COMMAND, 7, INT32_MAX},
  };
  for (const Received& r : sent) {
    EXPECT_TRUE(ld::PostToProcess(dir, getpid(), r.hwnd, r.msg, r.wparam, r.lparam));
  }
  EXPECT_EQ(DrainAll(*box), sent);
  // A message is delivered once: the first drain has emptied the box.
  EXPECT_TRUE(DrainAll(*box).empty());
}

TEST_F(PostboxTest, PostToWindowFindsTheOwnerThroughTheHandleTable) {
  // The process-wide table and postbox are made once per process: use a child.
  const pid_t child = fork();
  if (child == 0) {
    // The postbox has to exist before the post, as PostToWindow has nowhere to deliver without it.
    auto box = Take(ld::Postbox::Create());
    const win::HWND mine = ld::AllocateHandle();
    const bool posted = box && ld::PostToWindow(mine, win::WM_MOUSEMOVE, 0, 0);
    ld::ReleaseHandle(mine);
    // Once released, the handle has no owner in the table, so there is no process to send to.
    const bool refused_released = !ld::PostToWindow(mine, win::WM_MOUSEMOVE, 0, 0);
    const bool refused_none = !ld::PostToWindow(0, win::WM_MOUSEMOVE, 0, 0);
    const auto got = box ? DrainAll(*box) : std::vector<Received>{};
    // Exactly one message may arrive, which also proves that the two refused posts left nothing in
    // the queue.
    const bool one = got == std::vector<Received>{{mine, win::WM_MOUSEMOVE, 0, 0}};
    _exit(posted && refused_released && refused_none && one ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST_F(PostboxTest, DropsWhatIsNotAMessage) {
  const std::string dir = *platform::RuntimeDir();
  auto box = Take(ld::Postbox::CreateIn(dir));
  ASSERT_TRUE(box);
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::strcpy(addr.sun_path, box->path().c_str());
  ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  // A real message is 16 bytes, as the struct in the next test shows. These have 0, 5, 16, 17 and
  // 4096 bytes; the one of 16 has the right length but a tag of zero.
  const std::string junk[] = {"", "short", std::string(16, '\0'), std::string(17, 'x'), std::string(4096, 'x')};
  // Datagrams keep their bounds, so each string arrives as one message, the empty one included.
  // The sends themselves succeed; it is for Drain to throw the junk out.
  for (const std::string& j : junk) ASSERT_EQ(send(fd, j.data(), j.size(), 0), static_cast<ssize_t>(j.size()));
  close(fd);
  // Sent after the junk, so it arrives only if Drain goes on past bad datagrams instead of
  // stopping at the first, or at the empty one.
  ASSERT_TRUE(ld::PostToProcess(dir, getpid(), 9, 9, 9, 9));
  EXPECT_EQ(DrainAll(*box), (std::vector<Received>{{9, 9, 9, 9}}));
}

TEST_F(PostboxTest, DropsMessagesOfAnotherUser) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to send as another user";
  const std::string dir = *platform::RuntimeDir();
  auto box = Take(ld::Postbox::CreateIn(dir));
  ASSERT_TRUE(box);
  const pid_t child = fork();
  if (child == 0) {
    // Connect while still allowed into the folder, then become another user:
    // the kernel stamps each datagram with the sender's user at sending time.
    const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, box->path().c_str());
    // Each exit code marks its own step: 2 for connect, 3 for the change of user, 4 for the send.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) _exit(2);
    // The group has to change first, because after setuid the process is no longer root and may
    // not change it.
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    // The same bytes an ordinary post would carry.
    const int own = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    (void)own;
    // 4 bytes of tag, four fields of 2 and 4 of lparam make 16, with no padding between them.
    // Everything but the sender is in order, so only the sender's user can cause the drop.
    struct {
      std::uint32_t tag;
      std::uint16_t hwnd, msg, wparam, reserved;
      std::int32_t lparam;
    } d{0x51504D31, 5, win::WM_MOUSEMOVE, 0, 0, 0};
    _exit(send(fd, &d, sizeof d, 0) == static_cast<ssize_t>(sizeof d) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The child must have sent its datagram, or an empty queue would pass for a dropped message.
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  ASSERT_TRUE(ld::PostToProcess(dir, getpid(), 6, win::WM_MOUSEMOVE, 0, 0));
  // The handles tell the two posts apart: 5 came from the other user and must be gone, 6 from this
  // process must be there.
  EXPECT_EQ(DrainAll(*box), (std::vector<Received>{{6, win::WM_MOUSEMOVE, 0, 0}}));
}

TEST_F(PostboxTest, AFullQueueRefusesWithoutWaiting) {
  const std::string dir = *platform::RuntimeDir();
  auto box = Take(ld::Postbox::CreateIn(dir));
  ASSERT_TRUE(box);
  // The loop ends at the first refusal. The limit of 100000 keeps it finite should the queue never
  // fill, and the check below that sent is less then fails.
  int sent = 0;
  while (sent < 100000 && ld::PostToProcess(dir, getpid(), 1, 2, 3, 4)) ++sent;
  EXPECT_GT(sent, 0);
  EXPECT_LT(sent, 100000);
  // Every post that was reported as sent must be in the queue, so a true result is never given for
  // a lost message.
  EXPECT_EQ(DrainAll(*box).size(), static_cast<std::size_t>(sent));
  // Draining makes room again, so a refusal is not final.
  EXPECT_TRUE(ld::PostToProcess(dir, getpid(), 1, 2, 3, 4));
}

// No postbox is made in this folder, so even a post to the living test process fails. The other
// two targets are a pid that has ended and 0, which is no process to post to.
TEST_F(PostboxTest, NoPostboxNoPost) {
  const std::string dir = *platform::RuntimeDir();
  EXPECT_FALSE(ld::PostToProcess(dir, getpid(), 1, 2, 3, 4));
  EXPECT_FALSE(ld::PostToProcess(dir, DeadPid(), 1, 2, 3, 4));
  EXPECT_FALSE(ld::PostToProcess(dir, 0, 1, 2, 3, 4));
}

TEST_F(PostboxTest, StaleSocketsAreRemovedAndOwnIsRemovedAtEnd) {
  const std::string dir = *platform::RuntimeDir();
  // The clean-up goes by the number in the file name, so plain files can play the part of
  // left-over sockets here.
  const std::string stale = dir + "/post-" + std::to_string(DeadPid());
  const std::string living = dir + "/post-1";  // init never goes away
  // What follows the dash is not a pid, so this file has no known owner and must be left alone.
  const std::string other = dir + "/post-x";
  for (const std::string& p : {stale, living, other}) {
    close(open(p.c_str(), O_CREAT | O_WRONLY, 0600));
  }
  std::string path;
  {
    // The inner block ends the postbox's life before the last check, which looks for the file that
    // its destructor removes.
    auto box = Take(ld::Postbox::CreateIn(dir));
    ASSERT_TRUE(box);
    path = box->path();
    EXPECT_EQ(path, dir + "/post-" + std::to_string(getpid()));
    EXPECT_FALSE(std::filesystem::exists(stale));
    EXPECT_TRUE(std::filesystem::exists(living));
    EXPECT_TRUE(std::filesystem::exists(other));
  }
  EXPECT_FALSE(std::filesystem::exists(path));
}

// --- Library loader -------------------------------------------------------

std::string RealPath(const std::string& p) { return std::filesystem::canonical(p).string(); }

TEST(LibraryLoader, WindowsNamesMapToSharedObjects) {
  // The .dll ending is matched in any case, and the rest is put in lower case between "lib" and
  // ".so". A name without that ending passes unchanged, and so does ".dll", which has nothing in
  // front of it.
  const std::pair<const char*, const char*> cases[] = {
      {"qllink.dll", "libqllink.so"},
      {"QLLINK.DLL", "libqllink.so"},
      {"QlLink.Dll", "libqllink.so"},
      {"libm.so.6", "libm.so.6"},
      {".dll", ".dll"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(ld::SharedObjectName(in), out) << in;
}

TEST(LibraryLoader, FindsQllinkBesideTheProgramInAnyCase) {
  for (const char* name : {"qllink.dll", "QLLINK.DLL", "QlLink.dll"}) {
    SCOPED_TRACE(name);
    const auto loaded = ld::LoadLibrary16(name);
    ASSERT_TRUE(loaded && *loaded) << loaded.error();
    void* lib = *loaded;
    // The library exports its names in upper case only, so "initql" and "MessageBottle" are found
    // only if the lookup ignores case.
    for (const char* entry : {"initql", "INITQL", "messagebottle", "MessageBottle", "wep"}) {
      void* sym = ld::GetProcAddress16(lib, entry);
      ASSERT_TRUE(sym) << entry;
      Dl_info info{};
      // dladdr returns 0 on failure, the reverse of most calls here. It tells which file the
      // symbol's address lies in.
      ASSERT_NE(dladdr(sym, &info), 0);
      // Both paths are made canonical, as the loader may have come by a link or a relative path.
      // Equal paths show that this is the library just built and not a namesake from a system
      // folder.
      EXPECT_EQ(RealPath(info.dli_fname), RealPath(QLLINK_LIBRARY));
    }
    EXPECT_FALSE(ld::GetProcAddress16(lib, "nosuchentry"));
    // Balances the load, so that one spelling does not find the library still open from the
    // spelling before.
    dlclose(lib);
  }
}

TEST(LibraryLoader, RefusesPathsAndReportsMissingLibraries) {
  // Only bare names are accepted. An empty name or one with a slash is refused, relative or
  // absolute, and still has to come with a message.
  for (const char* name : {"", "../qllink.dll", "/tmp/qllink.dll", "sub/qllink.dll"}) {
    const auto loaded = ld::LoadLibrary16(name);
    EXPECT_FALSE(loaded) << name;
    EXPECT_FALSE(loaded.error().empty()) << name;
  }
  const auto loaded = ld::LoadLibrary16("nosuchlibrary.dll");
  EXPECT_FALSE(loaded);
  // The message has to give the name as the caller wrote it, not only the .so name it was mapped
  // to.
  EXPECT_NE(loaded.error().find("nosuchlibrary.dll"), std::string::npos) << loaded.error();
}

TEST(LibraryLoader, ProgramFolderIsThisTestsFolder) {
  // The kernel's link /proc/self/exe gives the running binary, whatever the current directory or
  // the way it was started.
  EXPECT_EQ(ld::ProgramFolder(), std::filesystem::canonical("/proc/self/exe").parent_path().string());
}

// --- Exports --------------------------------------------------------------

TEST(QllinkExports, ExactlyTheThreeEntryPoints) {
  // nm lists the dynamic symbols that the library itself defines. If it cannot run, Capture
  // returns an empty string and the comparison below fails, so a missing tool cannot pass for a
  // clean list.
  std::istringstream out(qltest::Capture("nm -D --defined-only '" QLLINK_LIBRARY "'"));
  std::set<std::string> names;
  for (std::string line; std::getline(out, line);) {
    std::istringstream fields(line);
    std::string address, kind, name;
    // A line counts only if it has an address, a kind and a name; anything shorter is passed over.
    if (fields >> address >> kind >> name) names.insert(name);
  }
  EXPECT_EQ(names, (std::set<std::string>{"INITQL", "MESSAGEBOTTLE", "WEP"}));

  // RTLD_NOW resolves every function at load time, so a missing dependency fails here and not at
  // some later call.
  void* lib = dlopen(QLLINK_LIBRARY, RTLD_NOW | RTLD_LOCAL);
  ASSERT_TRUE(lib) << dlerror();
  using Entry = std::int16_t (*)(std::int16_t);
  auto wep = reinterpret_cast<Entry>(dlsym(lib, "WEP"));
  ASSERT_TRUE(wep);
  // WEP has to answer 1 whatever code it is given, negative ones included.
  for (std::int16_t code : {0, 1, -1}) EXPECT_EQ(wep(code), 1);
  dlclose(lib);
}

}  // namespace
