// The sleep test on the simulated machine: the machine's own timer shows the
// 0.5 ms hold while the measurement runs, and its coarse resolution after.
#include <gtest/gtest.h>

#include "core/engine/timer_resolution.h"
#include "core/performance/sleep_test.h"
#include "tests/support/sim_machine.h"

namespace {

TEST(SleepTestRunSim, TheMachinesTimerIsHeldOnlyWhileMeasuring) {
    kz::sim::testing::FreshMachine machine;
    ASSERT_DOUBLE_EQ(kz::TimerResolution::Query().Current, 15.625);
    const kz::SleepPrecision p = kz::SleepTest::Measure(5, 1, true);
    EXPECT_EQ(p.Samples, 5);
    EXPECT_DOUBLE_EQ(p.ResolutionMs, 0.5);
    EXPECT_DOUBLE_EQ(kz::TimerResolution::Query().Current, 15.625);
    EXPECT_EQ(machine.Get("/system/timer_resolution/requests"), kz::JsonValue::object());
    EXPECT_DOUBLE_EQ(kz::SleepTest::Measure(5, 1, false).ResolutionMs, 15.625);
}

}  // namespace
