// The in-game overlay's rules, its canvas by pixels and its window over a
// fake capture.
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <memory>
#include <random>

#include "core/analysis/live_sample.h"
#include "core/base/ascii.h"
#include "core/performance/frames.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/storage/app_prefs.h"
#include "tests/ui/qt_app.h"
#include "ui/overlay_canvas.h"
#include "ui/overlay_rules.h"
#include "ui/overlay_window.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using namespace OverlayRules;
using testing::ThemeTest;

// A capture's readers over lists the test fills, with FrameCapture's rules.
struct FakeData {
    // A list of pairs keeps the order of arrival, which decides ties in MainApp. Add keeps the
    // names unique regardless of letter case.
    std::vector<std::pair<std::string, std::vector<double>>> apps;  // in order of first frame
    std::optional<std::string> error;
    // Stop clears it; a test can also clear it by hand to imitate a capture that ended by itself.
    bool running = true;
    int restored = 0;
    // Counted rather than flagged, so a test can tell one stop from a repeated one.
    int stops = 0;
    // Appends n frames of ms milliseconds each. A name that differs only in letter case joins the
    // existing entry, which keeps its first spelling.
    void Add(const std::string& app, std::size_t n, double ms) {
        for (auto& [name, times] : apps)
            if (Ascii::EqualsIgnoreCase(name, app)) {
                times.insert(times.end(), n, ms);
                return;
            }
        apps.push_back({app, std::vector<double>(n, ms)});
    }
};

// A reader over data that it shares with the test. The window owns the reader, while the test
// keeps its own pointer to the data and can add frames, set an error or end the capture after the
// start.
class FakeFrames : public OverlayFrames {
public:
    explicit FakeFrames(std::shared_ptr<FakeData> data) : data_(std::move(data)) {}
    std::map<std::string, int, AppNameLess> AppCounts() const override {
        std::map<std::string, int, AppNameLess> counts;
        for (const auto& [name, times] : data_->apps) counts[name] = static_cast<int>(times.size());
        return counts;
    }
    // The application with the most frames. The strict comparison keeps the earlier one on a tie,
    // and the result is empty when there is no application or the best one has no frames.
    std::string MainApp() const override {
        const std::vector<double>* best = nullptr;
        std::string name;
        for (const auto& [app, times] : data_->apps)
            if (!best || times.size() > best->size()) best = &times, name = app;
        return best && !best->empty() ? name : std::string();
    }
    // Walks back from the newest frame until the sum reaches ms, so the frame that crosses the
    // limit is still included. With frames of 10 ms and a limit of 25, the sum is 20 before the
    // third frame, which is taken too: three frames, 30 ms.
    std::vector<double> Recent(std::string_view app, double ms) const override {
        const std::vector<double> all = All(app);
        std::vector<double> out;
        double sum = 0;
        for (auto it = all.rbegin(); it != all.rend() && sum < ms; ++it) {
            // Inserting at the front returns the frames oldest first, although they are visited
            // newest first.
            out.insert(out.begin(), *it);
            sum += *it;
        }
        return out;
    }
    // Finds the name in any letter case and gives an empty list for an application without an
    // entry, so Recent needs no check of its own.
    std::vector<double> All(std::string_view app) const override {
        for (const auto& [name, times] : data_->apps)
            if (Ascii::EqualsIgnoreCase(name, app)) return times;
        return {};
    }
    std::optional<std::string> Error() const override { return data_->error; }
    bool IsRunning() const override { return data_->running; }
    int RestoredProviders() const override { return data_->restored; }
    void Stop() override {
        ++data_->stops;
        data_->running = false;
    }

private:
    std::shared_ptr<FakeData> data_;
};

// Base fixture for the rules, the canvas and the window: it fixes the culture and starts each test
// from reset preferences, since both are shared by the whole process.
class Overlay : public ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // The expected texts use the Spanish decimal comma, as in "10,0 ms", whatever culture the
        // machine has.
        Culture::SetCurrentForTests(Culture::FromName("es-ES"));
        App::ResetPrefsForTests();
    }
    void TearDown() override {
        // Takes the forced culture away again, so that it does not leak into other tests; the base
        // class is torn down last, in the reverse order of SetUp.
        Culture::SetCurrentForTests(std::nullopt);
        App::ResetPrefsForTests();
        ThemeTest::TearDown();
    }
    // Merges the given keys into the current preferences; keys that are not named keep their
    // values.
    static void SetPrefs(const JsonValue& values) {
        JsonValue prefs = App::Prefs();
        for (const auto& [key, value] : values.items()) prefs[key] = value;
        App::SetPrefs(prefs);
    }
};

