// The stutter test's grading, tips and figures from given readings, and a
// real run of one step that leaves the timer resolution as it found it.
#include <gtest/gtest.h>

#include <stdexcept>
#include <thread>

#include "core/engine/timer_resolution.h"
#include "core/performance/stutter_test.h"

namespace {

namespace ST = kz::StutterTest;

// The rows sit on both sides of the limits: jitter 1499 is good, 1500 warns, 3999 still warns and
// 4000 is bad. The rules for "bad" have to come first, since a jitter of 4000 also meets the limit
// for "warn".
TEST(StutterClassify, TheFirstRuleThatHoldsGivesTheLevel) {
    struct Case {
        double dpcAvg, dpcMax, irqAvg, irqMax, jitter;
        const char* level;
    } cases[] = {
        {0, 0, 0, 0, 0, "good"}, {0.99, 3.99, 0, 0, 1499, "good"}, {1, 0, 0, 0, 0, "warn"},
        {0, 0, 0, 4, 0, "warn"}, {0, 0, 0, 0, 1500, "warn"},       {0, 0, 3, 0, 0, "bad"},
        {0, 10, 0, 0, 0, "bad"}, {0, 0, 0, 0, 4000, "bad"},        {0.5, 0, 2.9, 9.9, 3999, "warn"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ST::Classify(c.dpcAvg, c.dpcMax, c.irqAvg, c.irqMax, c.jitter).first, c.level)
            << c.dpcAvg << " " << c.dpcMax << " " << c.irqAvg << " " << c.irqMax << " " << c.jitter;
}

TEST(StutterTips, WifiOnlyWhenKnownAndBatteryOnlyWhenPresent) {
    // A good grade gets a single tip, even on Wi-Fi and with a battery.
    EXPECT_EQ(ST::Tips("good", true, true).size(), 1u);
    // An unknown connection counts like a wired one here: the four common tips come without the
    // Wi-Fi one.
    const auto unknownWifi = ST::Tips("warn", std::nullopt, false);
    ASSERT_EQ(unknownWifi.size(), 4u);
    EXPECT_EQ(unknownWifi[0].rfind("Ejecuta «DPC por controlador»", 0), 0u);
    const auto all = ST::Tips("bad", true, true);
    // The four common tips, with the Wi-Fi one put in front and the battery one at the end.
    ASSERT_EQ(all.size(), 6u);
    EXPECT_EQ(all.front().rfind("Estás por Wi-Fi", 0), 0u);
    EXPECT_EQ(all.back().rfind("En portátiles", 0), 0u);
    EXPECT_EQ(ST::Tips("bad", false, false).size(), 4u);
}

TEST(StutterGrade, NoSamplesAtAllIsUnknown) {
    // All 20 lateness values belong to the warm-up, so once they are dropped neither the counters
    // nor the probe has anything to grade.
    const kz::StutterResult r = ST::Grade({}, std::vector<double>(20, 100.0), 0, true, true);
    EXPECT_EQ(r.Level, "unknown");
    EXPECT_EQ(r.Summary, "No se pudieron tomar muestras.");
    EXPECT_TRUE(r.Tips.empty());
    EXPECT_EQ(r.Samples, 0);
}

TEST(StutterGrade, TheWarmUpIsDroppedAndJitterAloneGradesWithoutCounters) {
    std::vector<double> lateness(20, 9000.0);  // warm-up: ignored
    // The 100 values kept give a rank of 0.99 * 99 = 98.01, just past the last 100 on the way to
    // the single 4000. A warm-up value counted by mistake would show as a maximum of 9000.
    for (int i = 0; i < 100; ++i) lateness.push_back(i == 99 ? 4000.0 : 100.0);
    const kz::StutterResult r = ST::Grade({}, lateness, 3, false, false);
    // Samples counts counter readings, not probe values, so it can be 0 while the run still gets a
    // grade.
    EXPECT_EQ(r.Samples, 0);
    EXPECT_EQ(r.JitterMaxUs, 4000);
    EXPECT_EQ(r.JitterP99Us, 139);  // 100 + (4000 - 100) * 0.01, rounded
    // The grade takes the 99th percentile, 139, and not the maximum, so one late wake-up of 4000
    // does not make the run bad.
    EXPECT_EQ(r.Level, "good");
    EXPECT_EQ(r.Hitches, 3);
    EXPECT_EQ(r.DpcAvg, 0);
}

TEST(StutterGrade, CounterFiguresAreRoundedHalfToEven) {
    ST::Readings readings;
    // 0.125 is exact in binary, so its mean is a true tie between 0.12 and 0.13, and the even
    // digit wins.
    readings.dpc = {0.125, 0.125};
    readings.irq = {1.0, 3.0};
    readings.dpcRate = {100.5, 100.5};
    // The mean is 2500.5, which goes to the even 2500. Rounding half up would give 2501 here, and
    // 101 for the DPC rate.
    readings.irqRate = {2000, 3001};
    const kz::StutterResult r = ST::Grade(readings, {}, 0, std::nullopt, false);
    EXPECT_EQ(r.Samples, 2);
    EXPECT_DOUBLE_EQ(r.DpcAvg, 0.12);
    EXPECT_DOUBLE_EQ(r.IrqAvg, 2.0);
    EXPECT_DOUBLE_EQ(r.IrqMax, 3.0);
    EXPECT_DOUBLE_EQ(r.DpcRate, 100);
    EXPECT_DOUBLE_EQ(r.IrqRate, 2500);
    // The interrupt average of 2 brings the warning: its maximum of 3 stays under the limit of 4,
    // and there is no jitter.
    EXPECT_EQ(r.Level, "warn");
    EXPECT_EQ(r.Tips.size(), 4u);
}

TEST(StutterRun, AZeroSecondRunTakesOneStepAndReleasesTheTimer) {
    int reports = 0;
    const kz::StutterResult r = ST::Run(0, [&](double f) {
        ++reports;
        // The callback gets the fraction done, so the only step of a zero-second run already
        // reports 1.0.
        EXPECT_DOUBLE_EQ(f, 1.0);
    });
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(kz::TimerResolution::Held("stutter"));
    // Zero is accepted too, for a machine whose counters give no reading.
    EXPECT_LE(r.Samples, 1) << "one step reads each counter once";
    if (r.Level == "unknown") {
        // Only when neither the counters nor the probe gave anything.
        EXPECT_EQ(r.Samples, 0);
        EXPECT_EQ(r.Summary, "No se pudieron tomar muestras.");
        EXPECT_TRUE(r.Tips.empty());
    } else {
        // Grading the published figures again has to give the same level and text, so the numbers
        // shown always account for the grade shown.
        EXPECT_EQ(std::make_pair(r.Level, r.Summary),
                  ST::Classify(r.DpcAvg, r.DpcMax, r.IrqAvg, r.IrqMax, r.JitterP99Us));
        EXPECT_EQ(r.Tips.empty(), false);
        EXPECT_GE(r.JitterMaxUs, r.JitterP99Us);
    }
}

// An exception of the progress callback leaves the run with its probe thread
// stopped and joined (the timer released), and reaches the caller.
TEST(StutterRun, AnExceptionWhileSamplingStopsTheProbeAndReachesTheCaller) {
    EXPECT_THROW(ST::Run(0, [](double) { throw std::runtime_error("fallo del aviso de progreso"); }),
                 std::runtime_error);
    EXPECT_FALSE(kz::TimerResolution::Held("stutter"));
    // A later run works as usual.
    int reports = 0;
    ST::Run(0, [&](double) { ++reports; });
    EXPECT_EQ(reports, 1);
    EXPECT_FALSE(kz::TimerResolution::Held("stutter"));
}

TEST(StutterRun, ACancelledRunStopsBeforeSampling) {
    std::stop_source stop;
    stop.request_stop();
    int reports = 0;
    // The token is already stopped when a ten-second run begins. A run that looked at it only
    // after its first step would report at least once.
    const kz::StutterResult r = ST::Run(
        10, [&](double) { ++reports; }, stop.get_token());
    EXPECT_EQ(reports, 0);
    EXPECT_EQ(r.Samples, 0);
}

}  // namespace
