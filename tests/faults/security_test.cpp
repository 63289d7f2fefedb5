// What outside input can reach, shown on the real pieces:
// - a sound value is only ever opened as a file to play: values written as
//   shell commands, device nodes and pipes are refused at opening (the player
//   then plays the default sound) and run nothing;
// - everything the running copies share lives in the user's own runtime
//   folder, 0700, and every file and socket in it is 0600 and the user's.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "process_harness.h"
#include "sound_file.h"

namespace {

namespace fs = std::filesystem;
using platform::linux_desktop::SoundFile;

class SoundValues : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillet-values-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    saved_cwd_ = fs::current_path();
    fs::current_path(dir_);  // where a relative "touch" would plant its file
  }
  void TearDown() override {
    fs::current_path(saved_cwd_);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  std::string dir_;
  fs::path saved_cwd_;
};

TEST_F(SoundValues, AreOnlyEverOpenedAsFilesToPlay) {
  ASSERT_EQ(::mkfifo((dir_ + "/pipe.wav").c_str(), 0600), 0);
  std::ofstream(dir_ + "/script.wav") << "#!/bin/sh\ntouch pwned-by-script\n";
  ::chmod((dir_ + "/script.wav").c_str(), 0755);
  const std::string values[] = {
      "$(touch pwned1)",
      "`touch pwned2`",
      "x.wav; touch pwned3",
      "| touch pwned4",
      "x.wav && touch pwned5 &",
      dir_ + "/script.wav",  // an executable is read, never run
      dir_ + "/pipe.wav",    // a pipe would block the reader: refused unopened
      "/dev/zero",           // endless: refused, not a regular file
      "/dev/stdin",
      dir_,  // a folder
      "",
  };
  for (const std::string& value : values) {
    SCOPED_TRACE(value);
    // The desktop back-end's road: the value is looked up as a path, and what
    // it names, or the value itself, is opened as a sound file.
    auto resolved = platform::paths::Resolve(value, dir_);
    const std::string path = resolved ? *resolved : platform::paths::ToLinux(value);
    EXPECT_EQ(SoundFile::Open(path), nullptr);
  }
  for (const char* planted : {"pwned1", "pwned2", "pwned3", "pwned4", "pwned5", "pwned-by-script"}) {
    EXPECT_FALSE(fs::exists(dir_ + "/" + planted)) << planted;
    EXPECT_FALSE(fs::exists(saved_cwd_ / planted)) << planted;
  }
}

unsigned ModeOf(const fs::path& p) {
  struct stat st {};
  if (::lstat(p.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

TEST(SharedValues, LiveInAPrivateFolderInPrivateFiles) {
  qltest::TempDir xdg;
  qltest::Driver first(xdg.path());
  const int window = first.CallInt("window");
  ASSERT_NE(window, 0);
  ASSERT_EQ(first.Call("lock"), "held");
  ASSERT_EQ(first.CallInt("init " + std::to_string(window)), 1);
  qltest::Driver second(xdg.path());
  ASSERT_NE(second.CallInt("bottle -1"), 0);

  const fs::path runtime = xdg.runtime();
  EXPECT_EQ(ModeOf(runtime), 0700u);
  int files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(runtime)) {
    struct stat st {};
    ASSERT_EQ(::lstat(entry.path().c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, ::geteuid()) << entry.path();
    EXPECT_FALSE(S_ISLNK(st.st_mode)) << entry.path();
    if (S_ISDIR(st.st_mode)) {
      EXPECT_EQ(ModeOf(entry.path()), 0700u) << entry.path();
    } else {
      EXPECT_EQ(ModeOf(entry.path()), 0600u) << entry.path();
      ++files;
    }
  }
  // The shared values, the handle table, the locks and the postboxes.
  EXPECT_GE(files, 4);
  EXPECT_TRUE(fs::exists(runtime / "qllink.shm"));
}

}  // namespace