TEST_F(Overlay, ThePreferencesGiveStyleOpacityAndSize) {
    struct Case {
        JsonValue prefs;
        const char* style;
        double opacity;
        QSize size;
    } cases[] = {
        {JsonValue::object(), "compact", 0.8, {204, 104}},
        {{{"overlay_opacity", 80}, {"overlay_style", "mini"}}, "mini", 0.8, {178, 42}},
        {{{"overlay_opacity", 150}, {"overlay_style", "full"}}, "full", 1.0, {226, 214}},
        {{{"overlay_opacity", -5}, {"overlay_style", "enorme"}}, "enorme", 0.0, {204, 104}},
    };
    for (const Case& c : cases) {
        // The opacity preference is a percentage held between 0 and 100: 150 gives 1.0 and -5
        // gives 0.0. An unknown style keeps its name but takes the compact size, and empty
        // preferences give compact at 0.8.
        const Look look = LookFromPrefs(c.prefs);
        EXPECT_EQ(look.style, c.style) << c.prefs.dump();
        EXPECT_DOUBLE_EQ(look.opacity, c.opacity) << c.prefs.dump();
        EXPECT_EQ(look.size, c.size) << c.prefs.dump();
    }
    // An unknown style draws the compact layout: the same pixels.
    OverlayCanvas compact, unknown;
    // The first canvas keeps its default style, so the style name is the only difference between
    // the two pictures.
    compact.resize(204, 104);
    unknown.resize(204, 104);
    unknown.Style = "enorme";
    EXPECT_EQ(testing::Render(compact), testing::Render(unknown));
}

TEST_F(Overlay, PlacementInTheFourCornersAtScalingOneAndOneAndAHalf) {
    const QRect area(0, 0, 1920, 1040);
    const QSize compact(204, 104);
    struct Case {
        const char* corner;
        double scaling;
        QPoint at;
    } cases[] = {
        {"top-left", 1, {10, 10}},          {"top-right", 1, {1706, 10}},
        {"bottom-left", 1, {10, 926}},      {"bottom-right", 1, {1706, 926}},
        {"en-medio", 1, {10, 10}},          {"top-left", 1.5, {10, 10}},
        {"top-right", 1.5, {1604, 10}},     {"bottom-left", 1.5, {10, 874}},
        {"bottom-right", 1.5, {1604, 874}}, {"", 1.5, {10, 10}},
    };
    // The size is scaled but the margin of 10 is not. At the right edge, scaling 1 gives 1920 -
    // 204 - 10 = 1706, and 1.5 gives 1920 - 306 - 10 = 1604. An unknown or empty corner name falls
    // back to the top left.
    for (const Case& c : cases) EXPECT_EQ(Place(area, c.scaling, compact, c.corner), c.at) << c.corner << c.scaling;
    // The size times the scaling is truncated: 178 x 1.25 = 222.5 -> 222.
    EXPECT_EQ(Place(area, 1.25, {178, 42}, "bottom-right"), QPoint(1920 - 222 - 10, 1040 - 52 - 10));
    // The area is rounded where the overlay's size is truncated: 693 x 1.5 = 1039.5 becomes 1040.
    EXPECT_EQ(PhysicalArea(QRect(0, 0, 1280, 693), 1.5), QRect(0, 0, 1920, 1040));
}

