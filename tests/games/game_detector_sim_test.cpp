// Game detection on the simulated machine: its Windows processes, windows and
// monitor stand in for the games, launchers and helpers of a real desktop.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

#include "core/games/game_detector.h"
#include "core/platform/clock.h"
#include "core/platform/desktop_processes.h"
#include "core/platform/process_control.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

using namespace std::chrono_literals;

// Edits the simulated machine's document, its processes, windows, displays and foreground window,
// and asks the detector again after each change. Detection joins two sources: the process list,
// and the pid whose foreground window covers its monitor. The constants are pids from the seeded
// document, by which the tests find a process or recognise a result. Simulated pids lie above
// ProcessControl::kMaxHostPid, which keeps them apart from the host's real processes, and start
// times are tested for both kinds.
constexpr std::uint32_t kCs2 = 4199324;
constexpr std::uint32_t kHollowKnight = 4199060;
constexpr std::uint32_t kChrome = 4198268;

class SimulatedDesktop : public ::testing::Test {
protected:
    // Built anew for each test, so the edits of one are not seen by the next.
    sim::testing::FreshMachine machine;

    // Finds the window's place in the array and returns its JSON pointer, such as
    // /system/windows/0. The path holds an index, so it is good only while the array keeps its
    // order. An unknown handle fails the test and gives an empty path.
    std::string WindowPointer(std::uint64_t hwnd) const {
        const JsonValue windows = machine.Get("/system/windows");
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i].value("hwnd", 0u) == hwnd) return "/system/windows/" + std::to_string(i);
        ADD_FAILURE() << hwnd;
        return "";
    }
};

TEST_F(SimulatedDesktop, SeedShowsAKnownGameAndAGamesFolderGame) {
    const auto games = GameDetector::Detect();
    ASSERT_EQ(games.size(), 2u);
    // The name comes from the folder below steamapps\common, not from the executable, which would
    // give it in lower case.
    EXPECT_EQ(games[0],
              (DetectedGame{static_cast<std::int32_t>(kHollowKnight), "hollow_knight.exe", "Hollow Knight",
                            "C:\\Program Files (x86)\\Steam\\steamapps\\common\\Hollow Knight\\hollow_knight.exe",
                            "carpeta de juegos"}));
    EXPECT_EQ(games[1].Pid, static_cast<std::int32_t>(kCs2));
    EXPECT_EQ(games[1].Name, "Counter-Strike 2");
    EXPECT_EQ(games[1].Reason, "juego conocido");
    // The host's real processes are not Windows games.
    for (const auto& game : games) EXPECT_GT(static_cast<std::uint32_t>(game.Pid), ProcessControl::kMaxHostPid);
}

TEST_F(SimulatedDesktop, FullscreenForegroundWindow) {
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), kCs2);
    // One pixel short on any side is not fullscreen.
    const std::string rect = WindowPointer(65822) + "/rect";
    // The numbers are left, top, right and bottom. Each rectangle pulls in one edge of a 2560 by
    // 1440 monitor by a pixel, so each of the four comparisons is tested alone.
    for (const JsonValue& r : {JsonValue::parse("[1, 0, 2560, 1440]"), JsonValue::parse("[0, 1, 2560, 1440]"),
                               JsonValue::parse("[0, 0, 2559, 1440]"), JsonValue::parse("[0, 0, 2560, 1439]")}) {
        machine.Set(rect, r);
        EXPECT_EQ(GameDetector::FullscreenForegroundPid(), 0u) << r.dump();
    }
    // A window reaching 8 pixels past each edge still covers the monitor.
    machine.Set(rect, JsonValue::parse("[-8, -8, 2568, 1448]"));
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), kCs2);

    // A maximised browser on the second monitor: on screen, but not a game.
    machine.Set("/system/displays", JsonValue::parse(R"([{"rect": [0, 0, 2560, 1440], "primary": true},
                                                        {"rect": [2560, 0, 4480, 1080]}])"));
    // The second monitor starts at x = 2560, so this window is compared with that monitor's
    // rectangle and not with the primary one.
    machine.Set(WindowPointer(65812) + "/rect", JsonValue::parse("[2560, 0, 4480, 1080]"));
    machine.Set("/system/foreground_window", 65812);
    // This function judges geometry alone and returns Chrome's pid. Detect applies the exclusions
    // afterwards, so the list below still has its two games.
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), kChrome);
    EXPECT_EQ(GameDetector::Detect().size(), 2u);

    // No foreground window, or one without a rectangle or monitor.
    machine.Set("/system/foreground_window", 0);
    // The document keeps the foreground pid apart from the window, so both are cleared to leave no
    // program in front.
    machine.Set("/system/foreground_pid", 0);
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), 0u);
    // No window in the document has this handle, so there is no rectangle to compare.
    machine.Set("/system/foreground_window", 4242);
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), 0u);
    machine.Set("/system/foreground_window", 65822);
    // The window is valid again, but without displays there is no monitor it could cover.
    machine.Set("/system/displays", JsonValue::array());
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), 0u);
}

