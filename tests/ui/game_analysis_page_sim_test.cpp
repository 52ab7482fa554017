// The game-analysis page through the program's own window on a fresh
// simulated machine: the gate, the verified tool, the automatic choice, one
// capture with the simulated tool, and the runs it keeps.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <memory>
#include <thread>

#include "core/platform/clock.h"
#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/real_window_sim.h"
#include "ui/admin_gate.h"
#include "ui/btn.h"
#include "ui/pages/performance/game_analysis_page.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using testing::Click;
using testing::WaitUntil;

// Opens the page in the real window and replaces single functions of its Host where a test needs a
// fixed answer. Replacements go in after OpenPage, since the Host belongs to the page, and before
// the press that uses them.
class GameAnalysisSim : public testing::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        std::error_code ec;
        // Starts each test without stored runs. The error_code overload does not throw, and a file
        // that is not there is no error.
        std::filesystem::remove(RunsFile(), ec);
    }
    static std::filesystem::path RunsFile() { return Paths::DataDir() / "fps_runs.json"; }
    // Opens the window first, then switches to the page. The tests check the result for null
    // before they use it.
    GameAnalysisPage* OpenPage() {
        Open();
        return Show<GameAnalysisPage>("game_analysis");
    }
    // The texts the result column shows, in order.
    static QStringList Texts(QWidget* root) {
        // isVisibleTo asks whether a block would show if root were shown. Blocks hidden inside the
        // column are left out, whatever the state of the window around it.
        QStringList texts;
        for (TextBlock* t : root->findChildren<TextBlock*>())
            if (t->isVisibleTo(root)) texts << t->text();
        return texts;
    }
    // Records the capture the page asks for, with a tool that cannot start.
    void RecordCaptures(GameAnalysisPage& page) {
        page.Host().frameTool = [] { return std::optional<std::filesystem::path>("/no/existe/PresentMon.exe"); };
        // The lambda writes into the fixture, so the page must not ask for a capture once the
        // fixture is gone. The capture it returns is a real FrameCapture on a path that does not
        // exist, so the page meets a genuine start failure.
        page.Host().makeCapture = [this](const std::filesystem::path& tool, const std::string& filter, int seconds) {
            filters_.push_back(filter);
            seconds_ = seconds;
            return std::make_shared<FrameCapture>(tool, filter, seconds);
        };
    }
    // One entry for each capture asked for, in order, so its size also counts them; seconds_ keeps
    // just the latest duration.
    std::vector<std::string> filters_;
    int seconds_ = 0;
};

TEST_F(GameAnalysisSim, NotElevatedThePressAsksForElevationAndStartsNothing) {
    // Set before the page is opened, so that the page starts out without elevation.
    admin_ = false;
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(page->StartButton());
    // The question has to be on screen before its text is read, and the text is read before the
    // cancel click closes it.
    ASSERT_NE(WaitForConfirmation(), nullptr);
    EXPECT_EQ(ShownConfirmation().body, AdminGate::QuestionBody("Medir FPS con PresentMon"));
    CancelWithClick();
    EXPECT_FALSE(page->Capturing());
    EXPECT_FALSE(page->Starting());
    EXPECT_EQ(relaunches_, 0);
}

TEST_F(GameAnalysisSim, WithoutAVerifiedToolABadToastAndNothingStarts) {
    App::SetPref("fps_duration", 120);
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // An empty optional is the answer for "no usable tool".
    page->Host().frameTool = [] { return std::optional<std::filesystem::path>(); };
    Click(page->StartButton());
    // The press returns before the tool lookup has ended, so the toast is read after Starting()
    // turns false.
    ASSERT_TRUE(WaitUntil([&] { return !page->Starting(); }));
    ASSERT_FALSE(Seen().empty());
    EXPECT_EQ(Seen().back().message, "PresentMon no está disponible o no pasó la verificación SHA-256.");
    EXPECT_EQ(Seen().back().kind, "bad");
    EXPECT_FALSE(page->Capturing());
    EXPECT_TRUE(page->StartButton()->isEnabled());
    EXPECT_EQ(Json::Num(App::Prefs(), "fps_duration", 0), 120) << "not stored without a start";
}