TEST_F(Overlay, GradeToneAndLowColourAtTheirThresholds) {
    struct Case {
        std::optional<double> value;
        QColor grade;
    } cases[] = {{std::nullopt, Th::Muted}, {59.9, Th::Good}, {60, Th::Warn}, {119.9, Th::Warn}, {120, Th::Bad}};
    // A value on a limit already belongs to the worse grade: 60 warns and 120 is bad. The -1 only
    // stands in for a missing value in the failure message.
    for (const Case& c : cases) EXPECT_EQ(Grade(c.value, 60, 120), c.grade) << c.value.value_or(-1);
    EXPECT_EQ(Tone(Th::Good), kGood);
    EXPECT_EQ(Tone(Th::Warn), kWarning);
    EXPECT_EQ(Tone(Th::Bad), kBad);
    EXPECT_EQ(Tone(Th::Muted), kMuted);
    // A theme colour that is not one of the grades falls back to the muted tone.
    EXPECT_EQ(Tone(Th::Info), kMuted);
    // Thresholds of the others: temperature 80/90, CPU 85/97, memory 85/93.
    EXPECT_EQ(Tone(Grade(89.9, 80, 90)), kWarning);
    EXPECT_EQ(Tone(Grade(97, 85, 97)), kBad);

    // The colour depends on the 1 % low as a share of the frame rate: from 80 % it is good, from
    // 60 % a warning, below that bad. If either figure is missing, it is muted.
    struct Low {
        std::optional<double> fps, low;
        QColor colour;
    } lows[] = {{100, 80, kGood},  {100, 79.9, kWarning},      {100, 60, kWarning},
                {100, 59.9, kBad}, {std::nullopt, 50, kMuted}, {100, std::nullopt, kMuted}};
    for (const Low& l : lows) EXPECT_EQ(LowColor(l.fps, l.low), l.colour) << l.low.value_or(-1);
}

TEST_F(Overlay, TheStripsThreeStatusTexts) {
    // The elevation text wins even when there is a status message: "otro" is not shown. The
    // waiting text is left for when neither applies.
    EXPECT_EQ(Status(true, QStringLiteral("otro")), "FPS: abre KORVANE como administrador");
    EXPECT_EQ(Status(false, QStringLiteral("PresentMon terminó con error. x")), "PresentMon terminó con error. x");
    EXPECT_EQ(Status(false, std::nullopt), "Esperando fotogramas…");
}

TEST_F(Overlay, TheSourceIsTheForegroundThenTheBusiestDetectedGameThenTheMainApp) {
    // chrome.exe has the most frames on purpose: a choice by count alone would pick it and fail
    // the first cases. The answers use the spelling of these keys, not that of the foreground or
    // detected names.
    std::map<std::string, int, AppNameLess> counts{{"chrome.exe", 900}, {"game.exe", 300}, {"other.exe", 500}};
    // The foreground with frames wins, in any letter case.
    EXPECT_EQ(SourceApp(counts, "Game.exe", {"other.exe"}, "chrome.exe"), "game.exe");
    // A foreground without frames: the detected game with the most frames.
    EXPECT_EQ(SourceApp(counts, "notepad.exe", {"GAME.EXE", "Other.exe", "absent.exe"}, "chrome.exe"), "other.exe");
    EXPECT_EQ(SourceApp(counts, std::nullopt, {"game.exe"}, "chrome.exe"), "game.exe");
    // No detected game with frames: the capture's main application.
    EXPECT_EQ(SourceApp(counts, std::nullopt, {"absent.exe"}, "chrome.exe"), "chrome.exe");
    // Without any frames, neither the foreground nor a detected name is enough to become the
    // source.
    EXPECT_EQ(SourceApp({}, "game.exe", {"game.exe"}, ""), "");
}

TEST_F(Overlay, TwoHundredFramesOfTenMillisecondsAreOneHundredFps) {
    auto data = std::make_shared<FakeData>();
    // 200 frames of 10 ms cover 2 s, and 1000 / 10 gives 100 frames per second.
    data->Add("game.exe", 200, 10);
    FakeFrames frames(data);
    StutterTally tally;
    // The fourth argument is the number of seconds since the capture started, which only matters
    // for the status. The tally comes from the caller because it carries its counts from one
    // reading to the next.
    const FrameFigures figures = ReadFrames(frames, "game.exe", {}, 1, tally);
    EXPECT_EQ(figures.app, "game.exe");
    ASSERT_TRUE(figures.fps);
    EXPECT_NEAR(*figures.fps, 100, 1e-9);
    EXPECT_EQ(Whole(figures.fps), "100");
    EXPECT_EQ(OneDecimal(figures.frameMs) + " ms", "10,0 ms");
    ASSERT_TRUE(figures.low1);
    EXPECT_DOUBLE_EQ(*figures.low1, 100);
    EXPECT_EQ(figures.graph.size(), 200u);  // all of them: 2 s is less than 4
    EXPECT_EQ(figures.stutters, 0);
    EXPECT_FALSE(figures.status);

    // One frame: a frame time but no frame rate, and no 1 % low.
    auto one = std::make_shared<FakeData>();
    one->Add("game.exe", 1, 12.5);
    // No foreground and no detected game are given, so game.exe is found here as the capture's
    // main application.
    const FrameFigures single = ReadFrames(FakeFrames(one), std::nullopt, {}, 1, tally);
    EXPECT_FALSE(single.fps);
    EXPECT_FALSE(single.low1);
    EXPECT_EQ(OneDecimal(single.frameMs), "12,5");
    // A missing figure is written as a dash, not as 0.
    EXPECT_EQ(Whole(single.fps), "—");
}

