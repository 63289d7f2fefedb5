// Folder values: a folder is read once while it stays unchanged, a folder
// that must be read is read in the background, and the event that asked
// waits its turn and then plays what the rule picks.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/program_state.h"
#include "platform/folder_listing.h"
#include "platform/paths.h"
#include "replay.h"
#include "temp_dir.h"

namespace {

namespace fs = std::filesystem;
using platform::files::KnownListing;
using platform::files::ListingsRead;
using platform::files::ReadListing;
using Names = std::vector<std::string>;

// Folders made once for the suite and then left alone for longer than the
// file system clock's grain, so that their listings can be trusted.
class SettledFolders : public ::testing::Test {
 protected:
  // Made at the first use in this process, for every suite that derives.
  static void SetUpTestSuite() {
    if (dir_) return;
    dir_ = std::make_unique<testing_support::TempDir>();
    for (const char* name : {"add", "remove", "restored", "replaced", "renamed", "spare", "many"}) {
      Make(name, {"a.wav", "b.wav"});
    }
    Make("other", {"x.wav", "y.wav"});
    for (int i = 0; i < 500; ++i) dir_->Write("many/n" + std::to_string(i) + ".wav", "RIFF");
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
  }
  static void Make(const std::string& name, std::initializer_list<const char*> files) {
    for (const char* file : files) dir_->Write(name + "/" + file, "RIFF");
  }
  static std::string Folder(const std::string& name) { return dir_->Join(name); }

  // Kept to the process's end: the suites share it.
  static inline std::unique_ptr<testing_support::TempDir> dir_;
};

TEST_F(SettledFolders, AnUnchangedFolderIsReadOnce) {
  const std::string folder = Folder("spare");
  auto first = ReadListing(folder, "*.wav");
  const auto reads = ListingsRead();
  for (int i = 0; i < 100; ++i) ASSERT_EQ(KnownListing(folder, "*.wav"), first) << i;
  EXPECT_EQ(ListingsRead(), reads);
  EXPECT_EQ(*first, (Names{"a.wav", "b.wav"}));
  EXPECT_EQ(KnownListing(folder, "*.txt"), nullptr) << "another pattern is another listing";
}

TEST_F(SettledFolders, AnyChangeToTheFolderIsSeen) {
  struct Case {
    const char* folder;
    std::function<void(const std::string&)> change;
    Names after;
  } cases[] = {
      {"add",
       [](const std::string& f) { dir_->Write(fs::path(f).filename().string() + "/c.wav", "RIFF"); },
       {"a.wav", "b.wav", "c.wav"}},
      {"remove", [](const std::string& f) { fs::remove(f + "/a.wav"); }, {"b.wav"}},
      // The modification time put back as it was: only the change time tells.
      {"restored",
       [](const std::string& f) {
         struct stat before;
         ::stat(f.c_str(), &before);
         dir_->Write("restored/c.wav", "RIFF");
         timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, f.c_str(), times, 0);
       },
       {"a.wav", "b.wav", "c.wav"}},
      // Another folder moved into its place: only its identity tells.
      {"replaced",
       [](const std::string& f) {
         fs::remove_all(f);
         fs::rename(Folder("other"), f);
       },
       {"x.wav", "y.wav"}},
      {"renamed", [](const std::string& f) { fs::rename(f + "/b.wav", f + "/z.wav"); }, {"a.wav", "z.wav"}},
  };
  for (const Case& c : cases) {
    const std::string folder = Folder(c.folder);
    ASSERT_NE(ReadListing(folder, "*.wav"), nullptr);
    ASSERT_NE(KnownListing(folder, "*.wav"), nullptr) << c.folder << ": a settled folder is kept";
    c.change(folder);
    EXPECT_EQ(KnownListing(folder, "*.wav"), nullptr) << c.folder;
    EXPECT_EQ(*ReadListing(folder, "*.wav"), c.after) << c.folder;
  }
}

