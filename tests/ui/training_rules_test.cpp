// The training page's pure rules: progress lines, ratings, the clicks'
// regularity, the drills' geometry and keys, the polling result, the monitor
// verdict and the sensitivity converter.
#include <gtest/gtest.h>

#include <QStringList>

#include <vector>

#include "core/platform/culture.h"
#include "ui/pages/performance/training_rules.h"

namespace kz::ui {
namespace {

namespace R = TrainingRules;

// With an odd count the window on each side is half the list rounded down, so 5 values compare 2
// with 2 and 7 compare 3 with 3. The flag says whether lower is better: 210 down to 190 ms is a
// gain of 20, while 10 down to 7 CPS is a loss of 3.
TEST(TrainingRules, ProgressComparesTheFirstAndLastFewAttempts) {
    ScopedCulture culture("es-ES");
    EXPECT_EQ(R::ProgressText({}, true, "ms"), "Haz la prueba para empezar a ver tu progreso.");
    EXPECT_EQ(R::ProgressText({200}, true, "ms"), "Repite la prueba para ver si mejoras.");
    // 5 values: the first 2 (210) against the last 2 (190); the middle one is not used.
    EXPECT_EQ(R::ProgressText({200, 220, 999, 180, 200}, true, "ms"),
              "5 intentos guardados. Mejoraste 20 ms desde tus primeros intentos.");
    // 7 values: the first 3 (10) against the last 3 (7) when higher is better.
    EXPECT_EQ(R::ProgressText({10, 10, 10, 50, 7, 7, 7}, false, "CPS"),
              "7 intentos guardados. Hoy vas 3 CPS por debajo de tu media inicial: descansa y vuelve a intentarlo.");
    // The averages differ by 0.4 ms, which is too little to be reported as an improvement.
    EXPECT_EQ(R::ProgressText({200, 199.6}, true, "ms"), "2 intentos guardados. Te mantienes estable.");
    EXPECT_EQ(R::BestText(std::nullopt, "0", "ms"), "—");
    EXPECT_EQ(R::BestText(187, "0", "ms"), "187 ms");
    // 9.25 is exact in binary, so this pins a half rounding up to 9,3; rounding to even would give
    // 9,2. The comma comes from the es-ES culture set above.
    EXPECT_EQ(R::BestText(9.25, "0.0", "CPS"), "9,3 CPS");
}

TEST(TrainingRules, RatingsAndTheClicksRegularity) {
    EXPECT_EQ(R::ReactionRating(170), "nivel profesional");
    // The limits belong to the slower band: 180 is no longer professional, and 270 is no longer
    // normal although 269.9 is.
    EXPECT_EQ(R::ReactionRating(180), "muy bueno");
    EXPECT_EQ(R::ReactionRating(269.9), "normal");
    EXPECT_EQ(R::ReactionRating(270), "más lento que la media");
    EXPECT_EQ(R::Regularity({}), 0);
    EXPECT_EQ(R::Regularity({100, 300}), 0);  // three clicks
    EXPECT_DOUBLE_EQ(R::Regularity({100, 100, 100}), 100);
    EXPECT_EQ(R::Regularity({10, 1000, 10, 1000}), 0);  // limited to 0
    EXPECT_EQ(R::KeyName(Qt::Key_Space), "ESPACIO");
    EXPECT_EQ(R::KeyName(Qt::Key_W), "W");
    EXPECT_EQ(R::TrackingRating(85), "pulso excelente");
    EXPECT_EQ(R::TrackingRating(49.9), "sigue practicando");
}

TEST(TrainingRules, AimHitsKeysAndAccuracy) {
    // A hit reaches 2 past the target's radius: size 46 gives 23 + 2 = 25, and size 26 gives 13 +
    // 2 = 15. The limit itself still counts.
    EXPECT_TRUE(R::AimHit(25, 46));
    EXPECT_FALSE(R::AimHit(25.1, 46));
    EXPECT_TRUE(R::AimHit(15, R::AimTargetSize("precision")));
    EXPECT_FALSE(R::AimHit(15.01, 26));
    EXPECT_EQ(R::AimTargetSize("flick"), 46);
    EXPECT_EQ(R::AimKey("normal"), "aim");
    EXPECT_EQ(R::AimKey("precision"), "aim_precision");
    EXPECT_EQ(R::AimKey("flick"), "aim_flick");
    EXPECT_EQ(R::AimAccuracy(20, 0), 100);
    // Hits over all shots: 20 / (20 + 5) is 80 %. With no shots at all the result is 0, not a
    // division by zero.
    EXPECT_EQ(R::AimAccuracy(20, 5), 80);
    EXPECT_EQ(R::AimAccuracy(1, 0), 100);
    EXPECT_EQ(R::AimAccuracy(0, 0), 0);
}

TEST(TrainingRules, TrackingStaysOnANarrowCanvasAndItsKeysFollowTheSpeed) {
    // The extremes start at opposite ends so that the first sample replaces both.
    double lowest = 1e9, highest = -1e9;
    for (double t = 0; t < 15; t += 0.016) {
        const R::Point p = R::TrackingCorner(100, 100, t, 1.8);
        lowest = std::min(lowest, p.x);
        highest = std::max(highest, p.x);
        const R::Point wide = R::TrackingCorner(162, 162, t, 1.8);
        // A canvas 100 wide follows the same horizontal path as one 162 wide, so the path does not
        // shrink below that size.
        EXPECT_DOUBLE_EQ(p.x, wide.x);
    }
    EXPECT_GE(lowest, 10);
    EXPECT_LE(highest, 98);
    EXPECT_EQ(R::TrackingKey(1.8), "tracking_fast");
    // 1.6 already counts as fast, and the middle speed keeps the plain key.
    EXPECT_EQ(R::TrackingKey(1.6), "tracking_fast");
    EXPECT_EQ(R::TrackingKey(0.6), "tracking_slow");
    EXPECT_EQ(R::TrackingKey(1), "tracking");
}

TEST(TrainingRules, PollingNominalRates) {
    EXPECT_EQ(R::NominalRate(1000), 1000);
    // 333 is 83 away from 250 and 167 away from 500. Values outside the table take its nearest
    // end, as 100 and 9000 do.
    EXPECT_EQ(R::NominalRate(333), 250);
    EXPECT_EQ(R::NominalRate(375), 250);  // a tie takes the smaller
    EXPECT_EQ(R::NominalRate(100), 125);
    EXPECT_EQ(R::NominalRate(9000), 8000);
}

TEST(TrainingRules, TheMonitorVerdict) {
    const R::MonitorVerdict low = R::Monitor(60, 144);
    EXPECT_EQ(low.level, "bad");
    EXPECT_EQ(low.title, "Tu monitor está a 60 Hz pero admite 144 Hz");
    EXPECT_TRUE(low.text.contains("elige 144 Hz"));
    EXPECT_TRUE(low.openSettings);
    // Two hertz under the maximum still passes. The suggested limit is 3 below the current rate:
    // 142 - 3 = 139.
    const R::MonitorVerdict close = R::Monitor(142, 144);
    EXPECT_EQ(close.level, "ok");
    EXPECT_TRUE(close.text.contains("(por ejemplo 139)"));
    EXPECT_FALSE(close.openSettings);
    EXPECT_TRUE(R::Monitor(60, 60).text.startsWith("Es un monitor de 60 Hz"));
    EXPECT_EQ(R::Monitor(0, 0).level, "info");
    EXPECT_EQ(R::Monitor(-1, 144).title, "No se pudo leer el monitor");
}

TEST(TrainingRules, TheConverterReadsCommasAndPointsAndRefusesTheRest) {
    ScopedCulture culture("es-ES");
    const auto c = R::Convert("cs2", "800", "1");
    ASSERT_TRUE(c.has_value());
    EXPECT_NEAR(c->cm, 51.95, 0.01);
    EXPECT_EQ(c->edpi, 800);
    EXPECT_EQ(c->band, "sensibilidad baja");
    // A missing label gives -1, which none of the checks below accept, so a renamed game fails the
    // test.
    auto other = [&c](const char* label) {
        for (const auto& [l, v] : c->others)
            if (l == QLatin1String(label)) return v;
        return -1.0;
    };
    EXPECT_NEAR(other("Valorant"), 0.314, 0.0005);
    EXPECT_NEAR(other("Overwatch 2"), 3.333, 0.0005);
    EXPECT_NEAR(other("Deadlock"), 0.5, 1e-12);
    EXPECT_EQ(c->others.size(), 7u);

    EXPECT_EQ(R::ReadNumber("1,2"), std::optional<double>(1.2));
    EXPECT_EQ(R::ReadNumber(" 1.2 "), std::optional<double>(1.2));
    EXPECT_EQ(R::ReadNumber("+2e2"), std::optional<double>(200));
    // Blanks around a number are trimmed, but one inside it is refused, and so is a mix of point
    // and comma.
    for (const char* bad : {"", "abc", "1.000,5", "1 2"}) EXPECT_EQ(R::ReadNumber(bad), std::nullopt) << bad;
    for (const char* sens : {"", "abc", "0", "-1"}) EXPECT_EQ(R::Convert("cs2", "800", sens), std::nullopt) << sens;
    EXPECT_EQ(R::Convert("cs2", "0", "1"), std::nullopt);
}

}  // namespace
}  // namespace kz::ui