TEST_F(Overlay, TheStatusComesFromAnEndedCaptureOrTheMissingSource) {
    auto data = std::make_shared<FakeData>();
    FakeFrames frames(data);
    StutterTally tally;
    // The limit is strict: at exactly 6 s nothing is said yet, at 6.1 s the text appears.
    EXPECT_FALSE(ReadFrames(frames, std::nullopt, {}, 6, tally).status);
    EXPECT_EQ(ReadFrames(frames, std::nullopt, {}, 6.1, tally).status, QString::fromUtf8(kNoSourceText));
    // The missing-source text belongs to a running capture. Once it has ended, only its error text
    // is reported, and nothing if there is none, even after 60 s.
    data->running = false;
    EXPECT_FALSE(ReadFrames(frames, std::nullopt, {}, 60, tally).status) << "ended without an error text";
    data->error = "No se pudo iniciar PresentMon.";
    EXPECT_EQ(ReadFrames(frames, std::nullopt, {}, 60, tally).status, "No se pudo iniciar PresentMon.");
    // With frames and running, nothing.
    data->running = true;
    data->Add("game.exe", 50, 16);
    // The error text is still set at this point, so this also shows that it is not reported while
    // the capture runs.
    EXPECT_FALSE(ReadFrames(frames, std::nullopt, {}, 60, tally).status);
}

// The tally's counts equal those of Frames::Compute over all the frames,
// however the frames arrive, and start again for another application.
TEST_F(Overlay, TheWholeRunTallyMatchesTheStatisticsOfAllFrames) {
    // A fixed seed repeats the same frames on each run of the same build, so a failure can be
    // reproduced.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> jitter(-1.5, 1.5);
    std::uniform_int_distribution<int> batch(0, 400);
    // The whole list is handed over each round and only ever grows, as a capture's list does; the
    // tally has to keep up with the frames added at its end.
    std::vector<double> frames;
    StutterTally tally;
    for (int round = 0; round < 40; ++round) {
        // A first small batch, then one large enough for the radix sort, then small ones.
        const int n = round == 0 ? 5 : round == 1 ? 9000 : batch(random);
        for (int i = 0; i < n; ++i) {
            // Ordinary frames lie between 5.5 and 8.5 ms, which keeps the median near 7 in spite
            // of the special frames below.
            double t = 7 + jitter(random);
            // Each special kind comes up about once in fifty frames. From a frame of 7 ms, 7 x 2.6
            // = 18.2 is more than twice the median, while 7 x 1.7 = 11.9 stays under it.
            const int kind = static_cast<int>(random() % 50);
            if (kind == 0) t *= 2.6;     // a stutter
            if (kind == 1) t *= 1.7;     // a micro-stutter when after a short frame
            if (kind == 2) t = 0.05;     // dropped, as Compute drops it
            if (kind == 3) t = 7.0 * 2;  // exactly twice a median near 7
            frames.push_back(t);
        }
        const StutterTally::Counts counts = tally.Update("game.exe", frames);
        // Compute starts from nothing each round and serves as the reference for the running
        // counts. When it gives no statistics, the tally has to report zero.
        const std::optional<FrameStats> stats = Frames::Compute(frames);
        EXPECT_EQ(counts.stutters, stats ? stats->Stutters : 0) << round;
        EXPECT_EQ(counts.micro, stats ? stats->MicroStutters : 0) << round;
    }
    // Without these two checks the rounds could have compared nothing but zeros.
    ASSERT_GT(Frames::Compute(frames)->Stutters, 0);
    ASSERT_GT(Frames::Compute(frames)->MicroStutters, 0);
    // Twelve equal frames hold no stutter, so any count above zero would be left over from
    // game.exe.
    const std::vector<double> other(12, 16.0);
    EXPECT_EQ(tally.Update("other.exe", other), StutterTally::Counts{});
    const std::vector<double> first(frames.begin(), frames.begin() + 300);
    EXPECT_EQ(tally.Update("game.exe", first).stutters, Frames::Compute(first)->Stutters) << "another app starts over";
    // The application is the same as in the call before, so only the length, 150 after 300, can
    // tell the tally that this is a new list.
    const std::vector<double> shorter(frames.begin(), frames.begin() + 150);
    EXPECT_EQ(tally.Update("game.exe", shorter).stutters, Frames::Compute(shorter)->Stutters)
        << "a shorter list (a new capture) starts over";
}

