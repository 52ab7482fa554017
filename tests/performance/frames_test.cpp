/*
 * Checks frame-time analysis from CSV text to statistics, with short inputs whose results can be
 * worked out by hand. FrameCsvReader turns lines into an application name and a time in
 * milliseconds, and Frames::FrameColumn ranks the header names that may hold that time.
 * Frames::Compute condenses a series of times into statistics, Frames::Compare sets the JSON form
 * of two runs side by side, and LiveWindow gives a running rate for one application.
 */
#include "core/performance/frames.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/rounding.h"
#include "core/performance/frame_capture.h"
#include "core/performance/frame_csv.h"

namespace kz {
namespace {

std::vector<double> Repeat(double ms, int n) {
    return std::vector<double>(static_cast<std::size_t>(n), ms);
}

TEST(FramesCompute, NeedsTenValidFrames) {
    EXPECT_FALSE(Frames::Compute(Repeat(16.7, 9)).has_value());
    // Frames outside 0.05 < t < 5000 do not count towards the ten.
    std::vector<double> series = Repeat(16.7, 9);
    series.push_back(0.05);
    series.push_back(5000);
    EXPECT_FALSE(Frames::Compute(series).has_value());
    // 0.06 lies just inside the lower bound and is the tenth valid frame. The series holds 12
    // values by now, but the two on the bounds stay out.
    series.push_back(0.06);
    ASSERT_TRUE(Frames::Compute(series).has_value());
    EXPECT_EQ(Frames::Compute(series)->Frames, 10);
}

TEST(FramesCompute, SteadyFramesScoreFullPacing) {
    // Ten frames of 16.7 ms make 167 ms, reported as 0.17 s, and 1000 / 16.7 = 59.88 becomes 59.9
    // fps. Identical frames make the average, the lows and the 99th percentile coincide.
    const auto s = Frames::Compute(Repeat(16.7, 10));
    ASSERT_TRUE(s.has_value());
    EXPECT_EQ(s->Frames, 10);
    EXPECT_DOUBLE_EQ(s->Seconds, 0.17);
    EXPECT_DOUBLE_EQ(s->AvgFps, 59.9);
    EXPECT_DOUBLE_EQ(s->Low1, 59.9);
    EXPECT_DOUBLE_EQ(s->Low01, 59.9);
    EXPECT_DOUBLE_EQ(s->FrametimeAvgMs, 16.7);
    EXPECT_DOUBLE_EQ(s->FrametimeP99Ms, 16.7);
    EXPECT_EQ(s->Stutters, 0);
    EXPECT_EQ(s->MicroStutters, 0);
    EXPECT_DOUBLE_EQ(s->FrametimeStdMs, 0);
    EXPECT_DOUBLE_EQ(s->PacingScore, 100);
}

TEST(FramesCompute, StuttersAndMicroStuttersAgainstTheMedian) {
    struct Case {
        double spike;
        int stutters;
        int micro;
    } cases[] = {
        {25, 1, 0},  // above twice the median
        {17, 0, 1},  // 4 ms or more above the frame before, within 1.5 to 2 times the median
        {15, 0, 0},  // exactly 1.5 times the median is not a micro-stutter
        {20, 0, 1},  // exactly twice the median is still one
    };
    for (const Case& c : cases) {
        // Eleven frames of 10 ms keep the median at 10 whatever the spike is, so the limits are 15
        // and 20 ms. The spike needs a frame before it to be judged as a micro-stutter: 17 follows
        // 10, a rise of 7 ms.
        std::vector<double> series = Repeat(10, 11);
        series.insert(series.begin() + 5, c.spike);
        const auto s = Frames::Compute(series);
        ASSERT_TRUE(s.has_value());
        EXPECT_EQ(s->Stutters, c.stutters) << c.spike;
        EXPECT_EQ(s->MicroStutters, c.micro) << c.spike;
        // The 15 ms spike counts as neither kind and still has to cost points, so the score does
        // not rest on the two counters alone.
        EXPECT_LT(s->PacingScore, 100) << c.spike;
    }
}

TEST(FramesCompute, PacingScoreIsClampedAtZero) {
    std::vector<double> series = Repeat(1, 10);
    // 4000 ms is below the 5000 ms bound, so this frame is counted and not filtered out.
    series.push_back(4000);
    const auto s = Frames::Compute(series);
    ASSERT_TRUE(s.has_value());
    EXPECT_DOUBLE_EQ(s->PacingScore, 0);
    EXPECT_EQ(s->Stutters, 1);
}

TEST(FrameStats, JsonHasTheElevenKeysInOrder) {
    const auto s = Frames::Compute(Repeat(16.7, 10));
    ASSERT_TRUE(s.has_value());
    const JsonValue j = s->ToJson();
    std::vector<std::string> keys;
    // Iterating shows the stored key order, so a reordered key fails the comparison as well as a
    // missing one.
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"frames", "seconds", "avg_fps", "low_1", "low_01", "frametime_avg_ms",
                                              "frametime_p99_ms", "stutters", "micro_stutters", "frametime_std_ms",
                                              "pacing_score"}));
    EXPECT_TRUE(j["frames"].is_number_integer());
    EXPECT_TRUE(j["stutters"].is_number_integer());
    EXPECT_TRUE(j["micro_stutters"].is_number_integer());
    EXPECT_DOUBLE_EQ(j["avg_fps"].get<double>(), 59.9);
}