TEST_F(GameAnalysisSim, TheAutomaticChoiceMeasuresTheGameOfTheFullScreenWindow) {
    // 45 is not one of the offered durations. The page falls back to 30, and the start below then
    // stores 30 in its place.
    App::SetPref("fps_duration", 45);
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(U::ComboKey(page->DurationChoice()), "30") << "45 preselects the first entry";
    RecordCaptures(*page);
    // The machine's process list has come (it selects a known game).
    ASSERT_TRUE(WaitUntil([&] { return page->ProcessChoice()->count() > 1; }));
    // The game in the full-screen window is deliberately the second one: process 202 picks
    // eldenring.exe, while a choice by order would give first.exe.
    page->Host().detectGames = [] {
        return std::vector<DetectedGame>{{101, "first.exe", "First", "", "juego conocido"},
                                         {202, "eldenring.exe", "Elden Ring", "", "juego conocido"}};
    };
    page->Host().fullscreenPid = [] { return 202u; };
    // Back to the automatic entry. This comes after the wait for the process list, because the
    // list selects a known game when it arrives and would undo the choice.
    page->ProcessChoice()->setCurrentIndex(0);
    Click(page->StartButton());
    // The capture is asked for after the tool lookup, so the recorded filter is what shows that
    // the start got that far.
    ASSERT_TRUE(WaitUntil([&] { return !filters_.empty(); }));
    EXPECT_EQ(filters_.back(), "eldenring.exe");
    EXPECT_EQ(seconds_, 30);
    EXPECT_EQ(Json::Num(App::Prefs(), "fps_duration", 0), 30);
    bool told = false;
    // Searches the toasts seen so far rather than the last one, as the failed start may add others
    // after it.
    for (const auto& toast : Seen()) told |= toast.message.startsWith("Midiendo ") && toast.kind == "info";
    EXPECT_TRUE(told);
    // The tool cannot start: the capture ends by itself and is analysed once.
    ASSERT_TRUE(WaitUntil([&] { return !page->Capturing() && page->ResultColumn()->findChildren<QWidget*>().size(); }));
    ASSERT_TRUE(
        WaitUntil([&] { return Texts(page->ResultColumn()).contains("No se capturaron suficientes fotogramas"); }));
    // Exactly one message means the ended capture was analysed a single time, even though the page
    // may notice the end on more than one tick.
    EXPECT_EQ(Texts(page->ResultColumn()).count("No se capturaron suficientes fotogramas"), 1);
    EXPECT_TRUE(Texts(page->ResultColumn()).contains("No se pudo iniciar PresentMon."));
    EXPECT_FALSE(std::filesystem::exists(RunsFile())) << "nothing saved";
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("game_analysis-too-few-frames")));

    // No game detected: every application.
    page->Host().detectGames = [] { return std::vector<DetectedGame>{}; };
    // The automatic entry is selected again so that the second press goes through detection, this
    // time with an empty list.
    page->ProcessChoice()->setCurrentIndex(0);
    Click(page->StartButton());
    // The first press left one entry, so a size of two marks the new capture. Its filter is the
    // empty text, not the game measured before.
    ASSERT_TRUE(WaitUntil([&] { return filters_.size() == 2; }));
    EXPECT_EQ(filters_.back(), "");
}