// ---- The canvas, by pixels.

QImage Draw(OverlayCanvas& canvas) {
    return testing::Render(canvas);
}

TEST_F(Overlay, TheBackgroundFillAndBorderFollowTheOpacity) {
    OverlayCanvas canvas;
    canvas.resize(204, 104);
    const QPoint inside(100, 97);  // below the text line, inside the rounded card
    const QPoint edge(100, 3);     // the border's row
    canvas.Opacity = 0.8;
    QImage picture = Draw(canvas);
    // The expected fill values fit 235 times the opacity: 0.8 gives 188, and 0.05 gives 11.75,
    // rounded to 12.
    EXPECT_EQ(qAlpha(picture.pixel(inside)), 188);
    EXPECT_GT(qAlpha(picture.pixel(edge)), 188 + 20) << "the border is drawn over the fill";
    EXPECT_EQ(qAlpha(picture.pixel(1, 1)), 0) << "outside the card";

    canvas.Opacity = 0;
    picture = Draw(canvas);
    EXPECT_EQ(qAlpha(picture.pixel(inside)), 0);
    EXPECT_EQ(qAlpha(picture.pixel(edge)), 0);

    canvas.Opacity = 0.05;
    picture = Draw(canvas);
    EXPECT_EQ(qAlpha(picture.pixel(inside)), 12);
    EXPECT_EQ(qAlpha(picture.pixel(edge)), 12) << "no border at 0.05";
}

TEST_F(Overlay, AFrameAboveTwiceTheMedianDrawsASpikeLine) {
    OverlayCanvas canvas;
    canvas.resize(204, 104);
    // At opacity 0 neither the fill nor the border is drawn, so the card adds no colour to the
    // pixels tested below.
    canvas.Opacity = 0;
    canvas.Series.assign(21, 10.0);
    // The compact strip is 176 wide from x 14: point i is at 14 + 8.8 i.
    const QImage flat = Draw(canvas);
    // Point 10 lies at 14 + 88 = 102, the column read below. One changed value leaves the median
    // of the 21 at 10, so the limit is 20 and 30 is above it.
    canvas.Series[10] = 30;
    const QImage spiked = Draw(canvas);
    // Compares the channels with each other instead of asking for an exact colour, so smoothing at
    // the line's edge does not decide the result.
    auto red = [](QRgb p) { return qAlpha(p) > 100 && qRed(p) > qGreen(p) + 60; };
    EXPECT_FALSE(red(flat.pixel(102, 62)));
    EXPECT_TRUE(red(spiked.pixel(102, 62))) << "the spike at point 10";
    EXPECT_FALSE(red(spiked.pixel(58, 62))) << "no spike at point 5";
    // Exactly twice the median is no spike.
    canvas.Series[10] = 20;
    EXPECT_FALSE(red(Draw(canvas).pixel(102, 62)));
}

TEST_F(Overlay, ANameLongerThanEighteenCharactersIsCutInTheFullHeader) {
    OverlayCanvas canvas;
    canvas.resize(226, 214);
    canvas.Style = "full";
    canvas.App = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    const QImage longName = Draw(canvas);
    canvas.App = "ABCDEFGHIJKLMNOPQR";
    // R is the eighteenth letter: the long name gives the same picture as its first 18 characters,
    // so the cut adds no ellipsis.
    EXPECT_EQ(longName, Draw(canvas));
    canvas.App = "ABCDEFGHIJKLMNOPQ";
    // Seventeen characters have to look different, which proves that the name is drawn at all and
    // that the eighteenth character is still part of it.
    EXPECT_NE(longName, Draw(canvas));
}

// ---- The window over a fake capture.

