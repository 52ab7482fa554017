// The game-analysis page's rules over plain values.
#include <gtest/gtest.h>

#include <numeric>

#include "tests/ui/qt_app.h"
#include "ui/pages/performance/game_analysis_rules.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using namespace GameAnalysisRules;

// The colours compared below come from the theme, hence the theme fixture. The culture is passed
// to the rules as an argument: es-ES writes a decimal comma and a space before the percent sign.
class GameAnalysisRulesTest : public testing::ThemeTest {
protected:
    const Culture es = Culture::FromName("es-ES");
};

TEST_F(GameAnalysisRulesTest, TheDurationPreferencePreselectsItsEntryOrTheFirst) {
    // There are two fallbacks: a missing value gives the default of 60, while a number that is not
    // offered, such as 45 below, gives the first entry. A number stored as 300.0 still matches
    // 300.
    EXPECT_EQ(DurationKey(JsonValue::object()), "60");
    EXPECT_EQ(DurationKey(JsonValue{{"fps_duration", 120}}), "120");
    EXPECT_EQ(DurationKey(JsonValue{{"fps_duration", 300.0}}), "300");
    EXPECT_EQ(DurationKey(JsonValue{{"fps_duration", 45}}), "30");
    EXPECT_EQ(DurationKey(JsonValue{{"fps_duration", "60"}}), "60") << "not a number: the default";
    EXPECT_EQ(Durations().front().second, "30 segundos");
    EXPECT_EQ(Durations().back().second, "5 minutos");
}

TEST_F(GameAnalysisRulesTest, KnownGamesAreNamedAndTheFirstIsSelected) {
    // Three processes give four entries, as the automatic one with the empty key goes first. The
    // rest keep the order they came in.
    const ProcessChoice choice = ProcessEntries({"chrome.exe", "CS2.exe", "eldenring.exe"});
    ASSERT_EQ(choice.entries.size(), 4u);
    EXPECT_EQ(choice.entries[0], (std::pair<QString, QString>{"", "Juego en primer plano (automático)"}));
    EXPECT_EQ(choice.entries[1].second, "chrome.exe");
    EXPECT_EQ(choice.entries[2].second, "Counter-Strike 2 (CS2.exe)");
    // The selection holds the process name and not the title shown. eldenring.exe comes later in
    // the list and does not replace it.
    EXPECT_EQ(choice.selected, "CS2.exe");
    EXPECT_EQ(ProcessEntries({"chrome.exe"}).selected, "") << "no known game: the automatic entry";
}

TEST_F(GameAnalysisRulesTest, TenThousandFrameTimesGiveSixHundredPointsWithTheFirstAndTheLast) {
    // Each time equals its own index, so the value of a point tells which frame it was taken from.
    std::vector<double> times(10000);
    std::iota(times.begin(), times.end(), 0.0);
    const std::vector<double> points = ChartPoints(times);
    ASSERT_EQ(points.size(), 600u);
    EXPECT_EQ(points.front(), 0);
    EXPECT_EQ(points.back(), 9999);
    // The position is cut down, not rounded: 16.69 gives frame 16. Scaling by 9999 / 599 makes
    // point 0 the first frame and point 599 the last.
    EXPECT_EQ(points[1], 16);      // 1 x 9999 / 599 = 16.69
    EXPECT_EQ(points[300], 5007);  // 300 x 9999 / 599 = 5007.84
    // Up to 600 values come back unchanged, and so does an empty list.
    for (const std::size_t n : {600u, 17u, 0u}) {
        const std::vector<double> few(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(n));
        EXPECT_EQ(ChartPoints(few), few) << n;
    }
}

TEST_F(GameAnalysisRulesTest, TileColoursAtTheirThresholds) {
    // The low figure is judged as a share of the average. The limits of 80 % and 60 % belong to
    // the better colour, so 80 of 100 is still good and 79.9 is not.
    EXPECT_EQ(LowTileColour(80, 100), Th::Good);
    EXPECT_EQ(LowTileColour(79.9, 100), Th::Warn);
    EXPECT_EQ(LowTileColour(60, 100), Th::Warn);
    EXPECT_EQ(LowTileColour(59.9, 100), Th::Bad);
    EXPECT_EQ(PacingColour(80), Th::Good);
    EXPECT_EQ(PacingColour(79), Th::Warn);
    EXPECT_EQ(PacingColour(60), Th::Warn);
    EXPECT_EQ(PacingColour(59), Th::Bad);
}

TEST_F(GameAnalysisRulesTest, TheFiguresLineOfTheSamples) {
    LiveSample a, b;
    a.Cpu = 40;
    a.PerThread = {10, 90, 30};
    a.Ram = 61;
    b.Cpu = 50;
    b.Ram = 72.4;  // b has no per-thread figures: its core counts 0
    // Both 45s are averages, from different numbers: (40 + 50) / 2 for the CPU and (90 + 0) / 2
    // for the busiest core. The memory figure is the highest sample, 72.4, rounded.
    EXPECT_EQ(FiguresLine({a, b}, es), "CPU media 45 % · núcleo más cargado 45 % · GPU sin datos · RAM máx 72 %");
    b.Gpu = 97;
    // The sample without a GPU figure does not pull the number down: it is 97 and not 48.5.
    EXPECT_EQ(FiguresLine({a, b}, es), "CPU media 45 % · núcleo más cargado 45 % · GPU 97 % · RAM máx 72 %");
    // No samples give zeros rather than a division by zero, and the GPU still reads as having no
    // data.
    EXPECT_EQ(FiguresLine({}, es), "CPU media 0 % · núcleo más cargado 0 % · GPU sin datos · RAM máx 0 %");
}

