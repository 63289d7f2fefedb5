// Reading values: name matching, the finer points of the file format as
// users' hand-written files use them, and the buffer rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/profile.h"
#include "test_support.h"

namespace {

using platform::profile::GetString;
using platform::profile::Presence;
using platform::profile::Read;
using platform::profile::Reading;
using platform::profile::SectionNames;
using profile_test::ScratchDir;
using profile_test::WriteFile;

// With a buffer of 128 bytes, 127 characters are the longest text that fits beside the terminating
// zero. k128 is one longer and ends in a different letter, so a correct cut gives 127 times "b"
// and no "c".
const std::string k127(127, 'a');
const std::string k128 = std::string(127, 'b') + "c";

// The size is handed to Read unchanged and also sets how large the test's buffer is. The expected
// text excludes the terminating zero, as does the count that Read returns.
struct ReadCase {
  const char* name;
  std::string file;
  const char* section;
  const char* key;
  const char* default_value;
  int size;
  std::string expected;  // what the buffer holds
  Presence presence;
};

// Names the case in test output instead of dumping its bytes.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class ReadTable : public testing::TestWithParam<ReadCase> {};

// GoogleTest puts this into the test's name, so each case name must be unique within its suite and
// hold only letters, digits and underscores.
std::string CaseName(const testing::TestParamInfo<ReadCase>& info) { return info.param.name; }

TEST_P(ReadTable, PlacesExpectedText) {
  const ReadCase& c = GetParam();
  ScratchDir dir;
  std::string path = dir.File("quillet.ini");
  WriteFile(path, c.file);
  // The fill is "X" because a zeroed vector would hide a missing terminator: buffer[n] would be
  // zero even if Read had not placed one. The spare bytes keep that index inside the vector when
  // the count is as large as the size.
  std::vector<char> buffer(c.size > 0 ? c.size + 8 : 8, 'X');
  Reading reading = Read(path, c.section, c.key, c.default_value, buffer.data(), c.size);
  int n = reading.count;
  // A missing key or section is no file error. It shows only in the presence, so this holds for
  // the Missing cases as well.
  EXPECT_TRUE(reading.file.ok()) << reading.file.error();
  EXPECT_EQ(n, static_cast<int>(c.expected.size()));
  EXPECT_EQ(std::string(buffer.data(), n), c.expected);
  EXPECT_EQ(buffer[n], '\0');
  EXPECT_EQ(reading.presence, c.presence);
}

// EndWave is present but empty, which lets the cases tell an empty value from an absent key.
const std::string kSounds = "[notepad.exe]\nWave=c:\\win\\start.wav\nEndWave=\n[ok]\nSound=ding.wav\n";

// Cutting does not change the presence: a value of 128 characters comes back as 127 and is still
// Found, and size 1 leaves room for the zero alone, giving count 0 and Found. A default is cut by
// the same rule. The pointer from k128.c_str() stays valid because k128 lives as long as the
// program.
INSTANTIATE_TEST_SUITE_P(
    Store, ReadTable,
    testing::Values(
        ReadCase{"SectionCaseIgnored", kSounds, "NOTEPAD.EXE", "Wave", "", 128, "c:\\win\\start.wav", Presence::Found},
        ReadCase{"KeyCaseIgnored", kSounds, "notepad.exe", "wave", "", 128, "c:\\win\\start.wav", Presence::Found},
        ReadCase{"MissingKeyGivesDefault", kSounds, "ok", "wave", "", 128, "", Presence::Missing},
        ReadCase{"MissingSectionGivesDefault", kSounds, "calc.exe", "wave", "none", 128, "none", Presence::Missing},
        ReadCase{"EmptyValueIsNotDefault", kSounds, "notepad.exe", "endwave", "none", 128, "", Presence::Found},
        ReadCase{"Value127Whole", "[s]\nk=" + k127 + "\n", "s", "k", "", 128, k127, Presence::Found},
        ReadCase{"Value128Cut", "[s]\nk=" + k128 + "\n", "s", "k", "", 128, k128.substr(0, 127), Presence::Found},
        ReadCase{"DefaultCutToo", "", "s", "k", k128.c_str(), 128, k128.substr(0, 127), Presence::Missing},
        ReadCase{"SizeOnePlacesOnlyZero", kSounds, "ok", "sound", "", 1, "", Presence::Found},
        ReadCase{"HeaderTrailingBlank", "[ok] \nSound=x\n", "ok", "Sound", "", 128, "x", Presence::Found}),
    CaseName);

// Blanks around a value go before its quotes do, and only one matching pair is removed, so blanks
// inside the quotes survive. A lookup stops at the first section whose name matches: with B=2
// under a second [ok], B is Missing. Ignoring case covers ASCII letters only, so the UTF-8 bytes
// of a small and a capital accented letter differ.
INSTANTIATE_TEST_SUITE_P(
    WindowsForm, ReadTable,
    testing::Values(
        ReadCase{"BlanksDropped", "  [ ok ]  \n\t Sound \t=  ding wav \t\n", "ok", "sound", "", 128, "ding wav",
                 Presence::Found},
        ReadCase{"CallerNamesTrimmed", "[ok]\nSound=x\n", " ok ", " Sound ", "", 128, "x", Presence::Found},
        ReadCase{"CommentIsNoEntry", "[ok]\n;Sound=x\n", "ok", "Sound", "", 128, "", Presence::Missing},
        ReadCase{"IndentedCommentIsNoEntry", "[ok]\n  ; Sound=x\n", "ok", "Sound", "", 128, "", Presence::Missing},
        ReadCase{"LineWithoutEqualsIsNoEntry", "[ok]\nSound\n", "ok", "Sound", "d", 128, "d", Presence::Missing},
        ReadCase{"SplitsAtFirstEquals", "[ok]\nSound=a=b\n", "ok", "Sound", "", 128, "a=b", Presence::Found},
        ReadCase{"FirstDuplicateKeyWins", "[ok]\nSound=1\nsound=2\n", "ok", "Sound", "", 128, "1", Presence::Found},
        ReadCase{"FirstDuplicateSectionWins", "[ok]\nSound=1\n[OK]\nSound=2\n", "ok", "Sound", "", 128, "1",
                 Presence::Found},
        ReadCase{"LaterDuplicateSectionUnseen", "[ok]\nA=1\n[ok]\nB=2\n", "ok", "B", "", 128, "", Presence::Missing},
        ReadCase{"DoubleQuotesRemoved", "[s]\nk=\" a b \"\n", "s", "k", "", 128, " a b ", Presence::Found},
        ReadCase{"SingleQuotesRemoved", "[s]\nk='x'\n", "s", "k", "", 128, "x", Presence::Found},
        ReadCase{"UnmatchedQuotesKept", "[s]\nk=\"x'\n", "s", "k", "", 128, "\"x'", Presence::Found},
        ReadCase{"LoneQuoteKept", "[s]\nk=\"\n", "s", "k", "", 128, "\"", Presence::Found},
        ReadCase{"EmptyQuotesGiveEmpty", "[s]\nk=\"\"\n", "s", "k", "", 128, "", Presence::Found},
        ReadCase{"BracketInValueIsNoHeader", "[s]\nk=[t]\nj=2\n", "s", "j", "", 128, "2", Presence::Found},
        ReadCase{"IndentedHeaderIsHeader", "[s]\n  [t]\nj=2\n", "s", "j", "", 128, "", Presence::Missing},
        ReadCase{"EntryBeforeAnyHeaderBelongsNowhere", "k=1\n[s]\n", "s", "k", "", 128, "", Presence::Missing},
        ReadCase{"NameRunsToLastBracket", "[a]b]\nk=1\n", "a]b", "k", "", 128, "1", Presence::Found},
        ReadCase{"ByteOrderMarkDoesNotHideHeader", "\xEF\xBB\xBF[s]\nk=1\n", "s", "k", "", 128, "1", Presence::Found},
        ReadCase{"CrLf", "[a]\r\nk=1\r\n[s]\r\nk=2\r\n", "s", "k", "", 128, "2", Presence::Found},
        ReadCase{"CrOnly", "[a]\rk=1\r[s]\rk=2\r", "s", "k", "", 128, "2", Presence::Found},
        ReadCase{"NoFinalLineEnd", "[s]\nk=2", "s", "k", "", 128, "2", Presence::Found},
        ReadCase{"NonAsciiMatchedExactly", "[\xC3\xA9t\xC3\xA9]\nk=1\n", "\xC3\x89T\xC3\x89", "k", "", 128, "",
                 Presence::Missing},
        ReadCase{"DefaultLosesTrailingBlanks", "", "s", "k", "abc  ", 128, "abc", Presence::Missing}),
    CaseName);

TEST(ReadBuffer, SizeZeroOrLessPlacesNothing) {
  ScratchDir dir;
  WriteFile(dir.File("a.ini"), "[s]\nk=value\n");
  for (int size : {0, -1, -128}) {
    char buffer[4] = {'X', 'X', 'X', 'X'};
    EXPECT_EQ(GetString(dir.File("a.ini"), "s", "k", "", buffer, size), 0);
    // With no room at all, not even a terminator is written. The buffer thus holds no zero, and
    // the string must be built with an explicit length.
    EXPECT_EQ(std::string(buffer, 4), "XXXX") << size;
  }
}

TEST(ReadMissing, MissingFileIsNoErrorAndCreatesNothing) {
  ScratchDir dir;
  char buffer[128];
  Reading reading = Read(dir.File("quillet.ini"), "s", "k", "", buffer, 128);
  EXPECT_EQ(reading.count, 0);
  EXPECT_TRUE(reading.file.ok());
  EXPECT_STREQ(buffer, "");
  // Reading must leave the disk as it was, so the file is still absent afterwards.
  EXPECT_FALSE(profile_test::Exists(dir.File("quillet.ini")));
}

TEST(ReadMissing, UnreadableFileGivesIoAndDefault) {
  ScratchDir dir;
  char buffer[128];
  // A folder where the file should be cannot be read as one.
  Reading reading = Read(dir.path(), "s", "k", "dflt", buffer, 128);
  // The default is placed even though the read failed, so a caller that looks only at the buffer
  // still gets usable text. The four characters of "dflt" are counted without the zero.
  EXPECT_EQ(reading.count, 4);
  EXPECT_FALSE(reading.file.ok());
  EXPECT_EQ(reading.file.error(), "cannot read " + dir.path() + ": Is a directory");
  EXPECT_STREQ(buffer, "dflt");
}

TEST(ReadLists, NullKeyListsKeysAndNullSectionListsSections) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  WriteFile(path, "[one]\nA=1\nB=2\n[two]\nC=3\n");
  char buffer[64];
  int n = GetString(path, "ONE", nullptr, "", buffer, sizeof buffer);
  // Each name ends with a zero and one more zero ends the list. The count leaves out that last
  // one: A, zero, B, zero is 4, so n + 1 takes in all 5 bytes. Explicit lengths are needed because
  // a plain literal would stop at the first zero.
  EXPECT_EQ(std::string(buffer, n + 1), std::string("A\0B\0\0", 5));
  n = GetString(path, nullptr, nullptr, "", buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, n + 1), std::string("one\0two\0\0", 9));
  // Too small: the last name that starts is cut and the list ends with two zeros.
  n = GetString(path, nullptr, nullptr, "", buffer, 7);
  // Of 7 bytes, "one" and its zero take 4 and the two closing zeros take 2, which leaves a single
  // byte for "t". The count is the size less 2.
  EXPECT_EQ(n, 5);
  EXPECT_EQ(std::string(buffer, 7), std::string("one\0t\0\0", 7));
}

TEST(ReadSections, NamesInFileOrderWithDuplicates) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  WriteFile(path, "k=0\n[b]\n; [c]\nk=[d]\n [a] \n[B]\n");
  platform::Result<std::vector<std::string>> names = SectionNames(path);
  EXPECT_TRUE(names.ok());
  // Names keep their own case and are neither sorted nor merged, so "b" and "B" both appear
  // although a lookup treats them as equal. The commented header and the bracketed value are left
  // out, while the indented header counts.
  EXPECT_EQ(names.value(), (std::vector<std::string>{"b", "a", "B"}));
  // A missing file gives an empty list that can be used directly.
  EXPECT_TRUE(SectionNames(dir.File("missing.ini")).value().empty());
}

TEST(ReadFresh, EveryReadSeesTheLatestFile) {
  ScratchDir dir;
  std::string path = dir.File("a.ini");
  char buffer[16];
  // Each value has a different length, so text or a length kept from an earlier read would show in
  // the comparison.
  for (const char* value : {"1", "22", "333"}) {
    WriteFile(path, std::string("[s]\nk=") + value + "\n");
    GetString(path, "s", "k", "", buffer, sizeof buffer);
    EXPECT_STREQ(buffer, value);
  }
}

}  // namespace