TEST_F(GameAnalysisSim, APressWhileStartingDoesNothing) {
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // Shared pointers, because the lookup runs on another thread and may still hold these values
    // if an assertion ends the test early.
    auto release = std::make_shared<std::atomic<bool>>(false);
    auto asked = std::make_shared<std::atomic<int>>(0);
    // Holds the lookup until release is set, which keeps the page in its starting state for as
    // long as the checks below need.
    page->Host().frameTool = [release, asked] {
        ++*asked;
        while (!*release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return std::optional<std::filesystem::path>();
    };
    Click(page->StartButton());
    // Checked without a wait: the press must set the state and disable the button before it
    // returns, or a quick second press could get through.
    EXPECT_TRUE(page->Starting());
    EXPECT_FALSE(page->StartButton()->isEnabled());
    // Called directly, since a click on a disabled button would not reach the page and would prove
    // nothing about the guard in Start().
    page->Start();
    *release = true;
    ASSERT_TRUE(WaitUntil([&] { return !page->Starting(); }));
    // Read after the start has ended. A second lookup would have made it 2.
    EXPECT_EQ(asked->load(), 1);
}

TEST_F(GameAnalysisSim, OneCaptureWithTheSimulatedToolIsShownSavedAndListed) {
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    EXPECT_TRUE(Texts(page->HistoryColumn()).contains("Todavía no hay mediciones."));
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("game_analysis-no-history")));
    // The process list comes from the machine, with the automatic entry first.
    ASSERT_TRUE(WaitUntil([&] { return page->ProcessChoice()->count() > 1; }));
    EXPECT_EQ(page->ProcessChoice()->itemText(0), "Juego en primer plano (automático)");
    page->ProcessChoice()->setCurrentIndex(0);

    Click(page->StartButton());
    ASSERT_TRUE(WaitUntil([&] { return page->Capturing(); }));
    EXPECT_EQ(page->StartButton()->LabelText(), "Detener");
    EXPECT_EQ(page->StartButton()->Kind(), BtnKind::Danger);
    // Frames arrive and the strip counts the time.
    // Frames have come once the strip names the main application.
    ASSERT_TRUE(WaitUntil([&] {
        // The strip has to be visible, show the default duration of 60 and contain an application
        // name. The name matters for the stop below, which needs frames to analyse.
        const QString text = page->Strip()->Label->text();
        return !page->Strip()->isHidden() && text.contains("/60 s") && text.contains(".exe…");
    })) << page->Strip()->Label->text().toStdString();
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("game_analysis-capturing")));
    // The same button stops the capture. Capturing() and the label change within the click, while
    // the result follows later from the analysis.
    Click(page->StartButton());
    EXPECT_FALSE(page->Capturing());
    EXPECT_EQ(page->StartButton()->LabelText(), "Empezar a medir");
    // Two waits: the file shows that the run was saved, the hidden strip that the page has
    // finished. The texts of both columns are read after that.
    ASSERT_TRUE(WaitUntil([&] { return std::filesystem::exists(RunsFile()); }));
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->isHidden(); }));
    const QStringList result = Texts(page->ResultColumn());
    // Compared without case, so the tiles may show their titles in capitals.
    for (const char* tile : {"FPS medio", "1 % bajo", "Tiempo de fotograma", "Fluidez", "Cuello de botella"})
        EXPECT_TRUE(result.contains(tile, Qt::CaseInsensitive)) << tile << " in " << result.join(" | ").toStdString();
    const JsonValue runs = JsonFile::LoadArray(RunsFile());
    ASSERT_EQ(runs.size(), 1u);
    // A loose bound: the exact rate depends on how many frames came before the stop.
    EXPECT_GT(Json::Num(runs[0], "avg_fps", 0), 30);
    EXPECT_FALSE(Json::Str(runs[0], "app").empty());
    // Sixteen characters is the length of a date and time to the minute, as in "2026-01-01 00:00".
    EXPECT_EQ(Json::Str(runs[0], "when").size(), 16u);
    EXPECT_FALSE(Json::Str(runs[0], "bottleneck").empty());
    // No duration was stored before, so this is the default, written by the start.
    EXPECT_EQ(Json::Num(App::Prefs(), "fps_duration", 0), 60);
    const QStringList history = Texts(page->HistoryColumn());
    ASSERT_FALSE(history.isEmpty());
    // The newest run comes first, so the top text must belong to the run just saved.
    EXPECT_TRUE(history.front().startsWith(QString::fromStdString(Json::Str(runs[0], "app")) + " · "));
    EXPECT_TRUE(NoFailureToast());
    EXPECT_TRUE(testing::SavePagePicture(page->View(), QStringLiteral("game_analysis-result")));
}

