#include "core/performance/frame_capture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/base/quoting.h"
#include "core/platform/clock.h"
#include "tests/performance/fake_frame_tool.h"
#include "tests/platform/child_process.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

using test::FakeFrameTool;
using test::Finished;

// A line of the script, not of the output: the helper prints what follows "out". It names the
// columns, so it comes before the "rows" lines in the scripts below.
constexpr const char* kHeader = "out Application,MsBetweenPresents";
// These texts are compared whole with what Error returns, so a change of wording in the capture
// has to be made here too.
constexpr const char* kNeedsAdmin =
    "PresentMon necesita administrador (o pertenecer al grupo «Usuarios del registro de rendimiento»).";
constexpr const char* kNoFrames = "No se capturaron fotogramas: abre el juego en primer plano mientras mide.";
constexpr const char* kCannotStart = "No se pudo iniciar PresentMon.";

// One run of the fake tool with a script, to its end.
struct ScriptedRun {
    // Declared before the capture so that it is destroyed after it: the capture goes first, while
    // the tool's folder and script still exist.
    FakeFrameTool tool;
    std::unique_ptr<FrameCapture> capture;

    // Zero seconds means no time limit, so the run lasts until the script ends or Stop is called.
    ScriptedRun(const std::vector<std::string>& script, std::string filter = "", int seconds = 0) {
        tool.Script(script);
        capture = std::make_unique<FrameCapture>(tool.Exe(), std::move(filter), seconds, tool.Digest());
    }
    // A timeout is recorded as a failure but the capture is still returned, so the caller's own
    // checks run as well. The reference is valid only as long as this ScriptedRun.
    FrameCapture& Finish() {
        capture->Start();
        EXPECT_TRUE(Finished(*capture));
        return *capture;
    }
};

// Runs of the stand-in tool. Under Wine, which keeps no access list on
// files, the folder check is waived so that the pipes, the job and the
// reading still run there (frame_tool_win_test.cpp tests the list itself).
class FrameCaptureRun : public ::testing::Test {
protected:
    // The waiver must exist before the probe asks about the folder. As a member it also lasts
    // through the test body, whose captures make the same check. A failed assertion here keeps the
    // body from running.
    void SetUp() override {
        if (test::UnderWine()) acceptAny_.emplace();
        FakeFrameTool probe;
        ASSERT_TRUE(probe.FolderAccepted()) << "the tool folder does not carry its access list";
    }
    std::optional<FrameTool::ScopedAcceptAnyFolderForTests> acceptAny_;
};

// The process name and the time limit are optional parts: an empty filter drops the first, and
// zero seconds drops both timed switches.
TEST(FrameCaptureArguments, TheToolsArgumentLine) {
    EXPECT_EQ(FrameCapture::ArgumentLine("game.exe", 60),
              "--output_stdout --stop_existing_session --session_name KORVANE_FPS --no_console_stats --process_name "
              "\"game.exe\" --timed 60 --terminate_after_timed");
    EXPECT_EQ(FrameCapture::ArgumentLine("", 0),
              "--output_stdout --stop_existing_session --session_name KORVANE_FPS --no_console_stats");
}

// The helper records its arguments one per line, and these must equal the argument line split by
// Windows rules. "Mi Juego.exe" shows that the quotes keep a name with a space as one argument.
TEST_F(FrameCaptureRun, TheToolReceivesItsArgumentsWordForWord) {
    struct Case {
        std::string filter;
        int seconds;
    } cases[] = {{"game.exe", 60}, {"", 0}, {"Mi Juego.exe", 5}};
    for (const Case& c : cases) {
        ScriptedRun run({kHeader, "exit 0"}, c.filter, c.seconds);
        run.Finish();
        const std::string line = FrameCapture::ArgumentLine(c.filter, c.seconds);
        EXPECT_EQ(run.tool.RecordedArguments(), Quoting::SplitWinArgs(line)) << line;
#ifdef _WIN32
        // Windows hands a process one command line, so there the unsplit text can be compared too.
        EXPECT_EQ(run.tool.RecordedLine(), line);
#endif
    }
}

