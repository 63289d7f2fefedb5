// What the engine plays for a session of desktop events, as traces with the
// playback requests they must give. "$S" in a case stands for the Windows-form
// path of a folder of sounds the fixture makes (with a trailing "\").
#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <streambuf>
#include <string>
#include <vector>

#include "engine/outcome.h"
#include "engine/program_state.h"
#include "platform/paths.h"
#include "replay.h"
#include "sim/sim_desktop.h"
#include "temp_dir.h"

namespace {

struct TraceCase {
  const char* name;
  const char* ini;
  const char* trace;
  const char* expected;
};

std::string Substitute(std::string text, const std::string& folder) {
  for (std::size_t at = text.find("$S"); at != std::string::npos; at = text.find("$S", at + folder.size())) {
    text.replace(at, 2, folder);
  }
  return text;
}

class TraceTest : public ::testing::TestWithParam<TraceCase> {
 protected:
  void SetUp() override {
    engine::LastProgramName.clear();
    for (const char* name : {"one/only.wav", "two/a.wav", "two/B.WAV", "five/1.wav", "five/2.Wav", "five/3.wav",
                             "five/4.wav", "five/5.wav", "five/notes.txt", "five/.hidden.wav", "empty/readme.txt"}) {
      dir_.Write(std::string("sounds/") + name, "RIFF");
    }
    folder_ = platform::paths::ToWindows(dir_.Join("sounds")) + "\\";
  }

  std::string Run(const TraceCase& c, trace::Output output = trace::Output::kPlays) {
    dir_.Write("settings/quillet.ini", Substitute(c.ini, folder_));
    trace::Replayer replayer(dir_.Join("settings"));
    std::istringstream in(Substitute(c.trace, folder_));
    std::ostringstream out;
    auto error = trace::RunTrace(in, replayer, out, output);
    EXPECT_FALSE(error) << (error ? error->message : "");
    return out.str();
  }

  testing_support::TempDir dir_;
  std::string folder_;
};

TEST_P(TraceTest, PlaysWhatTheSettingsSay) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(Run(c), Substitute(c.expected, folder_)) << c.name;
}

const char* kXtermIni = "[xterm.exe]\nWave=start.wav\nEndWave=end.wav\n[Other.EXE]\nwave=other.wav\n";
const char* kXterm = "module 1 \\usr\\bin\\xterm.EXE\n";