// With 50 stored runs, a new capture is kept and the oldest run goes.
TEST_F(GameAnalysisSim, TheFiftyFirstRunDropsTheOldest) {
    JsonValue stored = JsonValue::array();
    for (int i = 0; i < 50; ++i) {
        JsonValue run;
        run["app"] = "viejo.exe";
        // The minute is padded to two digits and equals the index: run 7 gets "2026-01-01 00:07".
        // The checks at the end use this to tell which runs moved.
        run["when"] = "2026-01-01 00:" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        run["avg_fps"] = 100 + i;
        stored.push_back(run);
    }
    // Written before the page is opened, so the page finds a full history.
    ASSERT_TRUE(JsonFile::Save(RunsFile(), stored, true));
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    Click(page->StartButton());
    ASSERT_TRUE(WaitUntil([&] { return page->Capturing(); }));
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->Label->text().contains(".exe…"); }));
    Click(page->StartButton());
    // The file has 50 runs from the beginning, so the size alone proves nothing. The wait ends
    // when the last entry is no longer one of the stored ones.
    ASSERT_TRUE(WaitUntil([&] {
        const JsonValue runs = JsonFile::LoadArray(RunsFile());
        return runs.size() == 50 && Json::Str(runs[49], "app") != "viejo.exe";
    }));
    const JsonValue runs = JsonFile::LoadArray(RunsFile());
    EXPECT_EQ(Json::Str(runs[0], "when"), "2026-01-01 00:01");  // the first stored run is gone
    // Each stored run has moved down one place: the one from minute 49 was at index 49 and is now
    // at 48, which leaves the last place for the new run.
    EXPECT_EQ(Json::Str(runs[48], "when"), "2026-01-01 00:49");
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->isHidden(); }));
    EXPECT_TRUE(NoFailureToast());
}

// A new capture started while the previous one is still being analysed:
// both results are saved.
TEST_F(GameAnalysisSim, ANewCaptureDuringThePreviousAnalysisKeepsBothResults) {
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // One full start and stop. It waits for an application name before stopping, so that the
    // capture has frames and its analysis yields a run. An ASSERT in here leaves just the lambda,
    // not the test.
    auto measure = [&] {
        Click(page->StartButton());
        ASSERT_TRUE(WaitUntil([&] { return page->Capturing(); }));
        ASSERT_TRUE(WaitUntil([&] { return page->Strip()->Label->text().contains(".exe…"); }));
        Click(page->StartButton());  // stop: the analysis runs on a worker
        EXPECT_FALSE(page->Capturing());
    };
    measure();
    // Started again at once: the second capture does not wait for the first analysis.
    measure();
    // Both analyses add to the same file. Two entries show that neither result was dropped or
    // written over by the other.
    ASSERT_TRUE(WaitUntil([&] { return JsonFile::LoadArray(RunsFile()).size() == 2; }));
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->isHidden(); }));
    EXPECT_TRUE(NoFailureToast());
}

// A tool that keeps running past a 30-s capture is stopped on the first
// tick after 35 s (the page's clock is the injectable one).
TEST_F(GameAnalysisSim, AToolStillRunningFiveSecondsAfterTheDurationIsStopped) {
    // Must exist before the page is opened, so that the capture's start is measured on this clock.
    // From then on its time moves just by the Advance calls below.
    ScopedManualClock clock;
    App::SetPref("fps_duration", 30);
    GameAnalysisPage* page = OpenPage();
    ASSERT_NE(page, nullptr);
    // An untimed capture of the simulated tool: it never ends by itself.
    page->Host().makeCapture = [](const std::filesystem::path& tool, const std::string& filter, int) {
        // The duration the page asks for is ignored, and 0 is passed instead. Stopping is then
        // left to the page.
        return std::make_shared<FrameCapture>(tool, filter, 0);
    };
    Click(page->StartButton());
    ASSERT_TRUE(WaitUntil([&] { return page->Capturing(); }));
    clock->Advance(std::chrono::seconds(35));
    // Ticks at 35 s exactly go on measuring.
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->Label->text().contains("35/30 s"); }));
    // The limit is the duration plus 5 seconds and it is exclusive: at 35 s the capture still
    // runs, and the extra 100 ms bring it to 35.1 s and past the limit.
    EXPECT_TRUE(page->Capturing());
    clock->Advance(std::chrono::milliseconds(100));
    // Nothing is pressed here, so the page must end the capture by itself.
    ASSERT_TRUE(WaitUntil([&] { return !page->Capturing(); }));
    EXPECT_EQ(page->StartButton()->LabelText(), "Empezar a medir");
    ASSERT_TRUE(WaitUntil([&] { return page->Strip()->isHidden(); }));
}

}  // namespace
}  // namespace kz::ui
