// The store under hostile conditions: writers killed mid-write, writers
// racing each other, folders and files that refuse writes, a full disk, and
// files that are not clean text.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "test_support.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QUILLET_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define QUILLET_TEST_SANITIZED 1
#endif
#endif

namespace {

using platform::Result;
using platform::profile::GetString;
using platform::profile::WriteString;
using profile_test::ReadFile;
using profile_test::ScratchDir;

std::string ReadValue(const std::string& path, const char* section, const char* key) {
  std::vector<char> buffer(1 << 20);
  int n = GetString(path, section, key, "<missing>", buffer.data(), static_cast<int>(buffer.size()));
  return std::string(buffer.data(), n);
}

std::vector<std::string> FolderEntries(const std::string& path) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(path.c_str())) {
    while (dirent* entry = ::readdir(dir)) {
      std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Runs BODY in a child process and returns its exit status.
int RunInChild(const std::function<int()>& body) {
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(CrashSafety, KilledWriterLeavesOldOrNewFile) {
  ScratchDir dir;
  std::string path = dir.File("quillet.ini");
  // Large values make each write take long enough to be caught in the middle.
  const std::string a(256 * 1024, 'a');
  const std::string b(300 * 1024, 'b');
  const std::string head = "; keep\n[notepad.exe]\nWave=";
  const std::string tail = "\n[ok]\nSound=ding.wav\n";
  profile_test::WriteFile(path, head + a + tail);

  std::mt19937 random(12345);  // fixed seed: the same kill moments on every run
  std::uniform_int_distribution<int> delay_us(0, 20000);
  for (int round = 0; round < 40; ++round) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (int i = 0;; ++i) (void)WriteString(path, "notepad.exe", "Wave", (i % 2 ? a : b).c_str());
    }
    ::usleep(static_cast<useconds_t>(delay_us(random)));
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    std::string text = ReadFile(path);
    ASSERT_TRUE(text == head + a + tail || text == head + b + tail) << "round " << round << ": " << text.size();
    std::string value = ReadValue(path, "notepad.exe", "wave");
    ASSERT_TRUE(value == a || value == b) << "round " << round;
  }
  // The next write clears away what killed writers left behind.
  ASSERT_TRUE(WriteString(path, "ok", "Sound", "dong.wav").ok());
  EXPECT_EQ(FolderEntries(dir.path()), (std::vector<std::string>{"quillet.ini"}));
}

TEST(Concurrency, TwoWritersLoseNoUpdate) {
  ScratchDir dir;
  std::string path = dir.File("quillet.ini");
  constexpr int kKeys = 150;
  int go[2];
  ASSERT_EQ(::pipe(go), 0);
  std::vector<pid_t> children;
  for (char who : {'a', 'b'}) {
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(go[1]);
      char byte;
      // Both start together once the parent closes the pipe.
      [[maybe_unused]] ssize_t ignored = ::read(go[0], &byte, 1);
      int failures = 0;
      for (int i = 0; i < kKeys; ++i) {
        std::string key = std::string(1, who) + std::to_string(i);
        if (!WriteString(path, "shared", key.c_str(), ("v" + key).c_str()).ok()) ++failures;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
    children.push_back(pid);
  }
  ::close(go[0]);
  ::close(go[1]);
  for (pid_t pid : children) {
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (char who : {'a', 'b'}) {
    for (int i = 0; i < kKeys; ++i) {
      std::string key = std::string(1, who) + std::to_string(i);
      EXPECT_EQ(ReadValue(path, "shared", key.c_str()), "v" + key);
    }
  }
}

// A write that cannot be done reports Io with one line naming the file and
// leaves the file exactly as it was. Permission checks do not bind root, so
// those cases run as the unprivileged "nobody" when the tests run as root.
struct IoCase {
  const char* name;
  mode_t dir_mode;
  mode_t file_mode;
  rlim_t size_limit;  // RLIM_INFINITY: none; else the disk is "full" beyond it
  bool needs_unprivileged;
  const char* reason;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const IoCase& c, std::ostream* os) { *os << c.name; }

class IoFailure : public testing::TestWithParam<IoCase> {};

TEST_P(IoFailure, ReportsIoAndKeepsFileWhole) {
  const IoCase& c = GetParam();
  ScratchDir scratch;
  ASSERT_EQ(::chmod(scratch.path().c_str(), 0755), 0);
  std::string dir = scratch.File("home");
  ASSERT_EQ(::mkdir(dir.c_str(), 0755), 0);
  std::string path = dir + "/quillet.ini";
  const std::string before = "; mine\n[ok]\nSound=ding.wav\n";
  profile_test::WriteFile(path, before);
  ASSERT_EQ(::chmod(path.c_str(), c.file_mode), 0);
  ASSERT_EQ(::chmod(dir.c_str(), c.dir_mode), 0);

  int message_pipe[2];
  ASSERT_EQ(::pipe(message_pipe), 0);
  int exit_code = RunInChild([&] {
    ::close(message_pipe[0]);
    if (c.needs_unprivileged && ::geteuid() == 0) {
      if (::setgid(65534) != 0 || ::setuid(65534) != 0) return 3;
    }
    if (c.size_limit != RLIM_INFINITY) {
      ::signal(SIGXFSZ, SIG_IGN);
      rlimit limit{c.size_limit, c.size_limit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 3;
    }
    Result<> status = WriteString(path, "ok", "Sound", std::string(4096, 'x').c_str());
    [[maybe_unused]] ssize_t ignored = ::write(message_pipe[1], status.error().data(), status.error().size());
    return !status.ok() ? 0 : 1;
  });
  ::close(message_pipe[1]);
  char message[512] = {};
  [[maybe_unused]] ssize_t length = ::read(message_pipe[0], message, sizeof message - 1);
  ::close(message_pipe[0]);
  ::chmod(dir.c_str(), 0755);

  EXPECT_EQ(exit_code, 0) << "expected Io; message: " << message;
  EXPECT_EQ(std::string(message), "cannot write " + path + ": " + c.reason);
  EXPECT_EQ(ReadFile(path), before);
  for (const std::string& name : FolderEntries(dir)) {
    EXPECT_EQ(name.find(".new-"), std::string::npos) << name;
  }
}

INSTANTIATE_TEST_SUITE_P(Store, IoFailure,
                         testing::Values(IoCase{"ReadOnlyFolder", 0555, 0644, RLIM_INFINITY, true, "Permission denied"},
                                         IoCase{"ReadOnlyFile", 0777, 0444, RLIM_INFINITY, true, "Permission denied"},
                                         IoCase{"DiskFull", 0755, 0644, 2048, false, "File too large"}),
                         [](const testing::TestParamInfo<IoCase>& info) { return std::string(info.param.name); });

// Files that are not clean text: the bytes around the edited line survive
// exactly, and reads neither crash nor lose their place.
struct BadInputCase {
  const char* name;
  std::string before;  // bytes ahead of the section that is edited
  std::string eol;     // the line end of the edited section
  std::string after;   // bytes after it, including a last section [z]
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const BadInputCase& c, std::ostream* os) { *os << c.name; }

class BadInput : public testing::TestWithParam<BadInputCase> {};

TEST_P(BadInput, ReadsAndWritesKeepingEveryOtherByte) {
  const BadInputCase& c = GetParam();
  ScratchDir dir;
  std::string path = dir.File("quillet.ini");
  std::string section = "[s]" + c.eol + "k=old" + c.eol;
  profile_test::WriteFile(path, c.before + section + c.after);

  EXPECT_EQ(ReadValue(path, "s", "k"), "old");
  EXPECT_EQ(ReadValue(path, "z", "last"), "1");
  ASSERT_TRUE(WriteString(path, "s", "k", "new").ok());
  EXPECT_EQ(ReadFile(path), c.before + "[s]" + c.eol + "k=new" + c.eol + c.after);
  EXPECT_EQ(ReadValue(path, "s", "k"), "new");
  EXPECT_EQ(ReadValue(path, "z", "last"), "1");
}

constexpr char kNulBytes[] = "[n]\nbin=a\0b\0\0c\n\0\0[not a header]\n";
const std::string kNul(kNulBytes, sizeof kNulBytes - 1);
const std::string kMegabyteLine = "[long]\nv=" + std::string(1 << 20, 'x') + "\n";

INSTANTIATE_TEST_SUITE_P(
    Store, BadInput,
    testing::Values(BadInputCase{"NulBytes", kNul, "\n", kNul + "[z]\nlast=1\n"},
                    BadInputCase{"InvalidUtf8", "[\xff\xfe]\nk=\xc3\x28\xa0\xa1\n", "\n",
                                 "\x80\x81=\xf8\x88\n[z]\nlast=1"},
                    BadInputCase{"MegabyteLine", kMegabyteLine, "\n", kMegabyteLine + "[z]\nlast=1\n"},
                    BadInputCase{"MegabyteLineNoLineEnd", "", "\n", "[z]\nlast=1\n;" + std::string(1 << 20, '[')},
                    BadInputCase{"CrOnly", "; cr\r[a]\rk=1\r", "\r", "\r[z]\rlast=1\r"},
                    BadInputCase{"MixedLineEnds", "\xEF\xBB\xBF[a]\r\nk=1\n", "\r\n", "x\r\r\n\n[z]\rlast=1"}),
    [](const testing::TestParamInfo<BadInputCase>& info) { return std::string(info.param.name); });

TEST(LargeFile, HundredMegabytesReadAndWrite) {
  ScratchDir dir;
  std::string path = dir.File("big.ini");
  std::string line = "key=" + std::string(92, 'v') + "\n";  // 97 bytes
  std::string text = "[big]\n";
  text.reserve(101 * 1024 * 1024);
  while (text.size() < 100 * 1024 * 1024) text += line;
  text += "[z]\nlast=1\n";
  profile_test::WriteFile(path, text);

  EXPECT_EQ(ReadValue(path, "z", "last"), "1");
  ASSERT_TRUE(WriteString(path, "z", "last", "2").ok());
  EXPECT_EQ(ReadValue(path, "z", "last"), "2");
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(static_cast<size_t>(info.st_size), text.size());
}

// An edit needs memory of the order of the file, whatever its lines: a file
// of blank lines is the most lines a file of its size can hold. The tool runs
// with its address space bounded to a few times the file.
TEST(LargeFile, EditOfManyShortLinesNeedsMemoryOfTheFilesOrder) {
#if defined(QUILLET_TEST_SANITIZED)
  GTEST_SKIP() << "the sanitizers reserve far more address space than any bound this test sets";
#else
  ScratchDir dir;
  std::string path = dir.File("blank.ini");
  constexpr size_t kSize = 32u << 20;
  std::string text = "[a]\nk=1\n" + std::string(kSize, '\n') + "[z]\nlast=1\n";
  profile_test::WriteFile(path, text);
  // The tool itself, its libraries and its buffers take well under 64 MiB.
  constexpr rlim_t kBound = (64u << 20) + 4 * kSize;
  int exit_code = RunInChild([&] {
    rlimit limit{kBound, kBound};
    if (::setrlimit(RLIMIT_AS, &limit) != 0) return 3;
    ::execl(QUILLET_INI_BINARY, QUILLET_INI_BINARY, "set", path.c_str(), "z", "last", "2", nullptr);
    return 127;
  });
  EXPECT_EQ(exit_code, 0);
  text.replace(text.size() - 2, 1, "2");
  // Compared whole, but not printed whole: the file is 32 MiB.
  EXPECT_TRUE(ReadFile(path) == text) << "the file is not the old one with the value set";
#endif
}

}  // namespace