// Program windows: which windows count, and the repeat filter on its fixed beats.
const TraceCase kProgramCases[] = {
    {"main window plays its start and end sounds", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 vt100 1 0 0 xterm\ncreate 10\nwait 600\ndestroy 10\n",
     "0 play start.wav\n600 play end.wav\n"},
    {"a window with an owner or a parent makes no sound", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 vt100 1 0 0 xterm\nwindow 11 menu 1 0 10\nwindow 12 edit 1 10 0\n"
     "create 11\ncreate 12\nwait 600\ndestroy 11\ndestroy 12\n",
     ""},
    {"a second top-level window before the tick is filtered, after it plays", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nwindow 11 b 1 0 0\nwindow 12 c 1 0 0\n"
     "create 10\nwait 100\ncreate 11\nwait 400\ncreate 12\n",
     "0 play start.wav\n500 play start.wav\n"},
    {"after a long quiet spell the beats are where they were", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nwait 10250\ncreate 10\nwait 200\ncreate 10\nwait 50\n"
     "create 10\nwait 499\ncreate 10\nwait 1\ncreate 10\n",
     "10250 play start.wav\n10500 play start.wav\n11000 play start.wav\n"},
    {"the beats are fixed: events do not restart them", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nwait 499\ncreate 10\nwait 1\ncreate 10\nwait 499\ncreate 10\n",
     "499 play start.wav\n500 play start.wav\n"},
    {"a program ending before the next tick plays no end sound", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\ncreate 10\nwait 200\ndestroy 10\nwait 300\ndestroy 10\n",
     "0 play start.wav\n500 play end.wav\n"},
    {"two programs one after the other each get their sound", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nmodule 2 \\opt\\other.EXE\nwindow 10 a 1 0 0\nwindow 20 a 2 0 0\n"
     "create 10\ncreate 20\ncreate 10\n",
     "0 play start.wav\n0 play other.wav\n0 play start.wav\n"},
    {"a program without a section still sets the filter", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nmodule 2 \\usr\\bin\\bc.EXE\nwindow 10 a 1 0 0\nwindow 20 a 2 0 0\n"
     "create 10\ncreate 20\ncreate 10\n",
     "0 play start.wav\n0 play start.wav\n"},
    {"any message but a command uses the end sound", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nreport 10 0x0005 0\n", "0 play end.wav\n"},
    {"the class's module decides, not the window's creator", kXtermIni,
     "module 1 \\usr\\bin\\xterm.EXE\nmodule 2 \\usr\\bin\\creator.EXE\nwindow 10 a 1 0 0\ncreate 10\n",
     "0 play start.wav\n"},
    {"a path with \"exe\" in lower case only is no program", "[xterm.exe]\nWave=start.wav\n",
     "module 1 \\usr\\bin\\xterm.exe\nwindow 10 a 1 0 0\ncreate 10\n", ""},
    {"a library in a folder named EXE passes and goes by its own name", "[libx.so]\nwave=lib.wav\n",
     "module 1 \\opt\\EXE\\libx.so\nwindow 10 a 1 0 0\ncreate 10\n", "0 play lib.wav\n"},
    {"a path without a backslash is the name", "[ABC.EXE]\nwave=abc.wav\n",
     "module 1 ABC.EXE\nwindow 10 a 1 0 0\ncreate 10\n", "0 play abc.wav\n"},
    {"an unknown module or window has no path and makes no sound", kXtermIni,
     "window 10 a 9 0 0\ncreate 10\ncreate 77\n", ""},
    {"sections match without regard to case", "[XTERM.exe]\nWAVE=upper.wav\n",
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\ncreate 10\n", "0 play upper.wav\n"},
};
INSTANTIATE_TEST_SUITE_P(ProgramSounds, TraceTest, ::testing::ValuesIn(kProgramCases));

const char* kButtonIni =
    "[ok]\nSound=ok.wav\n[&retry]\nSound=amp.wav\n[yes &no]\nSound=yesno.wav\n[edit]\nSound=edit.wav\n"
    "[toggle]\nSound=toggle.wav\n";

// Buttons: the class-name test and the caption rules.
const TraceCase kButtonCases[] = {
    {"an ampersand OK in any case plays ok", kButtonIni,
     "window 5 Button 0 1 0 &Ok\nwindow 6 Button 0 1 0 O&K\ncommand 1 5\ncommand 1 6\n",
     "0 play ok.wav\n0 play ok.wav\n"},
    {"two ampersands in a row lose only the first", kButtonIni, "window 5 Button 0 1 0 &&Retry\ncommand 1 5\n",
     "0 play amp.wav\n"},
    {"a second mnemonic ampersand stays", kButtonIni, "window 5 Button 0 1 0 &Yes &No\ncommand 1 5\n",
     "0 play yesno.wav\n"},
    {"check boxes and other Button classes count, edits and lower-case classes do not", kButtonIni,
     "window 5 CheckBoxButton 0 1 0 toggle\nwindow 6 Edit 0 1 0 edit\nwindow 7 button 0 1 0 ok\n"
     "command 1 5\ncommand 1 6\ncommand 1 7\n",
     "0 play toggle.wav\n"},
    {"an empty caption goes by the empty name; a command from no window makes no sound", "[]\nSound=empty.wav\n",
     "window 5 Button 0 1 0\ncommand 1 5\ncommand 1 0\n", "0 play empty.wav\n"},
    {"every click plays, whatever the notification code", kButtonIni,
     "window 5 Button 0 1 0 OK\ncommand 1 5\ncommand 1 0x00010005\ncommand 1 0xFFFF0005\n",
     "0 play ok.wav\n0 play ok.wav\n0 play ok.wav\n"},
    {"buttons have no repeat filter and do not touch the program filter",
     "[ok]\nSound=ok.wav\n[xterm.exe]\nwave=x.wav\n",
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nwindow 5 Button 0 1 0 OK\ncreate 10\ncommand 1 5\ncreate 10\n",
     "0 play x.wav\n0 play ok.wav\n"},
};
INSTANTIATE_TEST_SUITE_P(ButtonSounds, TraceTest, ::testing::ValuesIn(kButtonCases));

// Sound values: folders, and values passed on unchanged.
const TraceCase kValueCases[] = {
    {"a folder with one file always plays it", "[ok]\nSound=$Sone\\*.*\n",
     "window 5 Button 0 1 0 ok\ncommand 1 5\nwait 7\ncommand 1 5\n",
     "0 play $Sone\\only.wav\n7 play $Sone\\only.wav\n"},
    {"a folder with two files always plays the first in name order", "[ok]\nSound=$Stwo\\*.*\n",
     "window 5 Button 0 1 0 ok\ncommand 1 5\nwait 3\ncommand 1 5\nwait 1000\ncommand 1 5\n",
     "0 play $Stwo\\a.wav\n3 play $Stwo\\a.wav\n1003 play $Stwo\\a.wav\n"},
    {"an empty or missing folder and a bare *.* play nothing",
     "[a]\nSound=$Sempty\\*.*\n[b]\nSound=$Snone\\*.*\n[c]\nSound=*.*\n",
     "window 5 Button 0 1 0 a\nwindow 6 Button 0 1 0 b\nwindow 7 Button 0 1 0 c\ncommand 1 5\ncommand 1 6\ncommand 1 "
     "7\n",
     ""},
    {"a value ending in *.wav is handed on unchanged", "[ok]\nSound=$Sone\\*.wav\n",
     "window 5 Button 0 1 0 ok\ncommand 1 5\n", "0 play $Sone\\*.wav\n"},
    {"a folder without its closing backslash glues the name to it", "[ok]\nSound=$Sone*.*\n",
     "window 5 Button 0 1 0 ok\ncommand 1 5\n", "0 play $Soneonly.wav\n"},
    {"a plain value goes to the player as it stands", "[ok]\nSound=  C:\\Sounds\\Tada.WAV  \n",
     "window 5 Button 0 1 0 ok\ncommand 1 5\n", "0 play C:\\Sounds\\Tada.WAV\n"},
};
INSTANTIATE_TEST_SUITE_P(SoundValues, TraceTest, ::testing::ValuesIn(kValueCases));

// Values, module paths and captions are read whole up to the longest path the
// system allows; the old limits (127, 255, 126 characters) cut them, so a long
// sound path played the default sound and a long caption found a shorter
// section. Past the limit the first 4095 characters are what counts.
TEST_F(TraceTest, LongValuesPathsAndCaptionsAreReadWhole) {
  const std::string long_path = "\\" + std::string(300, 's') + "\\tada.wav";
  const std::string deep_module = "\\" + std::string(300, 'd') + "\\tool.EXE";
  std::string ini = "[" + std::string(126, 'x') + "]\nSound=short.wav\n" + "[" + std::string(126, 'x') +
                    "yz]\nSound=" + long_path + "\n" + "[tool.exe]\nwave=start.wav\n" + "[" + std::string(4095, 'w') +
                    "]\nSound=limit.wav\n";
  std::string trace = "window 5 Button 0 1 0 " + std::string(126, 'X') + "YZ\ncommand 1 5\n" + "module 2 " +
                      deep_module + "\nwindow 9 a 2 0 0\ncreate 9\n" + "window 6 Button 0 1 0 " +
                      std::string(4095, 'W') + "VV\ncommand 1 6\n";
  EXPECT_EQ(Run({"long", ini.c_str(), trace.c_str(), ""}),
            "0 play " + long_path + "\n0 play start.wav\n0 play limit.wav\n");
}

// A folder with five files: one of the first four at every clock, never the fifth.
TEST_F(TraceTest, FiveFilesNeverPlayTheLast) {
  std::string trace = "window 5 Button 0 1 0 ok\n";
  for (int i = 0; i < 200; ++i) trace += "command 1 5\nwait 7\n";
  std::string out = Run({"five", "[ok]\nSound=$Sfive\\*.*\n", trace.c_str(), ""});
  std::set<std::string> seen;
  std::istringstream lines(out);
  std::string time, verb, name;
  while (lines >> time >> verb >> name) seen.insert(name.substr(folder_.size()));
  EXPECT_EQ(seen, (std::set<std::string>{"five\\1.wav", "five\\2.Wav", "five\\3.wav", "five\\4.wav"}));
}

// Why a report played or not: one line for each, with the step the engine
// stopped at. Each case reaches one stop.
class ExplainTest : public TraceTest {};

TEST_P(ExplainTest, SaysWhyEachReportPlayedOrNot) {
  const TraceCase& c = GetParam();
  EXPECT_EQ(Run(c, trace::Output::kExplain), Substitute(c.expected, folder_)) << c.name;
}

const char* kExplainIni =
    "[xterm.exe]\nWave=start.wav\nEndWave=\n[ok]\nSound=$Sempty\\*.*\n[cancel]\nSound=cancel.wav\n";
const TraceCase kExplainCases[] = {
    {"played, then the repeat filter, then a beat later an empty value", kExplainIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 vt100 1 0 0 xterm\ncreate 10\nwait 100\ncreate 10\nwait 500\ndestroy "
     "10\n",
     "0 create 10 (xterm.EXE): played start.wav\n"
     "100 create 10 (xterm.EXE): the repeat filter (same program within the beat): xterm.EXE\n"
     "600 destroy 10 (xterm.EXE): an empty value: endwave= in [xterm.EXE] of quillet.ini\n"},
    {"a parent or an owner: not a program's main window", kExplainIni,
     "module 1 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nwindow 11 menu 1 0 10\nwindow 12 edit 1 10 0\n"
     "window 13 x 1 10 11\ncreate 11\ncreate 12\ncreate 13\n",
     "0 create 11: not a program's main window (its owner 10)\n"
     "0 create 12: not a program's main window (its parent 10)\n"
     "0 create 13: not a program's main window (its parent 10, its owner 11)\n"},
    {"no \"EXE\" in the module path, or no module at all: not a program module", kExplainIni,
     "module 1 \\usr\\lib\\libgtk.so\nwindow 10 a 1 0 0\nwindow 11 a 9 0 0\ncreate 10\ncreate 11\n",
     "0 create 10: not a program module (no \"EXE\" in \\usr\\lib\\libgtk.so)\n"
     "0 create 11: not a program module (no module path, so no \"EXE\")\n"},
    {"no section, and a section without the key", "[xterm.exe]\nWave=start.wav\n",
     "module 1 \\usr\\bin\\bc.EXE\nmodule 2 \\usr\\bin\\xterm.EXE\nwindow 10 a 1 0 0\nwindow 20 a 2 0 0\n"
     "window 5 Button 0 1 0 &Yes\ncreate 10\ncommand 1 5\nwait 500\nreport 20 5 0\n",
     "0 create 10 (bc.EXE): no section [bc.EXE] in quillet.ini\n"
     "0 command 1 0x00000005 (yes): no section [yes] in quillet.ini\n"
     "500 report 20 5 0x00000000 (xterm.EXE): no key endwave for [xterm.EXE] in quillet.ini\n"},
    {"a button: played, a folder with nothing to pick, not a button class", kExplainIni,
     "window 5 Button 0 1 0 Cancel\nwindow 6 Button 0 1 0 OK\nwindow 7 Edit 0 1 0 ok\n"
     "command 1 5\ncommand 1 6\ncommand 1 7\ncommand 1 0\n",
     "0 command 1 0x00000005 (cancel): played cancel.wav\n"
     "0 command 1 0x00000006 (ok): a folder with nothing to pick: $Sempty\\*.*\n"
     "0 command 1 0x00000007: not a button class: Edit\n"
     "0 command 1 0x00000000: not a button class (no window)\n"},
};
INSTANTIATE_TEST_SUITE_P(Explain, ExplainTest, ::testing::ValuesIn(kExplainCases));

// A folder read in the background: the report's line comes when the pick is
// made, with the file picked, and a later report's line after it.
TEST_F(TraceTest, ExplainTellsAFolderPickOnceTheFolderIsRead) {
  dir_.Write("settings/quillet.ini", Substitute("[ok]\nSound=$Stwo\\*.*\n[plain]\nSound=c:\\plain.wav\n", folder_));
  trace::Replayer replayer(dir_.Join("settings"));
  std::vector<std::string> lines;
  replayer.engine().on_outcome = [&](win::HWND window, win::UINT message, win::LPARAM lparam,
                                     const engine::Outcome& outcome) {
    lines.push_back(engine::ExplainReport(0, window, message, lparam, outcome));
  };
  replayer.desktop().background().hold = true;
  for (const char* line : {"window 5 Button 0 1 0 ok", "window 6 Button 0 1 0 plain", "command 1 5", "command 1 6"}) {
    replayer.Apply(*trace::ParseLine(line).event);
  }
  EXPECT_EQ(lines, std::vector<std::string>{}) << "told before the folder was read";
  replayer.desktop().background().ReleaseHeld();
  EXPECT_EQ(lines, (std::vector<std::string>{"0 command 1 0x00000005 (ok): played " + folder_ + "two\\a.wav",
                                             "0 command 1 0x00000006 (plain): played c:\\plain.wav"}));
}

TEST(TraceFormat, BadLinesAreReportedWithTheirNumber) {
  struct Bad {
    const char* line;
    const char* message_part;
  } cases[] = {
      {"create", "create"}, {"create 65536", "65535"}, {"window 1 cls", "window"}, {"command 1 0x1FFFFFFFF", "command"},
      {"wait -5", "wait"},  {"explode 1", "unknown"},  {"create 1 2", "create"},   {"wait 0x", "wait"},
  };
  for (const Bad& bad : cases) {
    testing_support::TempDir dir;
    trace::Replayer replayer(dir.path());
    std::istringstream in(std::string("# fine\n\n") + bad.line + "\ncreate 1\n");
    std::ostringstream out;
    auto error = trace::RunTrace(in, replayer, out);
    ASSERT_TRUE(error) << bad.line;
    EXPECT_EQ(error->line_number, 3) << bad.line;
    EXPECT_NE(error->message.find(bad.message_part), std::string::npos) << bad.line << ": " << error->message;
  }
}

// Hands out its text one character at a time, as a live session piped in
// may: a CR then arrives alone, and whether an LF follows is not yet known.
class TrickleBuffer : public std::streambuf {
 public:
  explicit TrickleBuffer(std::string text) : text_(std::move(text)) {}

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    if (next_ >= text_.size()) return traits_type::eof();
    char* at = text_.data() + next_++;
    setg(at, at, at + 1);
    return traits_type::to_int_type(*at);
  }

 private:
  std::string text_;
  std::size_t next_ = 0;
};

// A trace saved with another system's line ends, or with a byte-order mark in
// front, plays the same as the plain one and counts its lines the same,
// whether it is read whole or a character at a time.
TEST(TraceFormat, LineEndsAndAByteOrderMarkAreRead) {
  const std::vector<std::string> lines = {"module 1 \\usr\\bin\\xterm.EXE",
                                          "window 10 vt100 1 0 0 xterm",
                                          "create 10",
                                          "wait 600",
                                          "destroy 10",
                                          "explode 1"};
  struct Form {
    const char* name;
    const char* start;
    const char* eol;
  } forms[] = {{"LF", "", "\n"},
               {"CR LF", "", "\r\n"},
               {"CR", "", "\r"},
               {"byte-order mark, LF", "\xEF\xBB\xBF", "\n"},
               {"byte-order mark, CR", "\xEF\xBB\xBF", "\r"},
               {"CR, no last line end", "", ""}};
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    testing_support::TempDir dir;
    dir.Write("quillet.ini", kXtermIni);
    std::string text = form.start;
    for (std::size_t i = 0; i < lines.size(); ++i) {
      text += lines[i];
      if (i + 1 < lines.size())
        text += *form.eol ? form.eol : "\r";
      else
        text += form.eol;
    }
    for (bool trickle : {false, true}) {
      SCOPED_TRACE(trickle ? "a character at a time" : "whole");
      engine::LastProgramName.clear();
      trace::Replayer replayer(dir.path());
      TrickleBuffer trickled(text);
      std::istringstream whole(text);
      std::istream in(trickle ? static_cast<std::streambuf*>(&trickled) : whole.rdbuf());
      std::ostringstream out;
      auto error = trace::RunTrace(in, replayer, out);
      ASSERT_TRUE(error);
      EXPECT_EQ(error->line_number, 6) << error->message;
      EXPECT_EQ(out.str(), "0 play start.wav\n600 play end.wav\n");
    }
  }
}