// The banner before the header is passed over and the 50 dwm.exe rows are left out. "game.exe" and
// "Game.exe" count as one application under the spelling seen first, 100 + 2 = 102.
TEST_F(FrameCaptureRun, CollectsFramesPerApplication) {
    ScriptedRun run({"out banner", kHeader, "rows game.exe 16 100", "rows Game.exe 10 2", "rows chrome.exe 8 5",
                     "rows dwm.exe 16 50", "exit 0"});
    FrameCapture& c = run.Finish();
    EXPECT_FALSE(c.Error().has_value());
    EXPECT_EQ(c.AppCounts(), (std::map<std::string, int, AppNameLess>{{"game.exe", 102}, {"chrome.exe", 5}}));
    EXPECT_EQ(c.AppCounts().at("GAME.EXE"), 102);
    EXPECT_EQ(c.MainApp(), "game.exe");
    // Without a name the frame times are those of the main application: 102, not the 107 of both
    // together.
    EXPECT_EQ(c.Frametimes().size(), 102u);
    EXPECT_EQ(c.All("GAME.exe").back(), 10);
    EXPECT_TRUE(c.All("nada.exe").empty());
    // Fewer frames than the window: all of them.
    EXPECT_EQ(c.Recent("chrome.exe", 1000).size(), 5u);
    EXPECT_TRUE(c.Recent("nada.exe", 1000).empty());
}

// Recent goes back from the newest frame until the window is covered: 62 frames of 16 ms make 992
// ms, so a 63rd is needed and the sum is 1008. A 4000 ms window would take 250 frames, so all 100
// are returned.
TEST_F(FrameCaptureRun, RecentOfSixteenMillisecondFramesIsSixtyThree) {
    ScriptedRun run({kHeader, "rows game.exe 16 100", "exit 0"});
    FrameCapture& c = run.Finish();
    EXPECT_EQ(c.Recent("game.exe", 1000), std::vector<double>(63, 16));
    EXPECT_EQ(c.Recent("game.exe", 4000).size(), 100u);
}

// On equal counts the application seen first wins, although a.exe sorts before b.exe in the map. A
// single frame more is enough to overturn that, whatever the order of arrival.
TEST_F(FrameCaptureRun, MainAppTieGoesToTheFirstSeen) {
    ScriptedRun run({kHeader, "rows b.exe 16 3", "rows a.exe 16 3", "exit 0"});
    FrameCapture& c = run.Finish();
    EXPECT_EQ(c.MainApp(), "b.exe");
    ScriptedRun later({kHeader, "rows b.exe 16 3", "rows a.exe 16 4", "exit 0"});
    EXPECT_EQ(later.Finish().MainApp(), "a.exe");
}

// A refusal is recognised from the output in either language and in any case of letters, or from
// exit code 5 with no output at all. A normal end without rows gives the no-frames text. Other
// failures quote the output, with its lines joined by spaces and cut to 160 characters, as the
// 300-character banner shows.
TEST_F(FrameCaptureRun, ErrorTextFromTheToolsEnd) {
    const std::string banner(300, 'x');
    struct Case {
        std::vector<std::string> script;
        std::string error;
    } cases[] = {
        {{"out ERROR: ACCESS DENIED", "exit 1"}, kNeedsAdmin},
        {{"out sin permiso de acceso", "exit 2"}, kNeedsAdmin},
        {{"exit 5"}, kNeedsAdmin},
        {{kHeader, "exit 0"}, kNoFrames},
        {{"out " + banner, "exit 3"}, "PresentMon terminó con error. " + std::string(160, 'x')},
        {{"out uno", "out dos", "exit 4"}, "PresentMon terminó con error. uno dos"},
    };
    for (const Case& c : cases) {
        ScriptedRun run(c.script);
        EXPECT_EQ(run.Finish().Error(), c.error) << c.script.front();
    }
}

TEST_F(FrameCaptureRun, NothingStartsForAMissingToolOrAnUnsafeFilter) {
    FakeFrameTool tool;
    tool.Script({kHeader, "exit 0"});
    FrameCapture missing(tool.Exe().parent_path() / "no-existe.exe", "", 0, tool.Digest());
    missing.Start();
    ASSERT_TRUE(Finished(missing));
    EXPECT_EQ(missing.Error(), kCannotStart);

    // The first filter would close the quotes and add an argument of its own, the second lacks the
    // .exe ending and the third holds a path. The loop shares one tool, so a start by an earlier
    // filter would also show up in later rounds.
    for (const std::string filter : {"a\" --output_file x.exe", "game", "..\\game.exe"}) {
        FrameCapture unsafe(tool.Exe(), filter, 0, tool.Digest());
        unsafe.Start();
        ASSERT_TRUE(Finished(unsafe));
        EXPECT_EQ(unsafe.Error(), kCannotStart) << filter;
        EXPECT_FALSE(tool.Started()) << filter;
    }
}

