#include <gtest/gtest.h>

#include "engine/sound_choice.h"

namespace {

TEST(FolderPickIndex, NeverTheLastOfTwoOrMore) {
  struct Case {
    int count;
    float r;
    int expected;
  } cases[] = {
      {1, 0.0f, 0}, {1, 0.999999f, 0}, {2, 0.0f, 0},      {2, 0.999999f, 0},
      {5, 0.0f, 0}, {5, 0.5f, 2},      {5, 0.999999f, 3}, {0, 0.5f, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(engine::FolderPickIndex(c.count, c.r), c.expected) << c.count << " " << c.r;
}

}  // namespace
