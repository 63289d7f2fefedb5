// Installing a back-end and a toolkit: each stays exactly as long as its
// guard, one at a time, and what was bound to one install is not carried
// over to the next.
#include <gtest/gtest.h>

#include "engine/qllink_binding.h"
#include "forms/sim/sim_toolkit.h"
#include "platform/window_table.h"
#include "sim/sim_desktop.h"
#include "temp_dir.h"

namespace {

platform::Backend NamedBackend(const char* name) {
  platform::Backend backend;
  backend.name = name;
  return backend;
}

using forms::sim::SimToolkit;

TEST(Install, AnEndedDesktopLeavesNoBackEndAndEmptyTables) {
  testing_support::TempDir dir;
  {
    sim::SimDesktop desktop({dir.path()});
    platform::Windows().Insert(0x42, {0, 0, "XTerm", 0, "bash"});
    platform::Modules().Insert(7, "C:\\XTERM.EXE");
    ASSERT_TRUE(platform::HasBackend());
    EXPECT_NE(platform::BackendSerial(), 0u);
  }
  EXPECT_FALSE(platform::HasBackend());
  EXPECT_EQ(platform::BackendSerial(), 0u);
  EXPECT_EQ(platform::Windows().Find(0x42), nullptr);
  EXPECT_FALSE(platform::Modules().Path(7).has_value());
}

TEST(Install, AMovedGuardKeepsTheInstall) {
  platform::BackendInstall kept;
  {
    platform::BackendInstall first = platform::InstallBackend(platform::Backend{});
    kept = std::move(first);
  }
  EXPECT_TRUE(platform::HasBackend()) << "the moved-from guard ended without removing the install";
  kept.Remove();
  EXPECT_FALSE(platform::HasBackend());
}

TEST(InstallDeathTest, ASecondInstallWhileOneIsInPlaceIsRefused) {
  EXPECT_DEATH(
      {
        platform::BackendInstall first = platform::InstallBackend(NamedBackend("first"));
        platform::BackendInstall second = platform::InstallBackend(NamedBackend("second"));
      },
      "a desktop back-end \\(first\\) is installed already");
  EXPECT_DEATH(
      {
        forms::sim::SimToolkitInstall first = SimToolkit::Install();
        forms::sim::SimToolkitInstall second = SimToolkit::Install();
      },
      "a forms toolkit is installed already");
}

TEST(Install, AnEndedToolkitGuardTakesTheToolkitOut) {
  {
    forms::sim::SimToolkitInstall toolkit = SimToolkit::Install();
    EXPECT_EQ(SimToolkit::Installed(), toolkit.get());
    EXPECT_EQ(forms::InstalledToolkit(), toolkit.get());
  }
  EXPECT_EQ(SimToolkit::Installed(), nullptr);
  EXPECT_EQ(forms::InstalledToolkit(), nullptr);
}

// The instance link library is bound on the desktop installed at the time:
// a later desktop, whose loader finds no library, must not call into the
// library the earlier one loaded.
TEST(Install, TheInstanceLinkIsBoundAfreshOnEachDesktop) {
  testing_support::TempDir dir;
  {
    sim::SimDesktop desktop({dir.path()});
    forms::sim::SimToolkitInstall toolkit = SimToolkit::Install();
    EXPECT_EQ(engine::initql(0x51), 1);
    EXPECT_EQ(desktop.libraries().loads, 1);
    EXPECT_TRUE(toolkit->RunTimeErrors().empty());
  }
  {
    sim::SimDesktop desktop({dir.path()});
    forms::sim::SimToolkitInstall toolkit = SimToolkit::Install();
    desktop.libraries().fail_load = true;
    EXPECT_EQ(engine::initql(0x52), 0);
    EXPECT_EQ(desktop.libraries().loads, 1);
    ASSERT_EQ(toolkit->RunTimeErrors().size(), 1u);
    EXPECT_EQ(toolkit->RunTimeErrors()[0], "cannot load qllink.dll");
  }
}

}  // namespace
