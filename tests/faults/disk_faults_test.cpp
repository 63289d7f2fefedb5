// The settings folder on a file system that is full, or that turns read-only,
// at the moment of a write: the write reports the failure, the old file stays
// whole and readable, no half-written file is left beside it, and once there
// is room again writing works. The file systems are real: a small tmpfs
// mounted for the test (as root; the tests skip when mounting is not allowed).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/profile.h"

namespace {

namespace fs = std::filesystem;
using platform::Result;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string ReadValue(const std::string& path, const char* section, const char* key) {
  char buffer[256];
  int n = platform::profile::GetString(path, section, key, "<missing>", buffer, sizeof buffer);
  return std::string(buffer, static_cast<size_t>(n));
}

// quillet-ini's exit status and what it printed on its error output.
struct ToolResult {
  int status;
  std::string error;
};

ToolResult RunTool(const std::string& args) {
  const std::string err = fs::temp_directory_path() / ("quillet-ini-err-" + std::to_string(::getpid()));
  const std::string command = std::string(QUILLET_INI_BINARY) + " " + args + " 2>" + err;
  int status = std::system(command.c_str());
  ToolResult result{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(err)};
  std::remove(err.c_str());
  return result;
}

class SmallDisk : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/quillet-disk-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    if (::mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=64k,mode=0700") != 0) {
      skip_ = std::string("cannot mount a tmpfs here (") + std::strerror(errno) + ")";
      GTEST_SKIP() << skip_;
    }
    mounted_ = true;
    path_ = dir_ + "/quillet.ini";
    std::ofstream(path_) << before_;
  }
  void TearDown() override {
    if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }

  // Fills the file system to its last byte.
  void Fill() {
    std::FILE* filler = std::fopen((dir_ + "/filler").c_str(), "wb");
    ASSERT_NE(filler, nullptr);
    std::setvbuf(filler, nullptr, _IONBF, 0);
    const std::string block(512, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
    }
    while (std::fputc('f', filler) != EOF) {
    }
    std::fclose(filler);
  }

  void ExpectOldFileWhole() {
    EXPECT_EQ(ReadFile(path_), before_);
    EXPECT_EQ(ReadValue(path_, "ok", "Sound"), "ding.wav");
    for (const auto& entry : fs::directory_iterator(dir_)) {
      EXPECT_EQ(entry.path().filename().string().find(".new-"), std::string::npos) << entry.path();
    }
  }

  std::string dir_, path_, skip_;
  bool mounted_ = false;
  const std::string before_ = "; mine\n[ok]\nSound=ding.wav\n[notepad.exe]\nWave=a.wav\n";
};

TEST_F(SmallDisk, FullDiskReportsAndKeepsTheOldFile) {
  Fill();
  Result<> status = platform::profile::WriteString(path_.c_str(), "ok", "Sound", std::string(4096, 'x').c_str());
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.error(), "cannot write " + path_ + ": No space left on device");
  ExpectOldFileWhole();

  // What a user of the command-line tool sees.
  ToolResult tool = RunTool("set " + path_ + " ok Sound " + std::string(2048, 'y'));
  EXPECT_EQ(tool.status, 2);
  EXPECT_EQ(tool.error, "quillet-ini: cannot write " + path_ + ": No space left on device\n");
  ExpectOldFileWhole();

  // With room again, the next write goes through: nothing was left locked.
  fs::remove(dir_ + "/filler");
  ASSERT_TRUE(platform::profile::WriteString(path_.c_str(), "ok", "Sound", "dong.wav").ok());
  EXPECT_EQ(ReadValue(path_, "ok", "Sound"), "dong.wav");
  EXPECT_EQ(ReadValue(path_, "notepad.exe", "Wave"), "a.wav");
}

TEST_F(SmallDisk, ReadOnlyFileSystemReportsAndKeepsTheOldFile) {
  ASSERT_EQ(::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY, "size=64k"), 0) << std::strerror(errno);
  Result<> status = platform::profile::WriteString(path_.c_str(), "ok", "Sound", "dong.wav");
  EXPECT_FALSE(status.ok());
  EXPECT_EQ(status.error().rfind("cannot write " + path_ + ": ", 0), 0u) << status.error();
  ExpectOldFileWhole();
  ToolResult tool = RunTool("delete " + path_ + " ok");
  EXPECT_EQ(tool.status, 2);
  ExpectOldFileWhole();

  ASSERT_EQ(::mount("tmpfs", dir_.c_str(), "tmpfs", MS_REMOUNT, "size=64k"), 0) << std::strerror(errno);
  ASSERT_TRUE(platform::profile::WriteString(path_.c_str(), "ok", "Sound", "dong.wav").ok());
  EXPECT_EQ(ReadValue(path_, "ok", "Sound"), "dong.wav");
}

}  // namespace
