// Overlapping measurements under the timer owners "sleeptest" and "stutter":
// each keeps the 0.5 ms resolution for its whole run, whoever finishes first,
// and no owner is left behind.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <thread>

#include "core/engine/timer_resolution.h"
#include "core/performance/sleep_test.h"
#include "core/performance/stutter_test.h"

namespace {

namespace TR = kz::TimerResolution;

// A system timer that reports the resolution in force: 0.5 ms while a
// request stands, 15.625 ms otherwise. Called under the holder's lock.
struct FakeTimer {
    static inline std::uint32_t current = 156250;
    static std::int32_t Query(std::uint32_t& minimum, std::uint32_t& maximum, std::uint32_t& now) {
        minimum = 156250;
        maximum = 5000;
        now = current;
        return 0;
    }
    static std::int32_t Set(std::uint32_t desired, bool set, std::uint32_t& now) {
        current = set ? desired : 156250;
        now = current;
        return 0;
    }
};

class TimerOwners : public ::testing::Test {
protected:
    void SetUp() override {
        static constexpr TR::Calls kCalls{&FakeTimer::Query, &FakeTimer::Set};
        TR::SetCallsForTests(&kCalls);
    }
    void TearDown() override {
        EXPECT_FALSE(TR::Held("sleeptest"));
        EXPECT_FALSE(TR::Held("stutter"));
        EXPECT_DOUBLE_EQ(TR::Query().Current, 15.625) << "the request ended with the last owner";
        TR::SetCallsForTests(nullptr);
    }

    static void WaitUntil(const std::function<bool()>& condition) {
        while (!condition()) std::this_thread::yield();
    }
    static bool HalfMillisecondInForce() { return TR::Query().Current == 0.5; }
};

TEST_F(TimerOwners, TwoHeldSleepMeasurementsEachKeepTheHoldForTheirWholeRun) {
    // The second starts while the first measures; being longer, it would end
    // without the hold if the first one's release dropped it.
    auto first = std::async(std::launch::async, [] { return kz::SleepTest::Measure(50, 1, true); });
    WaitUntil([] { return TR::Held("sleeptest"); });
    auto second = std::async(std::launch::async, [] { return kz::SleepTest::Measure(100, 1, true); });
    EXPECT_DOUBLE_EQ(first.get().ResolutionMs, 0.5);
    EXPECT_DOUBLE_EQ(second.get().ResolutionMs, 0.5);
}

TEST_F(TimerOwners, TwoOverlappingStutterRunsEachKeepTheHoldWhileSampling) {
    // Each step's progress report comes while the run's probe measures.
    std::atomic<int> stepsWithoutHold{0};
    const auto check = [&](double) {
        if (!TR::Held("stutter") || !HalfMillisecondInForce()) ++stepsWithoutHold;
    };
    std::promise<void> firstSampling;
    bool signalled = false;
    auto first = std::async(std::launch::async, [&] {
        return kz::StutterTest::Run(1, [&](double f) {
            check(f);
            if (!signalled) {
                signalled = true;
                firstSampling.set_value();
            }
        });
    });
    firstSampling.get_future().wait();
    std::atomic<int> secondSteps{0};
    auto second = std::async(std::launch::async, [&] {
        return kz::StutterTest::Run(1, [&](double f) {
            ++secondSteps;
            check(f);
        });
    });
    first.get();
    second.get();
    EXPECT_EQ(secondSteps.load(), 2);
    EXPECT_EQ(stepsWithoutHold.load(), 0);
}

TEST_F(TimerOwners, AHeldSleepMeasurementOverlappingAStutterRunKeepsBothHolds) {
    // The measurement starts during the run and outlasts it: the run's release
    // must leave the measurement's hold, and the measurement the run's.
    std::atomic<int> stepsWithoutHold{0};
    std::future<kz::SleepPrecision> measurement;
    bool started = false;
    kz::StutterTest::Run(1, [&](double) {
        if (!TR::Held("stutter") || !HalfMillisecondInForce()) ++stepsWithoutHold;
        if (!started) {
            started = true;
            measurement = std::async(std::launch::async, [] { return kz::SleepTest::Measure(1000, 1, true); });
            WaitUntil([] { return TR::Held("sleeptest"); });
        }
    });
    EXPECT_DOUBLE_EQ(measurement.get().ResolutionMs, 0.5);
    EXPECT_EQ(stepsWithoutHold.load(), 0);
}

}  // namespace
