// The simulated primary display's modes.
#include <gtest/gtest.h>

#include "core/network/game_network.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;
using kz::RefreshReading;

// Reads the refresh rates of a simulated display while its current mode is changed between calls.
TEST(MonitorRefreshSim, TheSimulatedDisplayRunsAtItsHighestRate) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_EQ(kz::GameNetwork::MonitorRefresh(), (RefreshReading{165, 165, 2560, 1440}));

    machine.Set("/system/displays/0/mode", JsonValue::parse("[1920, 1080, 60]"));
    // Only the current rate drops to 60; the highest still comes from the modes listed for the new
    // size.
    EXPECT_EQ(kz::GameNetwork::MonitorRefresh(), (RefreshReading{60, 165, 1920, 1080}));

    // A mode that is not a list gives zeros, not an exception.
    machine.Set("/system/displays/0/mode", "roto");
    EXPECT_EQ(kz::GameNetwork::MonitorRefresh(), (RefreshReading{0, 0, 0, 0}));
}

}  // namespace