TEST(TraceFormat, AUtf16TraceIsRefusedAtItsFirstLine) {
  testing_support::TempDir dir;
  trace::Replayer replayer(dir.path());
  const char utf16[] = "\xFF\xFEw\0a\0i\0t\0 \0\x35\0\n\0";  // "wait 5" and a line end
  std::istringstream in(std::string(utf16, sizeof utf16 - 1));
  std::ostringstream out;
  auto error = trace::RunTrace(in, replayer, out);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line_number, 1);
  EXPECT_NE(error->message.find("UTF-16"), std::string::npos) << error->message;
}

// A trace that cannot be read is an error with its reason, not an abort:
// here a folder given as the trace, whose file stream throws from inside its
// buffer at the first read.
TEST(TraceFormat, ATraceThatCannotBeReadIsAnErrorNotAnAbort) {
  testing_support::TempDir dir;
  trace::Replayer replayer(dir.path());
  std::ifstream in(dir.path());
  ASSERT_TRUE(in.is_open());
  std::ostringstream out;
  auto error = trace::RunTrace(in, replayer, out);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->line_number, 1);
  EXPECT_NE(error->message.find("cannot read the trace"), std::string::npos) << error->message;
}

// Hands out one line for each call for more, and notes what the replay had
// written by then: a live session piped in waits there for its next event.
class LineAtATimeBuffer : public std::streambuf {
 public:
  LineAtATimeBuffer(std::vector<std::string> lines, const std::ostringstream& out)
      : lines_(std::move(lines)), out_(out) {}
  std::vector<std::string> written_when_asked;

