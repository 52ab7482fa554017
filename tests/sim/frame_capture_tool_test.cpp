/*
 * Runs the simulated frame capture tool inside the test process and checks its CSV output, error
 * text and exit code. RunTool gives it callbacks for writing, sleeping and reading the clock, so
 * seconds of capture take no real time. The machine description comes from the seed and is passed
 * in along with the elevation flag, so the tests can share it. A capture ends either when its
 * timed span is over or when the write callback returns false.
 */
#include "sim/tools/frame_capture_tool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/base/quoting.h"
#include "sim/machine.h"

namespace kz::sim {
namespace {

using FrameCaptureTool::Io;

// code starts at -1, a value none of the tests expect, so a result that was never filled in cannot
// pass for success.
struct Recorded {
    std::string out;
    std::string err;
    int code = -1;
};

// A run on a hand-driven clock: every sleep moves it on.
Recorded RunTool(const std::string& argumentLine, const JsonValue& system, bool elevated, double stopAfter = 1e9) {
    Recorded r;
    double now = 100;
    Io io;
    io.write = [&](const std::string& text) {
        r.out += text;
        // Returning false tells the tool its reader has gone. With stopAfter 3 that happens once
        // the clock reaches 103; the default of 1e9 seconds is far beyond the timed captures here.
        return now - 100 < stopAfter;  // the reader goes away
    };
    io.writeError = [&](const std::string& text) { r.err += text; };
    // Sleeping is the one thing that moves the clock, so the tool's own pacing decides how many
    // frames fit in a capture.
    io.sleepSeconds = [&](double s) { now += s; };
    io.now = [&] { return now; };
    r.code = FrameCaptureTool::Run(Quoting::SplitWinArgs(argumentLine), system, elevated, io);
    return r;
}

// Splits at '\n' and drops it. A newline at the very end adds no empty element, so size() is the
// number of lines.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    return lines;
}

const JsonValue& System() {
    // Built on the first call and kept for the whole run, so the returned reference stays valid.
    static const JsonValue system = Machine::Seed().at("system");
    return system;
}

constexpr const char* kBase = "--output_stdout --stop_existing_session --session_name KORVANE_FPS --no_console_stats";

TEST(SimFrameCaptureTool, ATimedCaptureOfOneProcess) {
    // The filter is in upper case while the rows must say cs2.exe: matching ignores case, and the
    // output keeps the machine's own spelling.
    const Recorded r =
        RunTool(std::string(kBase) + " --process_name \"CS2.EXE\" --timed 2 --terminate_after_timed", System(), true);
    EXPECT_EQ(r.code, 0);
    const std::vector<std::string> lines = Lines(r.out);
    // Two lines precede the header at index 2, so data rows start at index 3. The ASSERT keeps
    // those accesses in range.
    ASSERT_GT(lines.size(), 3u);
    EXPECT_EQ(lines[2].rfind("Application,", 0), 0u);
    EXPECT_NE(lines[2].find(",MsBetweenPresents,"), std::string::npos);
    int rows = 0;
    for (std::size_t i = 3; i < lines.size(); ++i) {
        EXPECT_EQ(lines[i].rfind("cs2.exe,", 0), 0u) << lines[i];
        ++rows;
    }
    // 144 frames a second, for two seconds.
    EXPECT_NEAR(rows, 288, 6);
}

TEST(SimFrameCaptureTool, EveryPresenterWithoutAFilter) {
    const Recorded r = RunTool(std::string(kBase) + " --timed 1 --terminate_after_timed", System(), true);
    EXPECT_EQ(r.code, 0);
    const auto presenters = FrameCaptureTool::Presenters(System(), "");
    ASSERT_GE(presenters.size(), 3u);
    EXPECT_EQ(presenters.front().app, "cs2.exe");  // the foreground game first
    bool compositor = false;
    for (const auto& p : presenters) compositor = compositor || p.app == "dwm.exe";
    EXPECT_TRUE(compositor);
    // The leading newline ties the name to the start of a row, so a match elsewhere in a line does
    // not count.
    EXPECT_NE(r.out.find("\nchrome.exe,"), std::string::npos);
    EXPECT_TRUE(FrameCaptureTool::Presenters(System(), "nada.exe").empty());
}

TEST(SimFrameCaptureTool, WithoutElevationAccessIsDeniedWithCodeFive) {
    const Recorded r = RunTool(std::string(kBase) + " --timed 1 --terminate_after_timed", System(), false);
    EXPECT_EQ(r.code, 5);
    // The refusal is written to the output stream, and the next check makes sure no CSV header was
    // printed.
    EXPECT_NE(r.out.find("access denied"), std::string::npos);
    EXPECT_EQ(r.out.find("Application,"), std::string::npos);
}

TEST(SimFrameCaptureTool, AnUntimedCaptureRunsUntilTheReaderGoes) {
    // There is no --timed, so only the reader leaving after 3 seconds stops the run. The game
    // alone gives about 3 x 144 = 432 rows, hence the bound of 400.
    const Recorded r = RunTool(kBase, System(), true, 3);
    EXPECT_EQ(r.code, 0);
    EXPECT_GT(Lines(r.out).size(), 400u);
}

TEST(SimFrameCaptureTool, BadSwitchesAreRefused) {
    // In order: the common switches are missing, --timed has no value, its value is not a number,
    // and a file output is asked for on top of stdout.
    for (const std::string& line : {std::string("--timed 5"), std::string(kBase) + " --timed",
                                    std::string(kBase) + " --timed x", std::string(kBase) + " --output_file f.csv"}) {
        const Recorded r = RunTool(line, System(), true);
        EXPECT_EQ(r.code, 1) << line;
        EXPECT_TRUE(r.out.empty()) << line;
        // rfind with position 0 can match only at the start, so the text has to begin with "error:
        // ".
        EXPECT_EQ(r.err.rfind("error: ", 0), 0u) << line;
    }
}

}  // namespace
}  // namespace kz::sim
