// The stutter test against the simulated machine, whose DPC and interrupt
// counters are its own: one step reads each once, and the run grades them.
#include <gtest/gtest.h>

#include "core/performance/stutter_test.h"
#include "tests/support/sim_machine.h"

namespace {

namespace ST = kz::StutterTest;

TEST(StutterRunSim, OneStepReadsTheMachinesCountersOnce) {
    kz::sim::testing::FreshMachine machine;
    machine.Set("/counters/Processor/% DPC Time/_Total", 1.25);
    machine.Set("/counters/Processor/% Interrupt Time/_Total", 0.5);
    const kz::StutterResult r = ST::Run(0);
    EXPECT_EQ(r.Samples, 1);
    EXPECT_DOUBLE_EQ(r.DpcAvg, 1.25);
    EXPECT_DOUBLE_EQ(r.DpcMax, 1.25);
    EXPECT_DOUBLE_EQ(r.IrqAvg, 0.5);
    EXPECT_DOUBLE_EQ(r.DpcRate, 485);
    EXPECT_DOUBLE_EQ(r.IrqRate, 9840);
    // A load of 1 % or more is at least "warn", whatever the probe measured.
    EXPECT_TRUE(r.Level == "warn" || r.Level == "bad") << r.Level;
    EXPECT_EQ(std::make_pair(r.Level, r.Summary), ST::Classify(r.DpcAvg, r.DpcMax, r.IrqAvg, r.IrqMax, r.JitterP99Us));
}

}  // namespace
