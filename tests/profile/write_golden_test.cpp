// Writes on hand-edited files, compared byte for byte with golden files in
// data/: NAME.in.ini is the file before, NAME.out.ini the file after the
// writes of the case. A write changes only the lines it must.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/profile.h"
#include "test_support.h"

namespace {

using platform::Result;
using platform::profile::WriteString;
using profile_test::ReadFile;
using profile_test::ScratchDir;

struct Write {
  const char* section;
  const char* key;    // null: remove the section
  const char* value;  // null: remove the key
};

struct GoldenCase {
  const char* name;  // data/NAME.in.ini (absent: no file before), data/NAME.out.ini
  std::vector<Write> writes;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const GoldenCase& c, std::ostream* os) { *os << c.name; }

// PROFILE_TEST_DATA is a string macro that the build has to define as the folder holding the
// golden files.
std::string DataFile(const std::string& name) { return std::string(PROFILE_TEST_DATA) + "/" + name; }

class GoldenWrite : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenWrite, MatchesExpectedBytes) {
  const GoldenCase& c = GetParam();
  ScratchDir dir;
  std::string path = dir.File("quillet.ini");
  std::string input = DataFile(std::string(c.name) + ".in.ini");
  // With no input file the path stays absent, and the first write has to create it; the new_file
  // case works this way.
  if (profile_test::Exists(input)) profile_test::WriteFile(path, ReadFile(input));
  // The writes run in order on one file, so each sees what the one before it left. A failed write
  // ends the test at once, before a comparison that would only show its after-effects.
  for (const Write& w : c.writes) {
    Result<> status = WriteString(path, w.section, w.key, w.value);
    ASSERT_TRUE(status.ok()) << status.error();
  }
  EXPECT_EQ(ReadFile(path), ReadFile(DataFile(std::string(c.name) + ".out.ini")));
}

// The case name serves both as file name and as test name, so it may hold only letters, digits and
// underscores. Several cases spell sections or keys in another case than the file does, which must
// still find the existing entry.
INSTANTIATE_TEST_SUITE_P(
    HandEdited, GoldenWrite,
    testing::Values(
        GoldenCase{"replace_keeps_comments", {{"NOTEPAD.EXE", "wave", "c:\\new.wav"}}},
        // A new key goes right after the section's last entry: the comment,
        // the stray line and the blank line that follow stay where they are.
        GoldenCase{"new_key_after_last_entry", {{"notepad.exe", "EndWave", "b.wav"}}},
        GoldenCase{"new_key_in_empty_section", {{"ok", "Sound", "y.wav"}}},
        GoldenCase{"crlf", {{"ok", "Sound", "dong.wav"}, {"ok", "Volume", "3"}, {"notepad.exe", "Wave", "a.wav"}}},
        GoldenCase{"no_final_newline_new_section", {{"notepad.exe", "Wave", "a.wav"}}},
        GoldenCase{"no_final_newline_new_key", {{"ok", "Volume", "3"}}},
        GoldenCase{"no_final_newline_replace", {{"ok", "Sound", "dong.wav"}}},
        GoldenCase{"byte_order_mark", {{"ok", "Sound", "dong.wav"}}},
        GoldenCase{"indentation", {{"ok", "sound", "dong.wav"}, {"OK", "VOLUME", "3"}}},
        // Every section of the name goes, up to the next header each.
        GoldenCase{"delete_section", {{"notepad.exe", nullptr, nullptr}}},
        GoldenCase{"delete_key", {{"notepad.exe", "WAVE", nullptr}, {"missing", "Wave", nullptr}}},
        GoldenCase{"cr_only", {{"ok", "Volume", "3"}, {"new", "k", "v"}}},
        // CR first, LF later: the new key must not swallow the blank line after it.
        GoldenCase{"mixed_line_ends", {{"ok", "Volume", "3"}}},
        GoldenCase{"new_file", {{"notepad.exe", "Wave", "c:\\windows\\tada.wav"}, {"notepad.exe", "EndWave", ""}}},
        GoldenCase{"quoted_values", {{"s", "k", " padded "}, {"s", "q", "\"x\""}, {"s", "r", "'half"}}}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

TEST(WriteRoundTrip, ValuesReadBackUnchanged) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  // Each value overwrites the same key, so every round after the first is a replacement. The list
  // holds what a plain reader could lose or misread: outer spaces, quotes, an equals sign, a
  // bracket, a semicolon and nothing at all.
  for (std::string value : {"plain", " lead", "trail ", "\"quoted\"", "'single'", "\"", "a=b", "", "[x]", ";x"}) {
    ASSERT_TRUE(WriteString(path, "s", "k", value.c_str()).ok());
    char buffer[64];
    // The default differs from every value in the list. A lost key would give "default" with a
    // length of 7, which cannot pass for the empty value with a length of 0.
    int n = platform::profile::GetString(path, "s", "k", "default", buffer, sizeof buffer);
    // The string is built from the returned length, so that must be the count without the
    // terminator: 5 for "plain". One too many would add a NUL byte and fail the comparison.
    EXPECT_EQ(std::string(buffer, n), value);
  }
}

TEST(WriteModes, NewFileGets0600AndReplacementKeepsMode) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  ASSERT_TRUE(WriteString(path, "s", "k", "1").ok());
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  // The mask 07777 takes in the setuid, setgid and sticky bits as well, so none of those may be
  // set either.
  EXPECT_EQ(info.st_mode & 07777, 0600u);
  // A mode other than the 0600 of a new file, so the second write shows whether the old mode is
  // carried over or set afresh.
  ASSERT_EQ(::chmod(path.c_str(), 0640), 0);
  ASSERT_TRUE(WriteString(path, "s", "k", "2").ok());
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
}

