// Timer precision: the figures from given durations, and a real short run
// that holds the resolution only while it measures.
#include <gtest/gtest.h>

#include "core/engine/timer_resolution.h"
#include "core/performance/sleep_test.h"

namespace {

using kz::SleepPrecision;
namespace SleepTest = kz::SleepTest;

TEST(SleepTestFigures, AreRoundedToThreeDecimalsFromTheUnroundedMean) {
    const SleepPrecision p = SleepTest::Summarise({1.0004, 2.0, 1.5, 1.0}, 1, 0.5);
    EXPECT_EQ(p.Samples, 4);
    EXPECT_DOUBLE_EQ(p.AvgMs, 1.375);
    EXPECT_DOUBLE_EQ(p.MaxMs, 2.0);
    EXPECT_DOUBLE_EQ(p.P99Ms, 1.985);
    EXPECT_DOUBLE_EQ(p.DeltaAvgMs, 0.375);
    EXPECT_DOUBLE_EQ(p.ResolutionMs, 0.5);
    EXPECT_DOUBLE_EQ(p.TargetMs, 1);
}

TEST(SleepTestFigures, NoSamplesGiveZeroFigures) {
    const SleepPrecision p = SleepTest::Measure(0, 1, true);
    EXPECT_EQ(p.Samples, 0);
    EXPECT_EQ(p.AvgMs, 0);
    EXPECT_EQ(p.DeltaAvgMs, 0);
    EXPECT_GT(p.ResolutionMs, 0);
    EXPECT_FALSE(kz::TimerResolution::Held("sleeptest"));
}

TEST(SleepTestRun, MeasuresPlausibleSleepsAndReleasesTheResolution) {
    const SleepPrecision p = SleepTest::Measure(20, 1, true);
    EXPECT_EQ(p.Samples, 20);
    EXPECT_GE(p.AvgMs, 1.0) << "a sleep never returns early";
    EXPECT_GE(p.MaxMs, p.P99Ms);
    EXPECT_GE(p.P99Ms, p.AvgMs - 1e-9);
    EXPECT_NEAR(p.DeltaAvgMs, p.AvgMs - 1, 0.0011);
    EXPECT_FALSE(kz::TimerResolution::Held("sleeptest"));
}

}  // namespace
