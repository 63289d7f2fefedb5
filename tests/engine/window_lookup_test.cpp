// The window system's answers follow every change to its tables, whatever
// was asked just before: a lookup is answered from the last one found while
// the table stays as it was.
#include <gtest/gtest.h>

#include <string>

#include "platform/kernel.h"
#include "platform/user.h"
#include "platform/window_table.h"
#include "sim/sim_desktop.h"
#include "temp_dir.h"

namespace {

std::string ModulePath(win::HMODULE module) {
  char buffer[64];
  int n = win::GetModuleFileName(module, buffer, sizeof buffer);
  return std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0));
}

TEST(WindowLookup, AnswersFollowTheTablesChanges) {
  testing_support::TempDir dir;
  sim::SimDesktop desktop({dir.path()});
  desktop.AddWindow(10, platform::WindowRecord{0, 0, "main", 1, "one"});
  desktop.AddWindow(11, platform::WindowRecord{10, 0, "Button", 1, "OK"});
  EXPECT_EQ(win::GetParent(10), 0);

  // Replaced under the same handle, removed, made again: each asked right after.
  desktop.AddWindow(10, platform::WindowRecord{0, 12, "main", 2, "two"});
  EXPECT_EQ(win::GetWindow(10, win::GW_OWNER), 12);
  EXPECT_EQ(win::GetClassWord(10, win::GCW_HMODULE), 2);
  desktop.RemoveWindow(10);
  EXPECT_EQ(platform::Windows().Find(10), nullptr);
  EXPECT_EQ(win::GetParent(11), 10);
  desktop.AddWindow(10, platform::WindowRecord{7, 0, "main", 3, "three"});
  EXPECT_EQ(win::GetParent(10), 7);
  platform::Windows().Clear();
  EXPECT_EQ(platform::Windows().Find(10), nullptr);

  desktop.AddModule(1, "\\usr\\bin\\a.EXE");
  EXPECT_EQ(ModulePath(1), "\\usr\\bin\\a.EXE");
  desktop.AddModule(1, "\\usr\\bin\\b.EXE");
  EXPECT_EQ(ModulePath(1), "\\usr\\bin\\b.EXE");
  EXPECT_EQ(ModulePath(2), "");
  platform::Modules().Clear();
  EXPECT_EQ(ModulePath(1), "");
}

}  // namespace