TEST(FramesCompare, PositiveChangeMeansTheSecondRunIsBetter) {
    // The application names match regardless of letter case. avg_fps gives (60 - 50) / 50 = 20 %
    // and low_1 gives (30 - 40) / 40 = -25 %. Less is better for frametime_avg_ms, so its sign is
    // turned: (20 - 16) / 20 = 20 %. low_01 starts at 0, which cannot be a divisor, and is left
    // out.
    const JsonValue a = {{"app", "Game.exe"}, {"avg_fps", 50}, {"low_1", 40}, {"low_01", 0}, {"frametime_avg_ms", 20}};
    const JsonValue b = {{"app", "game.exe"}, {"avg_fps", 60}, {"low_1", 30}, {"low_01", 25}, {"frametime_avg_ms", 16}};
    const auto change = Frames::Compare(a, b);
    EXPECT_EQ(change, (std::map<std::string, double>{{"avg_fps", 20.0}, {"low_1", -25.0}, {"frametime_avg_ms", 20.0}}));
}

TEST(FramesCompare, MissingOrUnreadableKeysAndOtherAppsLeaveKeysOut) {
    // avg_fps is text in the first run, low_1 is absent from the second, and frametime_avg_ms is 0
    // there. Each of these drops its own key.
    const JsonValue a = {{"app", "game.exe"}, {"avg_fps", "mucho"}, {"low_1", 40}, {"frametime_avg_ms", 20}};
    const JsonValue b = {{"app", "game.exe"}, {"avg_fps", 60}, {"frametime_avg_ms", 0}};
    EXPECT_TRUE(Frames::Compare(a, b).empty());
    const JsonValue other = {{"app", "otro.exe"}, {"avg_fps", 60}};
    const JsonValue same = {{"app", "game.exe"}, {"avg_fps", 50}};
    EXPECT_TRUE(Frames::Compare(same, other).empty());
    // A run without "app" belongs to the application "".
    const JsonValue noApp = {{"avg_fps", 50}};
    EXPECT_TRUE(Frames::Compare(noApp, same).empty());
    EXPECT_EQ(Frames::Compare(noApp, JsonValue{{"app", ""}, {"avg_fps", 55}}).at("avg_fps"), 10.0);
    EXPECT_TRUE(Frames::Compare(JsonValue::array(), JsonValue("texto")).empty());
}

