// The refresh reading through the real display-settings enumeration.
#include <gtest/gtest.h>

#include "core/network/game_network.h"

namespace {

// Calls the real MonitorRefresh and checks only relations that hold for any display, because the
// machine's actual mode is not known in advance.
TEST(MonitorRefreshWin, TheRealCallGivesZerosOrAConsistentReading) {
    const kz::RefreshReading r = kz::GameNetwork::MonitorRefresh();
    // A reading of all zeros means that no mode could be read.
    if (r == kz::RefreshReading{}) GTEST_SKIP() << "no current display mode can be read here";
    EXPECT_GT(r.Width, 0);
    EXPECT_GT(r.Height, 0);
    EXPECT_LE(r.CurrentHz, r.HighestHz);
    EXPECT_LT(r.HighestHz, 1000);
}

}  // namespace
