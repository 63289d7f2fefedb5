// The Linux desktop's background work with a real event loop: the program's
// thread goes on handling its events while a folder waits to be read, and
// the list's answer comes on the program's thread with the folder's files.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "background_thread.h"
#include "forms/file_list.h"
#include "platform/backend.h"
#include "platform/paths.h"
#include "poll_loop.h"
#include "temp_dir.h"

namespace {

using platform::linux_desktop::BackgroundThread;
using platform::linux_desktop::PollEventLoop;

// A latch the program's thread opens; the background waits on it, and gives
// up after a while so that a fault fails the test rather than hanging it.
struct Latch {
  std::mutex mutex;
  std::condition_variable cv;
  bool open = false;
  void Open() {
    std::lock_guard lock(mutex);
    open = true;
    cv.notify_all();
  }
  bool Wait() {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, std::chrono::seconds(20), [this] { return open; });
  }
};

// Sets *ENDED when the calling thread ends: its thread-local objects are
// destroyed as it finishes, before a join of it returns.
void NoteEndOf(std::atomic<bool>* ended) {
  struct Note {
    std::atomic<bool>* ended;
    ~Note() { *ended = true; }
  };
  thread_local Note note{ended};
}

class BackgroundThreadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto loop = PollEventLoop::Create();
    ASSERT_TRUE(loop) << loop.error();
    loop_ = std::move(*loop);
    background_ = std::make_unique<BackgroundThread>(*loop_);
    platform::Backend backend;
    backend.name = "linux";
    backend.places.windows_directory = dir_.path();
    backend.loop = loop_.get();
    backend.background = background_.get();
    installed_ = platform::InstallBackend(std::move(backend));
  }

  testing_support::TempDir dir_;
  std::unique_ptr<PollEventLoop> loop_;
  std::unique_ptr<BackgroundThread> background_;
  platform::BackendInstall installed_;  // ends before the thread it names
  std::vector<std::string> log_;
};

TEST_F(BackgroundThreadTest, TheProgramsThreadAnswersWhileTheWorkRuns) {
  const auto program_thread = std::this_thread::get_id();
  Latch latch;
  bool answered_in_time = false;
  background_->Run([&] { answered_in_time = latch.Wait(); },
                   [&] {
                     log_.push_back(std::this_thread::get_id() == program_thread ? "done here" : "done elsewhere");
                     loop_->Quit(0);
                   });
  loop_->Post([&] {
    log_.push_back("answered");
    latch.Open();
  });
  loop_->Run();
  EXPECT_TRUE(answered_in_time) << "the work held up the program's thread";
  EXPECT_EQ(log_, (std::vector<std::string>{"answered", "done here"}));
}

TEST_F(BackgroundThreadTest, TheListAnswersOnTheProgramsThreadWhenItsFolderIsRead) {
  for (int i = 0; i < 2000; ++i) dir_.Write("many/" + std::to_string(10000 + i) + ".wav", "RIFF");
  const std::string folder = platform::paths::ToWindows(dir_.Join("many")) + "\\";
  forms::FileListBox list("*.wav");
  // Work queued ahead keeps the folder waiting until the program's thread
  // has handled the event posted after the request.
  Latch latch;
  background_->Run([&] { latch.Wait(); }, [] {});
  list.SetPathThen(folder, [&] {
    log_.push_back(std::to_string(list.ListCount()) + " " + list.List(0));
    loop_->Quit(0);
  });
  list.InTurn([&] { log_.push_back("in turn"); });
  loop_->Post([&] {
    log_.push_back("answered");
    latch.Open();
  });
  EXPECT_TRUE(log_.empty());
  loop_->Run();
  EXPECT_EQ(log_, (std::vector<std::string>{"answered", "2000 10000.wav", "in turn"}));
  EXPECT_EQ(list.Path(), folder);
}

// A program that ends at once (_exit) ends the thread first: an idle one is
// joined there and then, and no more work is taken.
TEST_F(BackgroundThreadTest, TheEndJoinsAnIdleThread) {
  std::atomic<bool> ended = false;
  background_->Run([&] { NoteEndOf(&ended); }, [&] { loop_->Quit(0); });
  loop_->Run();
  background_->End();
  EXPECT_TRUE(ended) << "the idle thread was not ended and joined";
  bool ran = false;
  background_->Run([&] { ran = true; }, [] {});
  background_.reset();
  EXPECT_FALSE(ran) << "work was taken after the end";
}

// A piece of work can block without end (a folder on a mount that no longer
// answers), so the end does not wait for it; the thread stays, to be joined
// by the destructor, and what the work would have told the loop is dropped.
TEST_F(BackgroundThreadTest, TheEndDoesNotWaitForAPieceOfWork) {
  std::atomic<bool> ended = false;
  Latch started_latch;
  Latch latch;
  bool answered_in_time = false;
  bool done = false;
  background_->Run(
      [&] {
        NoteEndOf(&ended);
        started_latch.Open();
        answered_in_time = latch.Wait();
      },
      [&] { done = true; });
  ASSERT_TRUE(started_latch.Wait());
  background_->End();
  EXPECT_FALSE(ended);
  latch.Open();
  background_.reset();
  EXPECT_TRUE(answered_in_time) << "the end waited for the work";
  EXPECT_TRUE(ended);
  loop_->Post([&] { loop_->Quit(0); });
  loop_->Run();
  EXPECT_FALSE(done);
}

}  // namespace