TEST(FramesFrameColumn, PreferenceOrderAndExactNames) {
    // Preference beats position: MsBetweenPresents at index 2 wins over MsBetweenDisplayChange at
    // index 1. Names are not trimmed, so a leading space gives -1.
    struct Case {
        std::vector<std::string> header;
        int index;
    } cases[] = {
        {{"Application", "MsBetweenDisplayChange", "MsBetweenPresents"}, 2},
        {{"Application", "FrameTime"}, 1},
        {{"MsBetweenDisplayChange"}, 0},
        {{"Application", "msBetweenPresents", "FrameTime"}, 1},
        {{"Application", "msbetweenpresents"}, -1},
        {{" MsBetweenPresents"}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Frames::FrameColumn(c.header), c.index) << ::testing::PrintToString(c.header);
}

struct Fed {
    std::vector<std::pair<std::string, double>> frames;
    std::string recent;
};

Fed FeedAll(const std::vector<std::string>& lines, bool filtered) {
    FrameCsvReader reader(filtered);
    Fed fed;
    // One reader gets the lines in order, since the header it finds decides how later rows are
    // read.
    for (const std::string& line : lines)
        if (auto row = reader.Feed(line)) fed.frames.emplace_back(std::string(row->App), row->Ms);
    fed.recent = reader.RecentText();
    return fed;
}

TEST(FrameCsvReader, UsesThePreferredColumnAndTheApplicationColumn) {
    const Fed fed = FeedAll({"Application,MsBetweenDisplayChange,MsBetweenPresents", "g.exe,10,20"}, false);
    EXPECT_EQ(fed.frames, (std::vector<std::pair<std::string, double>>{{"g.exe", 20}}));
    EXPECT_EQ(FeedAll({"Application,FrameTime", "g.exe,7.5"}, false).frames.at(0).second, 7.5);
    EXPECT_EQ(FeedAll({"Application,MsBetweenDisplayChange", "g.exe,8"}, false).frames.at(0).second, 8);
    // A header whose frame column has the wrong letter case is no header.
    const Fed none = FeedAll({"Application,msbetweenpresents", "g.exe,8"}, false);
    EXPECT_TRUE(none.frames.empty());
    EXPECT_EQ(none.recent, "Application,msbetweenpresents g.exe,8");
}

TEST(FrameCsvReader, KeepsTheLastFiveLinesBeforeTheHeader) {
    // Blank lines take none of the five places, so "uno" and "dos" are the ones pushed out. The
    // header and what follows it are not added.
    const Fed fed = FeedAll({"uno", "", "dos", "tres", "   ", "cuatro", "cinco", "seis", "siete",
                             "Application,MsBetweenPresents", "g.exe,16", "tras la cabecera"},
                            false);
    EXPECT_EQ(fed.recent, "tres cuatro cinco seis siete");
    EXPECT_EQ(fed.frames.size(), 1u);
}

TEST(FrameCsvReader, FrameTimesOutsideTheRangeOrUnreadableAreSkipped) {
    // Both bounds are exclusive. Spaces around a number are accepted and 1e1 reads as 10. A
    // decimal comma splits the field, so "16,7" and "16,7x" both give 16.
    const Fed fed =
        FeedAll({"Application,MsBetweenPresents", "g.exe,0.05", "g.exe,5000", "g.exe,0.06", "g.exe,4999.9",
                 "g.exe, 16.7 ", "g.exe,NA", "g.exe,", "g.exe,1e1", "g.exe,16,7", "g.exe,-3", "g.exe,16,7x"},
                false);
    std::vector<double> times;
    for (auto& f : fed.frames) times.push_back(f.second);
    EXPECT_EQ(times, (std::vector<double>{0.06, 4999.9, 16.7, 10, 16, 16}));
}

TEST(FrameCsvReader, ShortRowsAndMissingApplicationColumn) {
    // The row lacks the frame field: skipped. The application lies beyond a
    // short row: it is "".
    const Fed fed = FeedAll({"MsBetweenPresents,Application", "16", "17,g.exe", ""}, false);
    EXPECT_EQ(fed.frames, (std::vector<std::pair<std::string, double>>{{"", 16}, {"g.exe", 17}}));
    const Fed noAppColumn = FeedAll({"ProcessID,MsBetweenPresents", "4,16", "5"}, false);
    EXPECT_EQ(noAppColumn.frames, (std::vector<std::pair<std::string, double>>{{"", 16}}));
}

TEST(FrameCsvReader, CompositorAndToolRowsOnlyWithAFilter) {
    // Without a filter the reader drops dwm.exe in either letter case and names that begin with
    // presentmon, presentmonitor.exe included. dwm.exe.bak stays, because the compositor's name is
    // matched whole.
    const std::vector<std::string> lines = {
        "Application,MsBetweenPresents", "DWM.EXE,16",     "dwm.exe,16", "PresentMon-2.6.0-x64.exe,16",
        "presentmonitor.exe,16",         "dwm.exe.bak,16", "game.exe,16"};
    std::vector<std::string> unfiltered, filtered;
    for (auto& f : FeedAll(lines, false).frames) unfiltered.push_back(f.first);
    for (auto& f : FeedAll(lines, true).frames) filtered.push_back(f.first);
    EXPECT_EQ(unfiltered, (std::vector<std::string>{"dwm.exe.bak", "game.exe"}));
    EXPECT_EQ(filtered.size(), 6u);
    EXPECT_EQ(filtered.front(), "DWM.EXE");
}

TEST(LiveWindow, ReportsTheLastSecondAtMostEveryQuarterSecond) {
    LiveWindow w;
    EXPECT_FALSE(w.Add("g.exe", 16, 10.0).has_value());  // one entry is no rate
    EXPECT_EQ(w.Add("g.exe", 16, 10.01), 62.5);          // 2 frames in 32 ms
    EXPECT_FALSE(w.Add("g.exe", 16, 10.2).has_value());  // within 0.25 s of the report
    // A new report is due 0.25 s after the one at 10.01. The frame at 10.2 gave no report but was
    // stored, so four frames over 16 + 16 + 16 + 20 = 68 ms give 58.8.
    EXPECT_EQ(w.Add("g.exe", 20, 10.26), RoundHalfEven(4 * 1000.0 / 68, 1));
    // Entries more than 1 s older than now leave the window.
    EXPECT_EQ(w.Add("g.exe", 10, 11.15), RoundHalfEven(3 * 1000.0 / 46, 1));
    // Another application starts a new window.
    EXPECT_FALSE(w.Add("h.exe", 10, 11.5).has_value());
    EXPECT_EQ(w.Add("h.exe", 10, 11.51), 100.0);
}

}  // namespace
}  // namespace kz