class OverlayWindowTest : public Overlay {
protected:
    // The hooks that use this fixture's members read them when called, so a test can change the
    // sample, the ping or the elevation after the window exists. They hold a plain pointer to the
    // fixture, so the window must not outlive it; a window local to the test body does not.
    OverlayHost Host() {
        OverlayHost host;
        host.lastSample = [this] { return sample_; };
        host.pingAvg = [this] { return ping_; };
        host.toast = [this](const QString& message, const QString& kind) { toasts_.push_back({message, kind}); };
        host.detectedGames = [] { return std::vector<std::string>{}; };
        host.isAdmin = [this] { return admin_; };
        // The path only has to be present: startCapture ignores its argument, and no tool is run.
        host.frameTool = [] { return std::optional<std::filesystem::path>("/herramientas/PresentMon.exe"); };
        host.startCapture = [this](const std::filesystem::path&) {
            // Each start gets new data, so data_ refers to the latest capture; a test that wants
            // to look at an earlier one has to keep its own pointer.
            data_ = std::make_shared<FakeData>();
            data_->restored = restored_;
            ++captures_;
            return std::make_unique<FakeFrames>(data_);
        };
        host.foregroundApp = [] { return std::optional<std::string>("game.exe"); };
        return host;
    }
    // Const for the window only: a test can keep a writable pointer to the same sample and change
    // it in place.
    std::shared_ptr<const LiveSample> sample_;
    std::optional<double> ping_;
    std::vector<std::pair<QString, QString>> toasts_;
    bool admin_ = true;
    // Copied into each capture as it starts, so it has to be set before Start.
    int restored_ = 0;
    int captures_ = 0;
    std::shared_ptr<FakeData> data_;
};