// The file exists, its folder is accepted and the filter is empty, which leaves the digest as the
// ground for refusing.
TEST_F(FrameCaptureRun, AToolThatDoesNotHashToTheDigestNeverStarts) {
    FakeFrameTool tool;
    tool.Script({kHeader, "exit 0"});
    FrameCapture capture(tool.Exe(), "", 0, std::string(64, '0'));
    capture.Start();
    ASSERT_TRUE(Finished(capture));
    EXPECT_EQ(capture.Error(), kCannotStart);
    EXPECT_FALSE(tool.Started());
}

// The flood comes before the header. If standard error went to a pipe that nobody emptied, the
// tool would block on that write and its 20 rows would not arrive.
TEST_F(FrameCaptureRun, AFloodOnStandardErrorBlocksNothing) {
    ScriptedRun run({"err 4000000", kHeader, "rows game.exe 16 20", "exit 0"});
    FrameCapture& c = run.Finish();
    EXPECT_EQ(c.AppCounts().at("game.exe"), 20);
}

TEST_F(FrameCaptureRun, StopEndsAHangingToolAndWhatItStarted) {
    ScriptedRun run({kHeader, "rows game.exe 16 3", "spawn 120000", "sleep 120000"});
    run.capture->Start();
    // Wait for the tool to have started its grandchild.
    std::vector<long long> ids;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Two ids are awaited, the tool's and its grandchild's. Stopping earlier could end the tool
    // before it had spawned anything, and the test would miss the case it is for.
    while ((ids = test::ReadIds(run.tool.PidsFile())).size() < 2 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(ids.size(), 2u);
    EXPECT_TRUE(run.capture->IsRunning());
    run.capture->Stop();
    EXPECT_FALSE(run.capture->IsRunning());
    run.tool.EndScript();
    EXPECT_TRUE(test::GoneWithin(ids[0], std::chrono::seconds(30)));
    EXPECT_TRUE(test::GoneWithin(ids[1], std::chrono::seconds(30)));
    // The script prints its rows before it spawns, so they must survive the forced end. Being
    // stopped is no error once frames have arrived.
    EXPECT_EQ(run.capture->AppCounts().at("game.exe"), 3);
    EXPECT_FALSE(run.capture->Error().has_value());
}

TEST_F(FrameCaptureRun, StoppedWithoutFramesSaysSo) {
    ScriptedRun run({kHeader, "sleep 120000"});
    run.capture->Start();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    // Waits until the tool has really run, so that Stop meets a live process and not a capture
    // that is still starting.
    while (!run.tool.Started() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    run.capture->Stop();
    EXPECT_FALSE(run.capture->IsRunning());
    EXPECT_EQ(run.capture->Error(), kNoFrames);
}

TEST_F(FrameCaptureRun, LiveRateIsThrottledOnTheInjectedClock) {
    // In place before the capture exists, so the capture's thread sees a clock that does not move
    // from its first reading on.
    ScopedManualClock clock;
    ScriptedRun run({kHeader, "rows game.exe 16 50", "rows other.exe 16 10", "exit 0"});
    std::mutex m;
    std::vector<std::pair<double, std::string>> reports;
    // Set before Start because the capture's thread makes the call, which is also why the list is
    // guarded by a mutex. The lock below is taken after Finish: held during the run, it would
    // block that thread while Finish waits for it.
    run.capture->OnLive = [&](double fps, const std::string& app) {
        std::lock_guard<std::mutex> lock(m);
        reports.emplace_back(fps, app);
    };
    run.Finish();
    // The clock stood still: one report (on the second frame), then none
    // within 0.25 s; the other application is not the main one.
    std::lock_guard<std::mutex> lock(m);
    ASSERT_EQ(reports.size(), 1u);
    // A frame time of 16 ms gives 1000 / 16 = 62.5 frames per second.
    EXPECT_EQ(reports[0], (std::pair<double, std::string>{62.5, "game.exe"}));
}

}  // namespace
}  // namespace kz
