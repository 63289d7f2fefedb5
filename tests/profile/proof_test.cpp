// Once reads of a file trust the kernel's notices of change instead of
// walking its path, every change that makes the path lead to another file,
// or that changes the file, is still seen by the next read; and where no such
// proof can be had (a link on the path, the kernel's limits reached) reads
// walk the path and stay right.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "platform/profile.h"
#include "platform/profile/read_cache.h"
#include "test_support.h"

namespace {

using platform::profile::detail::ProvenByNotices;
using profile_test::ScratchDir;
using profile_test::WriteFile;

std::string Settings(const std::string& value) { return "[s]\nk=" + value + "\n"; }

std::string Value(const std::string& path) {
  char buffer[64];
  platform::profile::GetString(path, "s", "k", "", buffer, sizeof buffer);
  return buffer;
}

// Reads PATH (checking it reads EXPECTED) until its parse is kept and proven
// by notices: the file must first have settled past the racy-timestamp
// window, then be found unchanged a thousand times. False when no proof came
// in ROUNDS rounds of reads 10 ms apart.
bool ReadUntilProven(const std::string& path, const std::string& expected, std::string* failure, int rounds = 300) {
  for (int round = 0; round < rounds; ++round) {
    for (int i = 0; i < 100; ++i) {
      std::string got = Value(path);
      if (got != expected) {
        *failure = "read \"" + got + "\" while settling, not \"" + expected + "\"";
        return false;
      }
      if (ProvenByNotices(path)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

// Writes TEXT over the file's bytes without truncating it and puts back the
// modification time it had, so that only the change time tells.
void RewriteInPlace(const std::string& path, const std::string& text) {
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  ASSERT_EQ(static_cast<std::size_t>(before.st_size), text.size());
  int fd = ::open(path.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, text.data(), text.size(), 0), static_cast<ssize_t>(text.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);
}

void RenameOver(const std::string& path, const std::string& text) {
  WriteFile(path + ".new", text);
  ASSERT_EQ(::rename((path + ".new").c_str(), path.c_str()), 0);
}

// ROOT/home/cfg/quillet.ini, reading "one".
struct Tree {
  ScratchDir scratch;
  std::string home = scratch.File("home");
  std::string folder = home + "/cfg";
  std::string path = folder + "/quillet.ini";
  Tree() {
    std::filesystem::create_directories(folder);
    WriteFile(path, Settings("one"));
  }
};

struct ProofCase {
  const char* name;
  std::function<void(Tree&)> change;
  std::string expected;      // what the next read gives
  bool proven_after = true;  // whether reads come to trust notices again
};
void PrintTo(const ProofCase& c, std::ostream* os) { *os << c.name; }

class ProofTable : public testing::TestWithParam<ProofCase> {};

TEST_P(ProofTable, TheNextReadSeesTheChange) {
  const ProofCase& c = GetParam();
  Tree tree;
  std::string failure;
  if (!ReadUntilProven(tree.path, "one", &failure)) {
    ASSERT_EQ(failure, "");
    GTEST_SKIP() << "the scratch folder's file system gives no proof by notices: " << tree.scratch.path();
  }
  c.change(tree);
  EXPECT_EQ(Value(tree.path), c.expected);

  // The proof set up again follows the path as it is now: a further
  // replacement there is seen as well.
  RenameOver(tree.path, Settings("end"));
  EXPECT_EQ(Value(tree.path), "end");
  EXPECT_EQ(ReadUntilProven(tree.path, "end", &failure, c.proven_after ? 300 : 40), c.proven_after) << failure;
  RenameOver(tree.path, Settings("fin"));
  EXPECT_EQ(Value(tree.path), "fin");
}

INSTANTIATE_TEST_SUITE_P(
    Changes, ProofTable,
    testing::Values(ProofCase{"InPlaceSameSizeOldModificationTime",
                              [](Tree& t) { RewriteInPlace(t.path, Settings("two")); }, "two"},
                    ProofCase{"TwoWritesInOneTick",
                              [](Tree& t) {
                                RewriteInPlace(t.path, Settings("two"));
                                EXPECT_EQ(Value(t.path), "two");
                                RewriteInPlace(t.path, Settings("six"));
                              },
                              "six"},
                    ProofCase{"NewFileRenamedOverIt", [](Tree& t) { RenameOver(t.path, Settings("two")); }, "two"},
                    ProofCase{"Deleted", [](Tree& t) { ASSERT_EQ(::unlink(t.path.c_str()), 0); }, ""},
                    ProofCase{"FolderReplaced",
                              [](Tree& t) {
                                std::filesystem::create_directories(t.home + "/next");
                                WriteFile(t.home + "/next/quillet.ini", Settings("two"));
                                std::filesystem::rename(t.folder, t.home + "/old");
                                std::filesystem::rename(t.home + "/next", t.folder);
                              },
                              "two"},
                    ProofCase{"AncestorReplaced",
                              [](Tree& t) {
                                std::string next = t.scratch.File("next");
                                std::filesystem::create_directories(next + "/cfg");
                                WriteFile(next + "/cfg/quillet.ini", Settings("two"));
                                std::filesystem::rename(t.home, t.scratch.File("old"));
                                std::filesystem::rename(next, t.home);
                              },
                              "two"},
                    ProofCase{"FolderReplacedByALink",
                              [](Tree& t) {
                                std::filesystem::create_directories(t.scratch.File("elsewhere"));
                                WriteFile(t.scratch.File("elsewhere/quillet.ini"), Settings("two"));
                                std::filesystem::rename(t.folder, t.home + "/old");
                                std::filesystem::create_directory_symlink(t.scratch.File("elsewhere"), t.folder);
                              },
                              "two", false},
                    ProofCase{"OtherNamesComingAndGoing",
                              [](Tree& t) {
                                // Other programs' files in the folder and above it do not
                                // undo the proof, and a change after them is still seen.
                                for (const std::string& where : {t.folder, t.home, t.scratch.path()}) {
                                  for (int i = 0; i < 50; ++i) WriteFile(where + "/other" + std::to_string(i), "x");
                                  std::filesystem::create_directory(where + "/sub");
                                  std::filesystem::rename(where + "/other0", where + "/sub/other0");
                                  std::filesystem::remove_all(where + "/sub");
                                  for (int i = 1; i < 50; ++i)
                                    std::filesystem::remove(where + "/other" + std::to_string(i));
                                }
                                EXPECT_EQ(Value(t.path), "one");
                                EXPECT_TRUE(ProvenByNotices(t.path));
                                RewriteInPlace(t.path, Settings("two"));
                              },
                              "two"}),
    [](const testing::TestParamInfo<ProofCase>& info) { return std::string(info.param.name); });

// Runs BODY in a child process, where it may change its namespaces without
// touching this one's; BODY returns what went wrong, "" when nothing did, or
// kSkip (the line after it says why) when the kernel does not allow it here.
const std::string kSkip = "skip: ";
std::string InChild(const std::function<std::string()>& body) {
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return "pipe failed";
  pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipe_fds[0]);
    std::string result = body();
    if (::write(pipe_fds[1], result.data(), result.size()) < 0) ::_exit(2);
    ::_exit(0);
  }
  ::close(pipe_fds[1]);
  std::string result;
  char buffer[512];
  ssize_t n;
  while ((n = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0) result.append(buffer, static_cast<std::size_t>(n));
  ::close(pipe_fds[0]);
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return "the child process failed: " + result;
  }
  return result;
}

bool WriteProc(const std::string& file, const std::string& text) {
  int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

// A user namespace of its own, this process's user being root in it.
std::string EnterUserNamespace(int extra_flags) {
  uid_t uid = ::geteuid();
  gid_t gid = ::getegid();
  if (::unshare(CLONE_NEWUSER | extra_flags) != 0)
    return kSkip + "cannot make a user namespace: " + std::strerror(errno);
  if (!WriteProc("/proc/self/setgroups", "deny") ||
      !WriteProc("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !WriteProc("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    return kSkip + "cannot map the user into a user namespace";
  }
  return "";
}

std::string Expect(const std::string& what, const std::string& got, const std::string& expected) {
  return got == expected ? "" : what + ": read \"" + got + "\", not \"" + expected + "\"\n";
}

void Report(const std::string& result) {
  if (result.rfind(kSkip, 0) == 0) GTEST_SKIP() << result.substr(kSkip.size());
  EXPECT_EQ(result, "");
}

TEST(ProofMount, AMountOverTheFolderIsSeenByTheNextRead) {
  Tree tree;
  Report(InChild([&]() -> std::string {
    // A mount namespace of its own, so that the mount is seen by this child
    // alone and goes with it.
    if (::geteuid() == 0) {
      if (::unshare(CLONE_NEWNS) != 0) return kSkip + "cannot make a mount namespace: " + std::strerror(errno);
    } else if (std::string entered = EnterUserNamespace(CLONE_NEWNS); !entered.empty()) {
      return entered;
    }
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kSkip + "cannot make mounts private";
    std::string failure;
    if (!ReadUntilProven(tree.path, "one", &failure))
      return failure.empty() ? kSkip + "no proof by notices here" : failure;
    std::string staging = tree.scratch.File("staging");
    std::filesystem::create_directory(staging);
    if (::mount("quillet-test", staging.c_str(), "tmpfs", 0, "size=64k") != 0) {
      return kSkip + "cannot mount a tmpfs: " + std::strerror(errno);
    }
    WriteFile(staging + "/quillet.ini", Settings("two"));
    if (::mount(staging.c_str(), tree.folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      return std::string("bind mount failed: ") + std::strerror(errno);
    }
    std::string result = Expect("with the mount over the folder", Value(tree.path), "two");
    if (!ReadUntilProven(tree.path, "two", &failure)) result += "no proof on the mounted folder " + failure + "\n";
    // Detached: the store's kept descriptor holds the mount busy, as any
    // open file does.
    if (::umount2(tree.folder.c_str(), MNT_DETACH) != 0) return result + "umount failed";
    result += Expect("with the mount gone", Value(tree.path), "one");
    ::umount2(staging.c_str(), MNT_DETACH);
    return result;
  }));
}

// With the kernel's limits on inotify set low (in a user namespace of the
// child's own, where they are its to set), no proof can be had and reads walk
// the path; every change is still seen.
TEST(ProofLimits, ReadsStayRightWhenTheKernelRefusesWatches) {
  // No inotify instance at all; one watch, fewer than the path needs.
  for (auto [limit, value] : {std::pair{"max_inotify_instances", "0"}, std::pair{"max_inotify_watches", "1"}}) {
    Tree tree;
    Report(InChild([&]() -> std::string {
      if (std::string entered = EnterUserNamespace(0); !entered.empty()) return entered;
      if (!WriteProc(std::string("/proc/sys/user/") + limit, value)) return kSkip + "cannot lower " + limit;
      // Long enough for the parse to be kept and the proof asked for.
      std::string failure;
      if (ReadUntilProven(tree.path, "one", &failure, 40)) return std::string("a proof despite ") + limit + "\n";
      if (!failure.empty()) return failure;
      RewriteInPlace(tree.path, Settings("two"));
      std::string result = Expect(std::string(limit) + ", rewritten in place", Value(tree.path), "two");
      RenameOver(tree.path, Settings("six"));
      return result + Expect(std::string(limit) + ", replaced", Value(tree.path), "six");
    }));
  }
}

}  // namespace
