// Opening a sound file for the player, without a sound server: what opening
// reads of the file, and the level float samples come out at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "big_float_wav.h"
#include "sound_file.h"
#include "sound_lab.h"

namespace {

using platform::linux_desktop::SoundFile;

// Bytes this thread has read through read(2) and its kin so far.
long long BytesReadByThisThread() {
  std::ifstream io("/proc/thread-self/io");
  std::string key;
  long long value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

float PeakOfFirst(SoundFile& file, std::size_t frames) {
  std::vector<float> samples(frames * static_cast<std::size_t>(file.channels()));
  std::size_t got = file.Read(samples.data(), frames);
  float peak = 0.0f;
  for (std::size_t i = 0; i < got * static_cast<std::size_t>(file.channels()); ++i) {
    peak = std::max(peak, std::fabs(samples[i]));
  }
  return peak;
}

class SoundFileTest : public ::testing::Test {
 protected:
  void SetUp() override { dir_ = sound_lab::MakeTempDir("quillet-sound-file"); }
  void TearDown() override { sound_lab::RemoveTree(dir_); }
  std::string dir_;
};

// A float file without a PEAK chunk: opening it must not read it through to
// find its peak, whatever its size.
TEST_F(SoundFileTest, OpeningAHugeFloatWavReadsOnlyItsStart) {
  const std::string path = dir_ + "/huge.wav";
  ASSERT_TRUE(sound_lab::WriteBigFloatWav(path, 0xFFFFFF00u)) << "cannot write a sparse file in " << dir_;
  const long long before = BytesReadByThisThread();
  ASSERT_GE(before, 0) << "no /proc/thread-self/io";
  auto file = SoundFile::Open(path);
  const long long read = BytesReadByThisThread() - before;
  ASSERT_NE(file, nullptr);
  EXPECT_LT(read, 1 << 20) << "opening read " << read << " bytes of a 4 GiB file";
  EXPECT_NEAR(PeakOfFirst(*file, 4800), 0.5f, 0.01f) << "float samples come out at their own level";
}

// Float samples beyond full scale are clipped, not scaled down (scaling would
// need the whole file's peak first).
TEST_F(SoundFileTest, FloatSamplesBeyondFullScaleAreClipped) {
  const std::string path = dir_ + "/loud.wav";
  ASSERT_TRUE(sound_lab::WriteBigFloatWav(path, 48000 * 4, 440.0, 1.0, 3.0f));
  auto file = SoundFile::Open(path);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(PeakOfFirst(*file, 48000), 1.0f);
}

}  // namespace