 protected:
  int_type underflow() override {
    if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
    written_when_asked.push_back(out_.str());
    if (next_ >= lines_.size()) return traits_type::eof();
    std::string& line = lines_[next_++];
    setg(line.data(), line.data(), line.data() + line.size());
    return traits_type::to_int_type(line[0]);
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_ = 0;
  const std::ostringstream& out_;
};

// What was played is out before the replay waits for the next event, and
// what was queued before a report is done before the report.
TEST(TraceOrder, RequestsAreOutBeforeTheNextEventIsAwaited) {
  engine::LastProgramName.clear();
  testing_support::TempDir dir;
  dir.Write("quillet.ini", kXtermIni);
  trace::Replayer replayer(dir.path());
  std::ostringstream out;
  LineAtATimeBuffer buffer({std::string(kXterm) + "window 10 a 1 0 0\n", "create 10\n", "wait 600\ndestroy 10\n"}, out);
  std::istream in(&buffer);
  ASSERT_FALSE(trace::RunTrace(in, replayer, out));
  EXPECT_EQ(buffer.written_when_asked,
            (std::vector<std::string>{"", "", "0 play start.wav\n", "0 play start.wav\n600 play end.wav\n"}));
}

TEST(TraceOrder, AReportComesAfterWhatWasPostedBeforeIt) {
  engine::LastProgramName.clear();
  testing_support::TempDir dir;
  dir.Write("quillet.ini", kXtermIni);
  trace::Replayer replayer(dir.path());
  std::vector<std::string> order;
  replayer.desktop().sound().on_play = [&](const sim::PlayRequest& request) { order.push_back(request.name); };
  replayer.Apply(trace::ModuleLine{1, "\\usr\\bin\\xterm.EXE"});
  replayer.Apply(trace::WindowLine{10, "a", 1, 0, 0, ""});
  replayer.desktop().loop().Post([&] { order.push_back("posted"); });
  replayer.Apply(trace::ReportLine{10, win::WM_CREATE, 0});
  EXPECT_EQ(order, (std::vector<std::string>{"posted", "start.wav"}));
}

// A long wait costs what happens in it, not its length: Timer1's beats after
// the first one that finds nothing to do are skipped, not run one by one,
// and the sounds are those of running every beat.
TEST(TraceTime, IdleBeatsAreSkippedInOneStep) {
  engine::LastProgramName.clear();
  testing_support::TempDir dir;
  dir.Write("quillet.ini", kXtermIni);
  trace::Replayer replayer(dir.path());
  std::string text = std::string(kXterm) + "window 10 a 1 0 0\n";
  for (int i = 0; i < 10'000; ++i) text += "wait 86400000\n";
  // Each event is followed by the one beat that sees it; the filter is empty
  // again by then, so every create plays.
  for (int i = 0; i < 3; ++i) text += "create 10\nwait 86400000\n";
  std::istringstream in(text);
  std::ostringstream out;
  ASSERT_FALSE(trace::RunTrace(in, replayer, out));
  const std::int64_t day = 86'400'000;
  EXPECT_EQ(out.str(), std::to_string(10'000 * day) + " play start.wav\n" + std::to_string(10'001 * day) +
                           " play start.wav\n" + std::to_string(10'002 * day) + " play start.wav\n");
  const sim::SimEventLoop& loop = replayer.desktop().loop();
  EXPECT_LE(loop.BeatsRun(), 10u);
  // Timer1 sleeps while the filter is empty, so the idle days hold no beat at
  // all, run or skipped: only the beat after each create is there, and runs.
  EXPECT_EQ(loop.BeatsRun() + loop.BeatsSkipped(), 3u);
}

// A beat that causes something is never idle: every one of them runs.
TEST(TraceTime, BeatsThatPostRunEveryTime) {
  sim::SimEventLoop loop;
  int beats = 0;
  int posted = 0;
  loop.StartTimer(10, [&] {
    ++beats;
    loop.Post([&] { ++posted; });
  });
  int quiet_beats = 0;
  loop.StartTimer(7, [&] { ++quiet_beats; });
  loop.AdvanceBy(1000);
  EXPECT_EQ(beats, 100);
  EXPECT_EQ(posted, 100);
  // The quiet timer's beats are idle only between the busy one's.
  EXPECT_GE(quiet_beats, 1);
  EXPECT_EQ(loop.BeatsRun() + loop.BeatsSkipped(), 100u + 142u);
}

}  // namespace