TEST(WriteNoOp, DeletingFromMissingFileOrSectionCreatesNothing) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  EXPECT_TRUE(WriteString(path, "s", nullptr, nullptr).ok());
  EXPECT_TRUE(WriteString(path, "s", "k", nullptr).ok());
  EXPECT_FALSE(profile_test::Exists(path));
  // The lock file beside the target must not be left behind either, or a delete that does nothing
  // would still litter the folder.
  EXPECT_FALSE(profile_test::Exists(dir.File(".a.ini.lock")));

  profile_test::WriteFile(path, "[t]\nk=1\n");
  struct stat before {};
  ASSERT_EQ(::stat(path.c_str(), &before), 0);
  // The first call names a section that is absent, the second an absent key in a section that
  // exists. Both count as success with nothing to do.
  EXPECT_TRUE(WriteString(path, "s", nullptr, nullptr).ok());
  EXPECT_TRUE(WriteString(path, "t", "other", nullptr).ok());
  struct stat after {};
  ASSERT_EQ(::stat(path.c_str(), &after), 0);
  // Comparing bytes would miss a rewrite with equal content. A new file renamed over the old one
  // has another inode number, so that is what is compared.
  EXPECT_EQ(after.st_ino, before.st_ino) << "a no-op must not replace the file";
}

TEST(WriteDelete, DeletedSectionReadsEmptyForEveryKey) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  ASSERT_TRUE(WriteString(path, "notepad.exe", "Wave", "a.wav").ok());
  ASSERT_TRUE(WriteString(path, "notepad.exe", "EndWave", "b.wav").ok());
  // Written in lower case and deleted in upper case, so the section must be matched without regard
  // to case.
  ASSERT_TRUE(WriteString(path, "NOTEPAD.EXE", nullptr, nullptr).ok());
  char buffer[128];
  // The default is empty, so 0 means nothing was found; a surviving "a.wav" would return 5.
  EXPECT_EQ(platform::profile::GetString(path, "notepad.exe", "wave", "", buffer, 128), 0);
  EXPECT_EQ(platform::profile::GetString(path, "notepad.exe", "endwave", "", buffer, 128), 0);
}

TEST(WriteRefusal, LineBreaksAndKeyMarkersAreRefusedWithoutTouchingTheFile) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  profile_test::WriteFile(path, "[s]\nk=1\n");
  struct Refused {
    const char* section;
    const char* key;
    const char* value;
  };
  // Each of these would change the file's structure if written as it stands. The first value would
  // add a section header and another key. Key "a=b" would read back as key "a" with value "b=1",
  // "[t]" would look like a header, and ";c" like a comment.
  for (const Refused& r : std::vector<Refused>{{"s", "k", "1\n[evil]\nx=1"},
                                               {"s", "k", "1\rx=2"},
                                               {"s\n", "k", "1"},
                                               {"s", "k\n", "1"},
                                               {"s", "a=b", "1"},
                                               {"s", "[t]", "1"},
                                               {"s", ";c", "1"}}) {
    Result<> status = WriteString(path, r.section, r.key, r.value);
    EXPECT_FALSE(status.ok()) << r.value;
    // Searching backwards from position 0 can only match at the very start, so this tests for a
    // prefix. The reason after it may vary from case to case.
    EXPECT_EQ(status.error().rfind("cannot write " + path + ": ", 0), 0u) << status.error();
  }
  // Checked once after the loop: had any of the seven refused writes reached the file, its bytes
  // would differ here.
  EXPECT_EQ(ReadFile(path), "[s]\nk=1\n");
}

TEST(WriteSymlink, SymlinkedFileStaysASymlink) {
  ScratchDir dir;
  std::string real = dir.File("real.ini");
  std::string link = dir.File("quillet.ini");
  profile_test::WriteFile(real, "[s]\nk=1\n");
  ASSERT_EQ(::symlink(real.c_str(), link.c_str()), 0);
  ASSERT_TRUE(WriteString(link, "s", "k", "2").ok());
  struct stat info {};
  // lstat looks at the link itself. stat would follow it and report a regular file even if the
  // link were intact.
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  // The new value must arrive in the file the link points to, not in a copy put in the link's
  // place.
  EXPECT_EQ(ReadFile(real), "[s]\nk=2\n");
}

TEST(WriteSymlink, DanglingSymlinkStaysASymlinkToTheNewFile) {
  ScratchDir dir;
  std::string real = dir.File("dotfiles-quillet.ini");
  std::string link = dir.File("quillet.ini");
  // The target is relative, so it counts from the folder that holds the link, not from the current
  // directory of the test. Nothing exists there until the write below makes it.
  ASSERT_EQ(::symlink("dotfiles-quillet.ini", link.c_str()), 0);
  ASSERT_TRUE(WriteString(link, "s", "k", "1").ok());
  struct stat info {};
  ASSERT_EQ(::lstat(link.c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  EXPECT_EQ(ReadFile(real), "[s]\nk=1\n");
}

}  // namespace
