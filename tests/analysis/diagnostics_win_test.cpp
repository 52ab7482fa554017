// The inventory against the real Windows API: the script where PowerShell can
// run it, and in every case what the program adds itself (memory, the system
// drive, the boot time) and the file round trip.
#include <gtest/gtest.h>

#include <filesystem>

#include "core/analysis/diagnostics.h"
#include "core/platform/clock.h"
#include "core/platform/memory.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

namespace D = Diagnostics;

TEST(DiagnosticsWindows, InventoryScriptRunsAndItsOutputIsRead) {
    const CommandResult result = Shell::PowerShell(D::kInventoryScript, 120);
    const std::optional<JsonValue> json = D::ReadInventoryOutput(result);
    if (!json && test::UnderWine()) {
        GTEST_SKIP() << "Wine's PowerShell gives no inventory (it has no CIM cmdlets and no Get-PhysicalDisk): code "
                     << result.Code << ", output \"" << result.Output.substr(0, 120) << "\", error \""
                     << result.Error.substr(0, 120) << "\"";
    }
    ASSERT_TRUE(json) << "code " << result.Code << ": " << result.Output.substr(0, 300) << result.Error.substr(0, 300);
    ASSERT_TRUE(json->is_object());
    const Snapshot s = D::ParseInventory(&*json);
    EXPECT_FALSE(s.Cpu.empty());
    EXPECT_GT(s.Threads, 0);
    EXPECT_FALSE(s.OsBuild.empty());
}

TEST(DiagnosticsWindows, CollectionAddsMemoryDriveAndBootTimeAndIsCached) {
    const double before = Clock::UnixSeconds();
    const Snapshot s = D::CollectSnapshot(120);
    EXPECT_FALSE(s.Cpu.empty());  // from the script, else PROCESSOR_IDENTIFIER
    EXPECT_GT(s.Threads, 0);
    EXPECT_GT(s.RamGb, 0);
    EXPECT_GT(s.SystemDriveTotalGb, 0);
    EXPECT_LE(s.SystemDriveFreeGb, s.SystemDriveTotalGb);
    EXPECT_GT(s.BootTime, 0);
    EXPECT_LE(s.BootTime, Clock::UnixSeconds());
    EXPECT_GE(s.CollectedAt, before);
    const std::optional<Snapshot> cached = D::LoadCached();
    ASSERT_TRUE(cached);
    EXPECT_EQ(*cached, s);
}

}  // namespace
}  // namespace kz
