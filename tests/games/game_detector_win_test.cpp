// Game detection against the real Windows API (under Wine on this machine):
// a child started under a known game's name is detected, start times come
// from the process times, and a window covering its monitor is fullscreen.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <filesystem>

#include "core/base/ascii.h"
#include "core/base/windows_path.h"
#include "core/games/game_detector.h"
#include "core/platform/clock.h"
#include "core/platform/window_geometry.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

using namespace std::chrono_literals;

// The test child copied as "<folder>\cs2.exe", running "sleep <ms>".
class KnownGameChild {
public:
    // Any failure, in the copy or in the launch, leaves pi_ zeroed, so Started() is false and the
    // destructor has nothing to end. Tests must check Started() before they use Pid().
    explicit KnownGameChild(const std::filesystem::path& folder) {
        const auto child = test::SelfPath().parent_path() / std::string(KZ_TEST_CHILD_NAME);
        path_ = folder / "cs2.exe";
        std::error_code ec;
        std::filesystem::copy_file(child, path_, std::filesystem::copy_options::overwrite_existing, ec);
        if (ec) return;
        // CreateProcessW may write into its command line, so it gets a mutable string. The quotes
        // keep a folder with spaces as one argument. The 30 s sleep outlasts the 10 s of polling
        // below, yet the child still ends by itself.
        std::wstring line = L"\"" + path_.wstring() + L"\" sleep 30000";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(path_.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi_))
            return;
        // The process handle stays open until the destructor, which keeps Windows from giving
        // Pid() to another process meanwhile.
        CloseHandle(pi_.hThread);
    }
    ~KnownGameChild() {
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 9);
        // TerminateProcess returns before the process is gone. Waiting lets go of the running
        // cs2.exe image before the test's folder, declared before the child and so destroyed after
        // it, goes away.
        WaitForSingleObject(pi_.hProcess, 10000);
        CloseHandle(pi_.hProcess);
    }
    bool Started() const { return pi_.hProcess != nullptr; }
    std::uint32_t Pid() const { return pi_.dwProcessId; }

private:
    std::filesystem::path path_;
    PROCESS_INFORMATION pi_{};
};

TEST(GameDetectorWin, ChildUnderAKnownGameNameIsDetected) {
    test::TempDir folder;
    KnownGameChild child(folder.path());
    ASSERT_TRUE(child.Started());
    std::optional<DetectedGame> found;
    // A new Wine process can take a moment to show in the snapshot.
    for (int i = 0; i < 400 && !found; ++i) {
        // Matching by process id, not by name, keeps another running cs2.exe from passing the
        // test. The loop gives up after 400 waits of 25 ms, about 10 s.
        for (const auto& game : GameDetector::Detect())
            if (static_cast<std::uint32_t>(game.Pid) == child.Pid()) found = game;
        if (!found) Sleep(25);
    }
    ASSERT_TRUE(found);
    EXPECT_TRUE(Ascii::EqualsIgnoreCase(found->Exe, "cs2.exe")) << found->Exe;
    EXPECT_EQ(found->Name, "Counter-Strike 2");
    EXPECT_EQ(found->Reason, "juego conocido");
    EXPECT_TRUE(Ascii::EqualsIgnoreCase(std::string(WindowsPath::FileName(found->Path)), "cs2.exe")) << found->Path;

    const auto started = GameDetector::StartTime(child.Pid());
    ASSERT_TRUE(started);
    const auto at = Clock::FromLocal(*started);
    // StartTime gives local time, so it goes through FromLocal before the comparison. The 2 s
    // allow for small differences between the two time sources.
    EXPECT_LE(at, Clock::Now() + 2s);
    EXPECT_GT(at, Clock::Now() - 10min);
}

TEST(GameDetectorWin, StartTimeOfThisProcessAndOfNone) {
    const auto self = GameDetector::StartTime(GetCurrentProcessId());
    ASSERT_TRUE(self);
    EXPECT_LE(Clock::FromLocal(*self), Clock::Now() + 2s);
    EXPECT_GT(Clock::FromLocal(*self), Clock::Now() - 24h);
    EXPECT_EQ(GameDetector::StartTime(0xFFFFFFF0u), std::nullopt);
}

TEST(GameDetectorWin, WindowCoveringItsMonitorIsFullscreen) {
    if (!test::CanCreateWindows()) GTEST_SKIP() << test::kNoWindows;
    const HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    Win32::MonitorInfo info;
    info.Size = sizeof info;
    ASSERT_TRUE(Win32::GetMonitorInfo(reinterpret_cast<Win32::Hmonitor>(primary), info));
    info.Size = 0;  // the size field must be set
    EXPECT_FALSE(Win32::GetMonitorInfo(reinterpret_cast<Win32::Hmonitor>(primary), info));
    info.Size = sizeof info;
    ASSERT_TRUE(Win32::GetMonitorInfo(reinterpret_cast<Win32::Hmonitor>(primary), info));
    const Win32::Rect m = info.Monitor;

    // A borderless popup has a window rectangle equal to the size asked for, so it can match the
    // monitor exactly. STATIC is a system class and needs no registration.
    HWND window = CreateWindowExW(WS_EX_TOPMOST, L"STATIC", L"kz", WS_POPUP | WS_VISIBLE, m.Left, m.Top,
                                  m.Right - m.Left, m.Bottom - m.Top, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    SetForegroundWindow(window);
    // Windows may refuse a foreground change, and FullscreenForegroundPid would then judge another
    // window. GTEST_SKIP returns at once, so the window is destroyed first.
    if (GetForegroundWindow() != window) {
        DestroyWindow(window);
        GTEST_SKIP() << "this desktop gives no foreground window to the test";
    }
    Win32::Rect r;
    EXPECT_TRUE(Win32::GetWindowRect(reinterpret_cast<Win32::Hwnd>(window), r));
    EXPECT_EQ(r, m);
    EXPECT_EQ(Win32::MonitorFromWindow(reinterpret_cast<Win32::Hwnd>(window), Win32::kMonitorDefaultToNearest),
              reinterpret_cast<Win32::Hmonitor>(primary));
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), GetCurrentProcessId());

    // One pixel narrower is not fullscreen.
    SetWindowPos(window, nullptr, m.Left + 1, m.Top, m.Right - m.Left - 1, m.Bottom - m.Top, SWP_NOZORDER);
    // The left edge moved in by one and the width shrank by one, so the right edge still touches
    // the monitor's. Id 0 means no fullscreen window.
    EXPECT_EQ(GameDetector::FullscreenForegroundPid(), 0u);
    DestroyWindow(window);
}

}  // namespace
}  // namespace kz
