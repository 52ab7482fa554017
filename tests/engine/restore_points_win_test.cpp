// The listing script against Windows' own System Restore. Only the listing
// runs: creating a point would change the machine the tests run on.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/restore_points.h"
#include "tests/support/wine_detect.h"

namespace {

namespace RP = kz::RestorePoints;

TEST(RestorePointsWindows, ListingScriptRunsAndItsOutputIsRead) {
    if (kz::test::UnderWine()) {
        GTEST_SKIP() << "Wine has no System Restore (no Get-ComputerRestorePoint, no SystemRestore WMI class)";
    }
    const kz::RestorePointList listed = RP::List();
    if (listed.Error) {
        // A process without elevation, or a disk without System Protection,
        // is told apart; any other text means the script itself failed.
        EXPECT_TRUE(*listed.Error == RP::kAdminMessage || *listed.Error == RP::kProtectionOffMessage) << *listed.Error;
        EXPECT_TRUE(listed.Points.empty());
        return;
    }
    for (std::size_t i = 1; i < listed.Points.size(); ++i) {
        EXPECT_GE(listed.Points[i - 1].Sequence, listed.Points[i].Sequence);
    }
    for (const kz::RestorePoint& p : listed.Points) {
        EXPECT_GT(p.Sequence, 0) << p;
        EXPECT_NE(p.CreatedDisplay(), p.Created) << p;  // WMI dates start with their digits
    }
}

}  // namespace
