// The Linux figures of the About box: free memory from /proc/meminfo and the
// memory control group, free resources from the open-file limit.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/system_info/system_info.h"
#include "temp_dir.h"

namespace {

using platform::linux_desktop::LinuxSystemInfo;

TEST(LinuxSystemInfo, ParsesMemAvailable) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> bytes;
  } cases[] = {
      {"MemTotal:       16303580 kB\nMemFree:         1024 kB\nMemAvailable:    8388608 kB\n", 8388608ull * 1024},
      {"MemAvailable: 0 kB\n", 0},
      {"MemAvailable:    6291456 kB", 6291456ull * 1024},    // 6 GB: past 32 bits
      {"MemTotal: 100 kB\nMemFree: 50 kB\n", std::nullopt},  // kernels before 3.14
      {"MemAvailable: lots\n", std::nullopt},
      {"MemAvailable: 99999999999999999999999 kB\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(LinuxSystemInfo::ParseMemAvailable(c.text), c.bytes) << c.text;
}

TEST(LinuxSystemInfo, CgroupHeadroom) {
  testing_support::TempDir dir;
  struct Case {
    const char* max;
    const char* current;
    std::optional<std::uint64_t> headroom;
  } cases[] = {
      {"max\n", "4096\n", std::nullopt},  // no limit
      {"1000\n", "400\n", 600},
      {"1000\n", "1200\n", 0},
      {nullptr, "400\n", std::nullopt},  // memory controller not enabled here
  };
  for (const Case& c : cases) {
    const std::string group = dir.Join("group");
    std::filesystem::remove_all(group);
    std::filesystem::create_directories(group);
    if (c.max) dir.Write("group/memory.max", c.max);
    dir.Write("group/memory.current", c.current);
    EXPECT_EQ(LinuxSystemInfo::CgroupHeadroom(group), c.headroom) << (c.max ? c.max : "(none)");
  }
  EXPECT_EQ(LinuxSystemInfo::CgroupHeadroom(""), std::nullopt);
}

TEST(LinuxSystemInfo, FreeMemoryIsAtMostTheMachinesMemory) {
  LinuxSystemInfo info;
  std::ifstream in("/proc/meminfo");
  std::string key;
  std::uint64_t total_kb = 0;
  while (in >> key) {
    if (key == "MemTotal:") {
      in >> total_kb;
      break;
    }
  }
  ASSERT_GT(total_kb, 0u);
  const std::uint64_t free = info.FreeMemoryBytes();
  EXPECT_GT(free, 0u);
  EXPECT_LE(free, total_kb * 1024);
}

TEST(LinuxSystemInfo, FreePercent) {
  struct Case {
    std::uint64_t used, limit;
    int percent;
  } cases[] = {{0, 100, 100}, {50, 100, 50}, {1, 1024, 99}, {10, 1048576, 99},
               {100, 100, 0}, {150, 100, 0}, {5, 0, 0},     {33, 100, 67}};
  for (const Case& c : cases)
    EXPECT_EQ(LinuxSystemInfo::FreePercent(c.used, c.limit), c.percent) << c.used << "/" << c.limit;
}

// The real figure follows the descriptors this process holds against its own
// limit, which the test lowers for the purpose.
TEST(LinuxSystemInfo, FreeResourcesFollowOpenDescriptors) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit lowered = saved;
  lowered.rlim_cur = 200;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  LinuxSystemInfo info;
  const std::uint64_t already = LinuxSystemInfo::OpenDescriptors();
  ASSERT_LT(already, 100u);
  std::vector<int> opened;
  while (LinuxSystemInfo::OpenDescriptors() < 100) {
    const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    opened.push_back(fd);
  }
  EXPECT_EQ(opened.size(), 100 - already);
  EXPECT_EQ(info.FreeResourcesPercent(), 50);
  for (int fd : opened) ::close(fd);
  EXPECT_EQ(info.FreeResourcesPercent(), LinuxSystemInfo::FreePercent(already, 200));
  EXPECT_GT(info.FreeResourcesPercent(), 50);

  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  const int percent = info.FreeResourcesPercent();
  EXPECT_GE(percent, 0);
  EXPECT_LE(percent, 100);
}

TEST(LinuxSystemInfo, CaptionColours) {
  LinuxSystemInfo info;
  EXPECT_EQ(info.SysColor(win::COLOR_ACTIVECAPTION), win::RGB(0, 0, 128));
  EXPECT_EQ(info.SysColor(win::COLOR_CAPTIONTEXT), win::RGB(255, 255, 255));
  info.SetCaptionColors(win::RGB(48, 140, 198), win::RGB(1, 2, 3));
  EXPECT_EQ(info.SysColor(win::COLOR_ACTIVECAPTION), win::RGB(48, 140, 198));
  EXPECT_EQ(info.SysColor(win::COLOR_CAPTIONTEXT), win::RGB(1, 2, 3));
}

}  // namespace