// A folder changed just before (or while) it is read may have changed within
// one tick of the file system's clock: its listing is not trusted.
TEST(FolderListing, AFolderReadTooSoonAfterAChangeIsReadAgain) {
  testing_support::TempDir dir;
  dir.Write("f/a.wav", "RIFF");
  const std::string folder = dir.Join("f");
  const auto reads = ListingsRead();
  EXPECT_EQ(*ReadListing(folder, "*.wav"), Names{"a.wav"});
  EXPECT_EQ(KnownListing(folder, "*.wav"), nullptr);
  dir.Write("f/b.wav", "RIFF");
  EXPECT_EQ(*ReadListing(folder, "*.wav"), (Names{"a.wav", "b.wav"}));
  EXPECT_EQ(ListingsRead(), reads + 2);
  EXPECT_EQ(*KnownListing(dir.Join("none"), "*.wav"), Names{}) << "no folder: nothing to read";
}

std::string Win(const std::string& linux_path) { return platform::paths::ToWindows(linux_path); }

class FolderPickTest : public SettledFolders {
 protected:
  FolderPickTest() { engine::LastProgramName.clear(); }

  // Runs TRACE (with $S for the settled folders' Windows path) and returns
  // the names played.
  Names Play(trace::Replayer& replayer, const std::string& trace) {
    std::string text = trace;
    const std::string root = Win(dir_->path());
    for (std::size_t at = text.find("$S"); at != std::string::npos; at = text.find("$S", at + root.size())) {
      text.replace(at, 2, root);
    }
    std::istringstream in(text);
    std::ostringstream out;
    EXPECT_FALSE(trace::RunTrace(in, replayer, out));
    return Played(replayer);
  }
  static Names Played(trace::Replayer& replayer) {
    Names names;
    for (const auto& request : replayer.desktop().sound().requests) names.push_back(request.name);
    return names;
  }
  std::string Settings(const std::string& ini) {
    std::string root = Win(dir_->path());
    std::string text = ini;
    for (std::size_t at = text.find("$S"); at != std::string::npos; at = text.find("$S", at + root.size())) {
      text.replace(at, 2, root);
    }
    settings_.Write("quillet.ini", text);
    return settings_.path();
  }

  testing_support::TempDir settings_;
};

// While the folder is being read the program's thread goes on; the click's
// sound comes when the reading is done, before the sound of a later click.
TEST_F(FolderPickTest, AnEventWaitsForItsFolderOffThreadThenPlaysThePick) {
  testing_support::TempDir fresh;
  fresh.Write("two/a.wav", "RIFF");
  fresh.Write("two/b.wav", "RIFF");
  const std::string two = Win(fresh.Join("two")) + "\\";
  trace::Replayer replayer(Settings("[ok]\nSound=" + two + "*.*\n[plain]\nSound=c:\\plain.wav\n"));
  replayer.desktop().background().hold = true;

  Names played = Play(replayer,
                      "window 5 Button 0 1 0 ok\nwindow 6 Button 0 1 0 plain\n"
                      "command 1 5\ncommand 1 6\ncommand 1 5\n");
  EXPECT_EQ(played, Names{}) << "the events were handled without waiting for the folder";
  EXPECT_EQ(replayer.desktop().background().HeldCount(), 1u) << "two clicks on one folder read it once";

  replayer.desktop().background().ReleaseHeld();
  // With two files the rule always takes the first.
  EXPECT_EQ(Played(replayer), (Names{two + "a.wav", "c:\\plain.wav", two + "a.wav"}));
}

TEST_F(FolderPickTest, ManyClicksOnAnUnchangedFolderReadItOnce) {
  trace::Replayer replayer(Settings("[ok]\nSound=$S\\many\\*.*\n"));
  std::string trace = "window 5 Button 0 1 0 ok\n";
  for (int i = 0; i < 300; ++i) trace += "command 1 5\nwait 3\n";
  const auto reads = ListingsRead();
  Names played = Play(replayer, trace);
  EXPECT_EQ(played.size(), 300u);
  EXPECT_LE(ListingsRead(), reads + 1);
}

}  // namespace
