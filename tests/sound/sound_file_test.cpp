// Opening a sound file for the player, without a sound server: what opening
// reads of the file, and the level float samples come out at.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "big_float_wav.h"
#include "sound_cache.h"
#include "sound_file.h"
#include "sound_lab.h"

namespace {

using platform::linux_desktop::SoundCache;
using platform::linux_desktop::SoundFile;
using platform::linux_desktop::SoundSource;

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

// What a source from the cache plays, decoded to its end, as tone runs.
std::vector<sound_lab::ToneRun> Played(SoundSource& source) {
  std::vector<float> all, block(4800 * static_cast<std::size_t>(source.channels()));
  while (std::size_t got = source.Read(block.data(), 4800)) {
    all.insert(all.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(got) * source.channels());
    if (got < 4800) break;
  }
  return sound_lab::FindToneRuns(all);
}

// The cache keeps a short sound decoded, and never plays a kept decoding of
// a file that has changed since: rewritten in place with the same length,
// replaced by another file, or grown past what may be kept.
TEST_F(SoundFileTest, CacheServesAFileOnlyWhileItIsUnchanged) {
  const std::string path = dir_ + "/tone.wav";
  const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  ASSERT_EQ(sound_lab::WriteTone(path, {{{440.0, 0.3}}, 48000, 1, format}), "");
  SoundCache cache(1 << 20, 256 * 1024);
  struct Step {
    const char* what;
    std::function<void()> change;  // done to the file before it is played
    double heard;                  // Hz
    bool kept;                     // the decoding is in the cache afterwards
  };
  const std::string other = dir_ + "/other.wav";
  const Step steps[] = {
      {"first play", [] {}, 440.0, true},
      {"played again", [] {}, 440.0, true},
      {"rewritten in place, same length",
       [&] {
         // Written through the same inode: only the change times tell.
         const std::string fresh = dir_ + "/fresh.wav";
         ASSERT_EQ(sound_lab::WriteTone(fresh, {{{880.0, 0.3}}, 48000, 1, format}), "");
         std::ifstream in(fresh, std::ios::binary);
         std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
         std::ofstream(path, std::ios::binary | std::ios::in | std::ios::out).write(bytes.data(), bytes.size());
       },
       880.0, true},
      {"replaced by another file",
       [&] {
         ASSERT_EQ(sound_lab::WriteTone(other, {{{660.0, 0.3}}, 48000, 1, format}), "");
         ASSERT_EQ(std::rename(other.c_str(), path.c_str()), 0);
       },
       660.0, true},
      {"grown past what is kept (3 s is 576 KB decoded)",
       [&] {
         ASSERT_EQ(sound_lab::WriteTone(path, {{{550.0, 3.0}}, 48000, 1, format}), "");
       },
       550.0, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    auto source = cache.Open(path);
    ASSERT_NE(source, nullptr);
    auto runs = Played(*source);
    ASSERT_EQ(runs.size(), 1u) << sound_lab::Describe(runs);
    EXPECT_NEAR(runs[0].frequency, step.heard, 8.0);
    EXPECT_EQ(cache.bytes() > 0, step.kept);
  }
}

// Within its budget the cache lets the least recently played sound go, and a
// sound it could not keep still plays whole.
TEST_F(SoundFileTest, CacheStaysWithinItsBudget) {
  const int format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
  // 0.5 s mono is 96,000 bytes decoded: two fit in 200,000, three do not.
  SoundCache cache(200000, 100000);
  const double tones[] = {440.0, 550.0, 660.0, 440.0};
  for (int i = 0; i < 4; ++i) {
    const std::string path = dir_ + "/t" + std::to_string(i % 3) + ".wav";
    if (i < 3) {
      ASSERT_EQ(sound_lab::WriteTone(path, {{{tones[i], 0.5}}, 48000, 1, format}), "");
    }
    auto source = cache.Open(path);
    ASSERT_NE(source, nullptr);
    auto runs = Played(*source);
    ASSERT_EQ(runs.size(), 1u) << i << ": " << sound_lab::Describe(runs);
    EXPECT_NEAR(runs[0].frequency, tones[i], 8.0) << i;
    EXPECT_LE(cache.bytes(), 200000u) << i;
  }
}

}  // namespace
