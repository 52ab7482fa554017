/*
 * Checks the charts in two layers: first the plain rules that turn samples and values into scales,
 * points, sweeps and bar lengths, then the widgets that draw with them. The widget tests render
 * into an image and look at single pixels or count pixels near a colour, with tolerances because
 * edges are blended. Several set theme values such as accent, glow or reduced motion before
 * rendering, and the order of these settings and the renders matters.
 */
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTest>

#include "core/platform/culture.h"
#include "tests/ui/qt_app.h"
#include "ui/chart_rules.h"
#include "ui/charts.h"

namespace kz::ui {
namespace {

using namespace ChartRules;
using testing::CountNear;
using testing::Near;
using testing::Render;
using testing::ThemeTest;

TEST(ChartRules, RingBufferKeepsTheNewestCapacitySamples) {
    SampleRing ring(60);
    // 61 pushes into 60 places drop the value 1, so index 0 is the oldest kept sample, 2, and
    // index 59 the newest, 61.
    for (int i = 1; i <= 61; ++i) ring.Push(i);
    EXPECT_EQ(ring.Count(), 60u);
    EXPECT_EQ(ring.At(0), 2);
    EXPECT_EQ(ring.At(59), 61);
    ring.Clear();
    EXPECT_EQ(ring.Count(), 0u);
    // After clearing, indexes start again at 0 wherever the ring had got to before.
    ring.Push(7);
    EXPECT_EQ(ring.At(0), 7);
}

TEST(ChartRules, ScaleTopIsFixedOrTheLargestSampleWithHeadroom) {
    SampleRing ring(10);
    for (double v : {0.0, 0.0, 0.0}) ring.Push(v);
    EXPECT_EQ(ScaleTop(ring, true, 100), 100);
    EXPECT_EQ(ScaleTop(ring, false, 100), 1) << "all zero: at least 1";
    ring.Push(40);
    // The headroom is 15 %: 40 * 1.15 = 46. With the fixed flag set, the samples play no part.
    EXPECT_DOUBLE_EQ(ScaleTop(ring, false, 100), 46);
}

TEST(ChartRules, PointsSitNewestAtTheRightAndClampToTheChart) {
    SampleRing ring(11);  // step 10 in a 100-wide chart
    ring.Push(0);
    ring.Push(50);
    ring.Push(150);  // above the fixed top of 100
    const double w = 100;
    const double h = 54;
    // The step is the width over capacity minus one, 100 / 10. Three samples span two steps, so
    // the first sits at 100 - 2 * 10 = 80.
    EXPECT_DOUBLE_EQ(Geometry(ring, w).step, 10);
    EXPECT_DOUBLE_EQ(Geometry(ring, w).x0, 80) << "part-filled: grows from the right";
    EXPECT_EQ(Point(ring, 0, w, h, 100), QPointF(80, 52)) << "zero on the bottom (h - 2)";
    // Two pixels stay free at the top and bottom, leaving 54 - 4 = 50 for the scale: 52 - 0.5 * 50
    // = 27. The sample 150 is held at the full 50 and lands on y = 2.
    EXPECT_EQ(Point(ring, 1, w, h, 100), QPointF(90, 27));
    EXPECT_EQ(Point(ring, 2, w, h, 100), QPointF(100, 2)) << "above the top: drawn at y = 2";
}

TEST(ChartRules, HoverPicksTheNearestSampleRoundingHalfToEven) {
    SampleRing ring(11);
    for (int i = 0; i < 5; ++i) ring.Push(i);  // x0 = 60, points at 60, 70, ... 100
    const double w = 100;
    // Nearness alone does not count: a position before the first point has no sample, even 0.1
    // away from it.
    EXPECT_EQ(HoverIndex(ring, 59.9, w), -1) << "left of the first point";
    EXPECT_EQ(HoverIndex(ring, 60, w), 0);
    EXPECT_EQ(HoverIndex(ring, 64, w), 0);
    EXPECT_EQ(HoverIndex(ring, 65, w), 0) << "0.5 rounds to even";
    EXPECT_EQ(HoverIndex(ring, 75, w), 2) << "1.5 rounds to even";
    EXPECT_EQ(HoverIndex(ring, 100, w), 4);
    EXPECT_EQ(HoverIndex(SampleRing(11), 50, w), -1);
}

TEST(ChartRules, RingEasesAndDrawsNoArcAtOrBelowATenth) {
    // One step covers 12 % of the remaining distance. Such steps would never quite arrive, hence
    // the snap close to the target.
    EXPECT_DOUBLE_EQ(RingEaseStep(0, 100), 12);
    EXPECT_DOUBLE_EQ(RingEaseStep(99.85, 100), 100) << "snaps within 0.2";
    EXPECT_EQ(RingSweep(0.1), 0);
    EXPECT_EQ(RingSweep(0), 0);
    // A full ring stops just short of 360 degrees, and other values scale with it: 50 gives half
    // of 359.9.
    EXPECT_DOUBLE_EQ(RingSweep(100), 359.9);
    EXPECT_DOUBLE_EQ(RingSweep(50), 179.95);
}

TEST(ChartRules, BarListRowsGeometryAndLevels) {
    // The label takes 36 % of the width up to 170: 300 gives 108, while 1000 would give 360 and is
    // held at 170.
    EXPECT_DOUBLE_EQ(BarLabelWidth(300), 108);
    EXPECT_DOUBLE_EQ(BarLabelWidth(1000), 170);
    EXPECT_DOUBLE_EQ(BarLength(300, 30), 300 - 108 - 30 - 12);
    // A width of 20 leaves less than nothing after the label, the value and the gap, so the length
    // is held at 0.
    EXPECT_EQ(BarLength(20, 30), 0);
    // The limits belong to the higher level: 70 is already level 1 and 90 already level 2.
    const std::tuple<double, int> levels[] = {{0, 0}, {69.9, 0}, {70, 1}, {89.9, 1}, {90, 2}, {150, 2}};
    for (const auto& [value, level] : levels) EXPECT_EQ(BarLevel(value, 100), level) << value;
    EXPECT_DOUBLE_EQ(BarFill(150, 100, 80), 80) << "above the maximum fills the bar";
    EXPECT_DOUBLE_EQ(BarFill(-5, 100, 80), 0);
    EXPECT_DOUBLE_EQ(BarFill(25, 100, 80), 20);
}

TEST_F(ThemeTest, LiveChartDrawsItsLineAndTheHoverReadOutShowsTheRealValue) {
    // Spanish number format gives the decimal comma expected in the read-out. The setting is
    // shared by the process, so the last line of the test takes it back.
    Culture::SetCurrentForTests(Culture::FromName("es-ES"));
    Th::Accent = QColor(255, 0, 0);
    LiveChart chart(11, 60);
    chart.resize(100, 60);
    chart.Push(10);
    EXPECT_EQ(CountNear(Render(chart), QColor(255, 0, 0), 60), 0) << "one sample: no line";
    chart.SetAll({5, 250, 50});
    EXPECT_EQ(chart.Count(), 3u);
    EXPECT_EQ(chart.At(1), 250);
    EXPECT_GT(CountNear(Render(chart), QColor(255, 0, 0), 60), 20);
    chart.Format = "0.0";
    chart.Unit = "ms";
    EXPECT_EQ(chart.ReadOut(1), QString::fromUtf8("250,0 ms"));
    chart.show();
    // Three samples in a chart 100 wide with 11 places sit at x = 80, 90 and 100, so x = 91 picks
    // index 1 and x = 40 lies before the first.
    QTest::mouseMove(&chart, QPoint(91, 30));
    EXPECT_EQ(chart.HoveredIndex(), 1);
    QTest::mouseMove(&chart, QPoint(40, 30));
    EXPECT_EQ(chart.HoveredIndex(), -1);

    chart.SetAll(std::vector<double>(20, 1.0));
    EXPECT_EQ(chart.Count(), 11u) << "keeps the last capacity values";
    Culture::SetCurrentForTests(std::nullopt);
}

TEST_F(ThemeTest, RingClampsAndEasesToItsTarget) {
    Ring ring(120);
    ring.Value(150);
    EXPECT_EQ(ring.Target(), 100);
    EXPECT_TRUE(ring.Animating());
    // The time limit turns an animation that does not end into a failed check instead of a hang;
    // waiting through Qt keeps its timers running meanwhile.
    QElapsedTimer clock;
    clock.start();
    while (ring.Animating() && clock.elapsed() < 10000) QTest::qWait(5);
    // Exact equality works because the easing snaps onto its target.
    EXPECT_EQ(ring.Shown(), 100);
    ring.Value(-5);
    EXPECT_EQ(ring.Target(), 0);
    Th::ReduceMotion = true;
    // With reduced motion the value jumps at once, even though the ring was just sent towards 0.
    ring.Value(42);
    EXPECT_EQ(ring.Shown(), 42);
    EXPECT_FALSE(ring.Animating());
}

TEST_F(ThemeTest, RingArcStartsAtTheTop) {
    Th::ReduceMotion = true;
    Th::Glow = false;
    Ring ring(120);
    ring.Color = QColor(0, 255, 0);
    ring.Value(25);
    const QImage image = Render(ring, 1.0, Qt::black);
    // r = 50 around (60, 60): a quarter clockwise from the top covers the
    // upper right, not the upper left.
    EXPECT_TRUE(Near(image.pixelColor(60 + 35, 60 - 35), QColor(0, 255, 0), 30));
    // An offset of 35 both ways is 49.5 from the centre, on the ring itself. This side must show
    // the bare track colour.
    EXPECT_TRUE(Near(image.pixelColor(60 - 35, 60 - 35), Th::Surface3, 8));
}

TEST_F(ThemeTest, GlowBarShowsOnlyTheTrackAtZero) {
    Th::Accent = QColor(255, 0, 0);
    GlowBar bar(6);
    EXPECT_EQ(bar.height(), 6 + 2 * GlowBar::kGlowRoom);
    bar.resize(200, bar.height());
    bar.Color = Th::Accent;
    // The middle row of the track: below the glow's room, half of the 6 pixel thickness down.
    const int mid = GlowBar::kGlowRoom + 3;
    EXPECT_EQ(CountNear(Render(bar, 1.0, Qt::black), QColor(255, 0, 0), 80), 0);
    bar.SetValue(0.5);
    const QImage half = Render(bar, 1.0, Qt::black);
    // Half of 200 ends the fill near x = 100, so 96 lies just inside it and 150 on the bare track.
    EXPECT_TRUE(Near(half.pixelColor(96, mid), QColor(255, 0, 0), 40));
    EXPECT_LT(half.pixelColor(150, mid).red(), 60);
    // The tip's glow reaches above the bar; without glow nothing does.
    EXPECT_GT(half.pixelColor(100, mid - 6).red(), 30);
    Th::Glow = false;
    EXPECT_LT(Render(bar, 1.0, Qt::black).pixelColor(100, mid - 6).red(), 5);
    bar.SetValue(0);
    Th::Glow = true;
    EXPECT_EQ(CountNear(Render(bar, 1.0, Qt::black), QColor(255, 0, 0), 120), 0) << "value 0: only the track";
}

TEST_F(ThemeTest, BarListColoursRowsByLevelAndSizesToItsRows) {
    BarList list;
    list.SetRows({{"CPU", 50, "50 %"}, {"Memoria", 70, "70 %"}, {"Disco", 90, "90 %"}});
    // Three rows of 22.
    EXPECT_EQ(list.height(), 66);
    EXPECT_EQ(list.FillColor(list.Rows()[0]), list.Color);
    EXPECT_EQ(list.FillColor(list.Rows()[1]), Th::Warn);
    EXPECT_EQ(list.FillColor(list.Rows()[2]), Th::Bad);
    list.SetRows({});
    EXPECT_EQ(list.height(), 22) << "at least one row's height";
}

}  // namespace
}  // namespace kz::ui
