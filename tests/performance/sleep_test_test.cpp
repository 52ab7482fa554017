// Timer precision: the figures from given durations, and a real short run
// that holds the resolution only while it measures.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/timer_resolution.h"
#include "core/performance/sleep_test.h"

namespace {

using kz::SleepPrecision;
namespace SleepTest = kz::SleepTest;

TEST(SleepTestFigures, AreRoundedToThreeDecimalsFromTheUnroundedMean) {
    // The sum is 5.5004, so the mean is 1.3751 and is shown as 1.375. Less the 1 ms target it
    // leaves 0.3751, shown as 0.375.
    const SleepPrecision p = SleepTest::Summarise({1.0004, 2.0, 1.5, 1.0}, 1, 0.5);
    EXPECT_EQ(p.Samples, 4);
    EXPECT_DOUBLE_EQ(p.AvgMs, 1.375);
    EXPECT_DOUBLE_EQ(p.MaxMs, 2.0);
    // Sorted, the values are 1.0, 1.0004, 1.5 and 2.0. The rank is 0.99 * 3 = 2.97, which gives
    // 1.5 + 0.97 * 0.5 = 1.985.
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
    // The resolution is read even when there is nothing to measure.
    EXPECT_GT(p.ResolutionMs, 0);
    EXPECT_FALSE(kz::TimerResolution::Held("sleeptest"));
}

TEST(SleepTestRun, MeasuresPlausibleSleepsAndReleasesTheResolution) {
    const SleepPrecision p = SleepTest::Measure(20, 1, true);
    EXPECT_EQ(p.Samples, 20);
    EXPECT_GE(p.AvgMs, 1.0) << "a sleep never returns early";
    EXPECT_GE(p.MaxMs, p.P99Ms);
    // With 20 samples the rank is 0.99 * 19 = 18.81, so the two longest sleeps decide the figure
    // and one long sleep raises it more than the mean.
    EXPECT_GE(p.P99Ms, p.AvgMs - 1e-9);
    // Both figures are rounded to three decimals, each off by up to 0.0005. Together that is
    // 0.001, and the rest is room for floating point.
    EXPECT_NEAR(p.DeltaAvgMs, p.AvgMs - 1, 0.0011);
    EXPECT_FALSE(kz::TimerResolution::Held("sleeptest"));
}

// A system timer that records the calls in order and reports the resolution
// in force: the finest one asked for while a request stands.
struct RecordingTimer {
    static inline std::vector<std::string> calls;
    // In units of 100 ns: 156250 is 15.625 ms and 5000 is 0.5 ms, so the "minimum" resolution is
    // the larger number. Being static, the value outlives a test and has to be reset at its start.
    static inline std::uint32_t current = 156250;
    static std::int32_t Query(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& now) {
        calls.push_back("query " + std::to_string(current));
        minimum = 156250;
        maximum = 5000;
        now = current;
        return 0;
    }
    static std::int32_t Set(std::uint32_t desired, bool set, std::uint32_t& now) {
        calls.push_back(std::string(set ? "set " : "clear ") + std::to_string(desired));
        current = set ? desired : 156250;
        now = current;
        return 0;
    }
};

TEST(SleepTestRun, TheHalfMillisecondHoldIsInForceWhileMeasuringAndReleasedAfterwards) {
    // Static, because the table is handed over by address and has to stay valid while it is
    // installed.
    static constexpr kz::TimerResolution::Calls kCalls{&RecordingTimer::Query, &RecordingTimer::Set};
    RecordingTimer::calls.clear();
    RecordingTimer::current = 156250;
    kz::TimerResolution::SetCallsForTests(&kCalls);
    const SleepPrecision held = SleepTest::Measure(5, 1, true);
    EXPECT_DOUBLE_EQ(held.ResolutionMs, 0.5) << "the resolution read at the end of the measurement";
    // The second query falls between set and clear, which shows that the reported resolution was
    // read with the hold still standing.
    EXPECT_EQ(RecordingTimer::calls,
              (std::vector<std::string>{"query 156250", "set 5000", "query 5000", "clear 5000"}));
    EXPECT_FALSE(kz::TimerResolution::Held("sleeptest"));
    EXPECT_EQ(RecordingTimer::current, 156250u) << "released afterwards";

    RecordingTimer::calls.clear();
    const SleepPrecision plain = SleepTest::Measure(5, 1, false);
    EXPECT_DOUBLE_EQ(plain.ResolutionMs, 15.625);
    EXPECT_EQ(RecordingTimer::calls, (std::vector<std::string>{"query 156250"}));
    // The EXPECT checks above let the test run on to this line after a failure. An ASSERT would
    // return early and leave the fake timer installed for later tests.
    kz::TimerResolution::SetCallsForTests(nullptr);
}

}  // namespace