TEST_F(OverlayWindowTest, TheWindowIsAFramelessTopmostToolWindowTitledAndSizedByThePreferences) {
    // Stored before the window is built, because the size checked below comes from the
    // constructor, without a call to ApplyPrefs.
    SetPrefs({{"overlay_style", "full"}});
    OverlayWindow window(Host());
    EXPECT_EQ(window.windowTitle(), "KORVANE Overlay");
    const Qt::WindowFlags flags = window.windowFlags();
    for (const Qt::WindowType flag : {Qt::FramelessWindowHint, Qt::WindowStaysOnTopHint, Qt::WindowDoesNotAcceptFocus,
                                      Qt::WindowTransparentForInput})
        EXPECT_TRUE(flags.testFlag(flag)) << flag;
    // Window types share their bits with one another, so the type is compared as a whole and not
    // tested as a flag.
    EXPECT_EQ(window.windowType(), Qt::Tool);  // not in the task bar
    EXPECT_TRUE(window.testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_TRUE(window.testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(window.size(), QSize(226, 214));
    EXPECT_TRUE(window.RefreshTimer()->isActive()) << "running from construction";
    EXPECT_EQ(window.RefreshTimer()->interval(), 400);
    EXPECT_FALSE(window.isVisible());
}

TEST_F(OverlayWindowTest, NotElevatedItShowsTheSystemFiguresWithoutACapture) {
    admin_ = false;
    auto sample = std::make_shared<LiveSample>();
    sample->Cpu = 42.4;
    sample->Ram = 61.5;
    sample->Gpu = 90;
    sample->ThermalC = 71.2;
    sample_ = sample;
    ping_ = 23.6;
    OverlayWindow window(Host());
    window.Start();
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(captures_, 0);
    EXPECT_FALSE(window.Capturing());
    OverlayCanvas* canvas = window.Canvas();
    EXPECT_TRUE(canvas->NotElevated);
    // The figures reach the canvas unrounded.
    EXPECT_EQ(canvas->Cpu, 42.4);
    EXPECT_EQ(canvas->Ram, 61.5);
    EXPECT_EQ(canvas->Gpu, 90);
    EXPECT_EQ(canvas->Temp, 71.2) << "the thermal zone without a GPU temperature";
    EXPECT_EQ(canvas->Ping, 23.6);
    // Changed in place through the test's writable pointer. The canvas shows it after the next
    // refresh, and the GPU's own temperature then replaces the thermal zone.
    sample->GpuTemp = 65;
    window.Refresh();
    EXPECT_EQ(canvas->Temp, 65);
    window.Stop();
    EXPECT_FALSE(window.isVisible());
    EXPECT_FALSE(window.RefreshTimer()->isActive());
}

TEST_F(OverlayWindowTest, ElevatedItCapturesOncePerStartAndShowsTheForegroundGame) {
    OverlayWindow window(Host());
    window.Start();
    ASSERT_EQ(captures_, 1);
    // chrome.exe gets more frames than game.exe, so it would be shown if the foreground did not
    // come first.
    data_->Add("chrome.exe", 300, 16);
    data_->Add("game.exe", 200, 10);
    window.Refresh();
    OverlayCanvas* canvas = window.Canvas();
    EXPECT_FALSE(canvas->NotElevated);
    EXPECT_EQ(canvas->App, "game");
    ASSERT_TRUE(canvas->Fps);
    EXPECT_NEAR(*canvas->Fps, 100, 1e-9);
    EXPECT_EQ(canvas->Series.size(), 200u);
    window.Start();
    EXPECT_EQ(captures_, 1) << "a second start keeps the capture";
    // The next start points data_ at a new capture, so the first one is kept here to count its
    // stops.
    std::shared_ptr<FakeData> first = data_;
    window.Stop();
    EXPECT_EQ(first->stops, 1);
    EXPECT_FALSE(window.Capturing());
    window.Start();
    EXPECT_EQ(captures_, 2) << "a fresh capture after a stop";
    // Without a capture's frames the figures and the graph stay as they were.
    EXPECT_EQ(canvas->Series.size(), 0u);
}

TEST_F(OverlayWindowTest, SixSecondsWithoutASourceSaySoOnTheManualClock) {
    // Created before the window, so that the capture's start is already measured on the manual
    // clock.
    ScopedManualClock clock;
    OverlayWindow window(Host());
    window.Start();
    EXPECT_FALSE(window.Canvas()->StatusMessage);
    clock->Advance(std::chrono::milliseconds(6000));
    window.Refresh();
    EXPECT_FALSE(window.Canvas()->StatusMessage) << "6 s exactly is not more than 6 s";
    // One millisecond more makes 6.001 s, which is over the strict limit.
    clock->Advance(std::chrono::milliseconds(1));
    window.Refresh();
    EXPECT_EQ(window.Canvas()->StatusMessage, QString::fromUtf8(kNoSourceText));
}

TEST_F(OverlayWindowTest, TheProviderNoticeIsShownAtMostOncePerWindow) {
    // Set before the start, since the hook copies it into the capture at that moment.
    restored_ = 3;
    OverlayWindow window(Host());
    window.Start();
    for (int i = 0; i < 3; ++i) window.Refresh();
    ASSERT_EQ(toasts_.size(), 1u);
    EXPECT_EQ(toasts_.front().first,
              "Se restauraron 3 registros de eventos gráficos de Windows que otro programa había borrado. Ya se pueden "
              "medir los FPS.");
    EXPECT_EQ(toasts_.front().second, "ok");
    window.Stop();
    window.Start();
    window.Refresh();
    // The second capture also reports 3 restored providers, so it is the window's own memory, not
    // a lack of news, that keeps the notice from repeating.
    EXPECT_EQ(captures_, 2);
    EXPECT_EQ(toasts_.size(), 1u) << "the next capture's restore is not told again";
    OverlayWindow other(Host());
    other.Start();
    EXPECT_EQ(toasts_.size(), 2u) << "another window tells it once";
}

TEST_F(OverlayWindowTest, APreferenceChangeWhileShownResizesAndPlacesItAgain) {
    OverlayWindow window(Host());
    window.Start();
    EXPECT_EQ(window.size(), QSize(204, 104));
    SetPrefs({{"overlay_style", "mini"}, {"overlay_opacity", 35}, {"overlay_corner", "bottom-right"}});
    window.ApplyPrefs();
    EXPECT_EQ(window.size(), QSize(178, 42));
    EXPECT_EQ(window.Canvas()->Style, "mini");
    EXPECT_DOUBLE_EQ(window.Canvas()->Opacity, 0.35);
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect area = screen->availableGeometry();
    // The area's origin is added, so a screen or task bar that shifts it is allowed for. The plain
    // size and the margin of 10 hold for a screen scaling of 1.
    EXPECT_EQ(window.pos(), QPoint(area.x() + area.width() - 178 - 10, area.y() + area.height() - 42 - 10));
}

}  // namespace
}  // namespace kz::ui