// The other figures follow from fps: 100 gives lows of 80 and 60 and a frame time of 10 ms. Two
// runs therefore differ by the same percentage in the average and in both lows.
JsonValue StoredRun(const std::string& app, const std::string& when, double fps) {
    FrameStats s;
    s.Frames = 1000;
    s.AvgFps = fps;
    s.Low1 = fps * 0.8;
    s.Low01 = fps * 0.6;
    s.FrametimeAvgMs = 1000 / fps;
    s.Stutters = 3;
    return RunObject(s, app, when, "gpu");
}

TEST_F(GameAnalysisRulesTest, TheRunObjectKeepsTheKeyOrderAndFiftyRuns) {
    const JsonValue run = StoredRun("game.exe", "2026-01-02 10:00", 100);
    std::vector<std::string> keys;
    for (const auto& item : run.items()) keys.push_back(item.key());
    // The first eleven keys are the frame statistics, followed by the three values passed beside
    // them. Vectors are compared, so a change of order fails as well as a missing key.
    EXPECT_EQ(keys, (std::vector<std::string>{"frames", "seconds", "avg_fps", "low_1", "low_01", "frametime_avg_ms",
                                              "frametime_p99_ms", "stutters", "micro_stutters", "frametime_std_ms",
                                              "pacing_score", "app", "when", "bottleneck"}));
    JsonValue runs = JsonValue::array();
    // Run i has i + 1 fps, so the rate tells which run is which. Adding 10 to the minute keeps it
    // at two digits.
    for (int i = 0; i < 50; ++i)
        runs = Appended(runs, StoredRun("game.exe", "2026-01-02 10:" + std::to_string(10 + i), i + 1));
    ASSERT_EQ(runs.size(), 50u);
    runs = Appended(runs, StoredRun("game.exe", "2026-01-02 11:00", 51));
    ASSERT_EQ(runs.size(), 50u);
    EXPECT_EQ(Json::Num(runs.front(), "avg_fps", 0), 2) << "the oldest dropped";
    EXPECT_EQ(Json::Num(runs.back(), "avg_fps", 0), 51);
    // A stored value that is not an array is replaced by a new array holding just the new run.
    EXPECT_EQ(Appended(JsonValue("roto"), run).size(), 1u);
}

TEST_F(GameAnalysisRulesTest, TheHistoryComparesRunsOfTheSameAppIgnoringCase) {
    JsonValue runs = JsonValue::array();
    runs.push_back(StoredRun("Game.exe", "2026-01-02 10:00", 100));
    runs.push_back(StoredRun("other.exe", "2026-01-02 10:05", 50));
    runs.push_back(StoredRun("game.exe", "2026-01-02 10:10", 110));
    const std::vector<HistoryRow> rows = History(runs, es);
    ASSERT_EQ(rows.size(), 3u);
    // Runs are stored oldest first and listed newest first, so row 0 is the third one stored.
    EXPECT_EQ(rows[0].title, "game.exe · 2026-01-02 10:10");
    // A plus means better. The frame time fell from 10 to 9.09 ms, which is 9.1 % less and is
    // shown as +9,1 %. The other.exe run in between is skipped when the earlier run is looked up.
    EXPECT_EQ(rows[0].change, "Respecto a la anterior: FPS +10 % · 1 % +10 % · 0,1 % +10 % · frametime +9,1 %");
    EXPECT_EQ(rows[0].figures, "110 FPS · 1% 88 · 3 tirones");
    EXPECT_EQ(rows[1].change, "") << "another application never compares";
    EXPECT_EQ(rows[2].change, "") << "a first run has no second line";

    // Figures missing from the map are left out of the text, and a change of zero is written with
    // a plus.
    std::map<std::string, double> worse{{"avg_fps", -3.5}, {"low_1", 0}};
    EXPECT_EQ(ChangeText(worse, es), "FPS -3,5 % · 1 % +0 %");

    JsonValue many = JsonValue::array();
    for (int i = 0; i < 20; ++i)
        many.push_back(StoredRun("game.exe", "2026-01-02 10:" + std::to_string(10 + i), 60 + i));
    const std::vector<HistoryRow> newest = History(many, es);
    // At most twelve of the twenty runs are listed. Their rates go from 60 to 79, so the rows run
    // from 79 down to 68.
    ASSERT_EQ(newest.size(), 12u);
    // The low is 0.8 of the rate, shown without decimals: 63.2 becomes 63, and 54.4 in the last
    // row becomes 54.
    EXPECT_EQ(newest.front().figures, "79 FPS · 1% 63 · 3 tirones");
    EXPECT_EQ(newest.back().figures, "68 FPS · 1% 54 · 3 tirones");
    EXPECT_TRUE(History(JsonValue::array(), es).empty());
}

}  // namespace
}  // namespace kz::ui