TEST_F(SimulatedDesktop, FullscreenUnknownProgramAndSmallGamesFolderProcess) {
    JsonValue processes = machine.Get("/system/processes");
    // At 90 MiB and outside a games folder, this program can count only through its fullscreen
    // window.
    processes.push_back({{"pid", 4200000},
                         {"name", "IndieShooter.exe"},
                         {"path", "E:\\Indie\\IndieShooter\\IndieShooter.exe"},
                         {"working_set", 90 * 1024 * 1024}});
    machine.Set("/system/processes", processes);
    JsonValue windows = machine.Get("/system/windows");
    windows.push_back(
        {{"hwnd", 70000}, {"pid", 4200000}, {"visible", true}, {"owner", 0}, {"rect", {0, 0, 2560, 1440}}});
    machine.Set("/system/windows", windows);
    machine.Set("/system/foreground_window", 70000);
    // The Hollow Knight process shrinks below the floor: now only a helper.
    const JsonValue list = machine.Get("/system/processes");
    // 100 MiB is under the 150 MiB floor for games folders, and the new foreground window takes
    // away the other way in.
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].value("pid", 0u) == kHollowKnight)
            machine.Set("/system/processes/" + std::to_string(i) + "/working_set", 100 * 1024 * 1024);

    const auto games = GameDetector::Detect();
    // Still two, but not the same two: Counter-Strike 2 stays by its known name although it is no
    // longer in front, and Hollow Knight has given its place to the new program.
    ASSERT_EQ(games.size(), 2u);
    EXPECT_EQ(games[0].Exe, "cs2.exe");
    EXPECT_EQ(games[1], (DetectedGame{4200000, "IndieShooter.exe", "IndieShooter",
                                      "E:\\Indie\\IndieShooter\\IndieShooter.exe", "pantalla completa"}));
}

TEST_F(SimulatedDesktop, StartTimeInLocalTime) {
    ScopedManualClock clock;  // UTC+1
    const JsonValue list = machine.Get("/system/processes");
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].value("pid", 0u) == kCs2)
            machine.Set("/system/processes/" + std::to_string(i) + "/start_time", 1700000000.5);
    // 1700000000.5 is 22:13:20.5 UTC on 14 November 2023. One hour ahead that is 23:13:20, and the
    // half second becomes 500 milliseconds.
    EXPECT_EQ(GameDetector::StartTime(kCs2), (LocalDateTime{2023, 11, 14, 23, 13, 20, 500}));
    // Without a start time a simulated process runs since the machine booted.
    const auto chrome = GameDetector::StartTime(kChrome);
    ASSERT_TRUE(chrome);
    EXPECT_LE(Clock::FromLocal(*chrome), Clock::Now());
    // The first pid above the host's range belongs to no simulated process, so there is no start
    // time to give; the same holds for 0.
    EXPECT_EQ(GameDetector::StartTime(ProcessControl::kMaxHostPid + 1), std::nullopt);
    EXPECT_EQ(GameDetector::StartTime(0), std::nullopt);
}

// The desktop's processes are the machine document's, in its order and with
// nothing of the host's; the whole process list also holds the host's.
TEST_F(SimulatedDesktop, DesktopProcessesAreTheMachinesOwn) {
    const auto desktop = DesktopProcesses::Snapshot();
    const JsonValue seeded = machine.Get("/system/processes");
    std::vector<std::uint32_t> expected;
    // Pid 0 is left out of the expected list because the snapshot does not report it.
    for (const auto& p : seeded)
        if (p.value("pid", 0u) != 0) expected.push_back(p.value("pid", 0u));
    std::vector<std::uint32_t> listed;
    for (const auto& facts : desktop) listed.push_back(facts.Pid);
    EXPECT_EQ(listed, expected);
    ASSERT_FALSE(desktop.empty());
    const auto chrome = std::find_if(desktop.begin(), desktop.end(), [](const auto& f) { return f.Pid == kChrome; });
    ASSERT_NE(chrome, desktop.end());
    // The snapshot gives names without .exe, while the machine's document has them with it.
    EXPECT_EQ(chrome->Name, "chrome");
    const auto all = ProcessControl::Snapshot();
    EXPECT_TRUE(
        std::any_of(all.begin(), all.end(), [](const auto& f) { return f.Pid == ProcessControl::CurrentPid(); }));
}

TEST_F(SimulatedDesktop, StartTimeOfAHostProcess) {
    // No manual clock is set here: a real process can only be compared with the real time.
    const auto self = GameDetector::StartTime(ProcessControl::CurrentPid());
    ASSERT_TRUE(self);
    const auto started = Clock::FromLocal(*self);
    EXPECT_LE(started, Clock::Now() + 2s);  // /proc counts in clock ticks
    // The lower bound catches a start time counted from the wrong origin, such as one that lands
    // in 1970.
    EXPECT_GT(started, Clock::Now() - 24h);
}

}  // namespace
}  // namespace kz
