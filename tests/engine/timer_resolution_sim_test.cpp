// On the simulated machine the resolution in force follows the program's
// owners, as the latency and timing features read it.
#include <gtest/gtest.h>

#include "core/engine/timer_resolution.h"
#include "tests/support/sim_machine.h"

namespace {

namespace TR = kz::TimerResolution;

TEST(TimerResolutionSim, TheMachineSeesHalfAMillisecondWhileAnyOwnerHolds) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_DOUBLE_EQ(TR::Query().Current, 15.625);
    ASSERT_TRUE(TR::Hold("mode"));
    ASSERT_TRUE(TR::Hold("juego"));
    TR::Release("mode");
    EXPECT_DOUBLE_EQ(TR::Query().Current, 0.5);
    TR::Release("juego");
    EXPECT_DOUBLE_EQ(TR::Query().Current, 15.625);
}

}  // namespace
