// The Windows backends against the real API (under Wine on this machine).
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

#include "core/base/ascii.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/dwm.h"
#include "core/platform/integrity.h"
#include "core/platform/memory.h"
#include "core/platform/native.h"
#include "core/platform/processors.h"
#include "core/platform/win/native.h"
#include "core/platform/win32.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

std::string OwnModulePath() {
    wchar_t buffer[2048];
    // A null module means the running executable. The returned length leaves out the terminator
    // and is at most 2048, even for a truncated path, so the view stays inside the buffer; a
    // failure gives 0 and thus an empty string.
    const DWORD n = GetModuleFileNameW(nullptr, buffer, 2048);
    return win::Narrow(std::wstring_view(buffer, n));
}

// The helper program with its four windows, closed at the end of the test.
class WindowsOwner {
public:
    // Starts the helper with a file path as its argument, then polls that file for the four window
    // handles, written as numbers. If the start fails or the numbers don't arrive, ready_ stays
    // false and the handles stay 0, so a test has to check Ready() before it uses them.
    WindowsOwner() {
        const auto exe = test::SelfPath().parent_path() / KZ_WINDOWS_OWNER_NAME;
        file_ = dir_.path() / "ventanas.txt";
        // Both paths are quoted because they may contain spaces. The line is a mutable string
        // because CreateProcessW may write into its command line buffer.
        std::wstring line = L"\"" + exe.wstring() + L"\" \"" + file_.wstring() + L"\"";
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                            &pi_))
            return;
        // The thread handle has no further use. The process handle stays open for Close to wait
        // on.
        CloseHandle(pi_.hThread);
        for (int i = 0; i < 600 && !ready_; ++i) {  // a new Wine process can take seconds
            // The file is opened afresh each round: while it is absent or holds fewer than four
            // numbers, the extraction fails and the loop sleeps. 600 rounds of 50 ms give the
            // helper about 30 seconds.
            std::ifstream in(file_);
            unsigned long long a = 0, b = 0, c = 0, d = 0;
            if (in >> a >> b >> c >> d) {
                visible1 = a, visible2 = b, hidden = c, owned = d;
                ready_ = true;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
    }
    ~WindowsOwner() { Close(); }

    bool Ready() const { return ready_; }
    std::uint32_t Pid() const { return pi_.dwProcessId; }

    // Closes the first window (the helper then ends) and waits for the end.
    bool Close() {
        // A null handle means that the helper never started or was already closed. This lets a
        // test call Close itself and the destructor call it again without harm.
        if (!pi_.hProcess) return true;
        Win32::PostMessage(visible1, Win32::kWmClose, 0, 0);
        // The result tells whether the helper ended by itself within 10 seconds; a forced end
        // still returns false, so a test can notice it.
        bool ended = WaitForSingleObject(pi_.hProcess, 10000) == WAIT_OBJECT_0;
        if (!ended) TerminateProcess(pi_.hProcess, 1);
        // TerminateProcess returns before the process is gone, hence the second wait. After a
        // normal end it returns at once.
        WaitForSingleObject(pi_.hProcess, 5000);
        CloseHandle(pi_.hProcess);
        pi_.hProcess = nullptr;
        return ended;
    }

    Win32::Hwnd visible1 = 0, visible2 = 0, hidden = 0, owned = 0;

private:
    test::TempDir dir_;
    std::filesystem::path file_;
    // Zeroed at the start because Close takes a null hProcess to mean that there is nothing to
    // end.
    PROCESS_INFORMATION pi_{};
    bool ready_ = false;
};

TEST(Win32Windows, VisibleWindowsLeaveOutHiddenAndOwnedOnes) {
    if (!test::CanCreateWindows()) GTEST_SKIP() << test::kNoWindows;
    WindowsOwner owner;
    ASSERT_TRUE(owner.Ready()) << "the helper program did not start";
    const auto map = Win32::VisibleWindows();
    auto it = map.find(owner.Pid());
    ASSERT_NE(it, map.end());
    std::vector<Win32::Hwnd> windows = it->second;
    // The order in which the windows are found is not part of the check, so both lists are sorted.
    // Comparing whole lists also catches an extra entry, such as the hidden or the owned window.
    std::sort(windows.begin(), windows.end());
    std::vector<Win32::Hwnd> expected = {owner.visible1, owner.visible2};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(windows, expected);
    // The building blocks agree with what the helper made.
    EXPECT_FALSE(Win32::IsWindowVisible(owner.hidden));
    EXPECT_EQ(Win32::GetWindow(owner.owned, Win32::kGwOwner), owner.visible1);
    std::uint32_t pid = 0;
    EXPECT_NE(Win32::GetWindowThreadProcessId(owner.visible2, &pid), 0u);
    EXPECT_EQ(pid, owner.Pid());
    // The helper's own executable.
    auto path = Win32::ImagePath(owner.Pid());
    ASSERT_TRUE(path.has_value());
    EXPECT_TRUE(Ascii::Lower(*path).ends_with(Ascii::Lower(KZ_WINDOWS_OWNER_NAME))) << *path;

    // WM_CLOSE through the thin call ends it; an ended process has no path
    // once the system has let go of it.
    const std::uint32_t gone = owner.Pid();
    EXPECT_TRUE(owner.Close());
    bool noPath = false;
    // A process object outlives its process while a handle to it remains open anywhere, so the
    // path may still be readable for a while. The loop allows about 20 seconds (400 rounds of 50
    // ms).
    for (int i = 0; i < 400 && !noPath; ++i) {
        noPath = !Win32::ImagePath(gone).has_value();
        if (!noPath) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(noPath);
    EXPECT_EQ(Win32::VisibleWindows().count(gone), 0u);
}

TEST(Win32Windows, ForegroundPidIsTheForegroundWindowsProcess) {
    const Win32::Hwnd fg = Win32::GetForegroundWindow();
    // With no window in the foreground there is no process to name, and the expected id is 0.
    if (fg == 0) {
        EXPECT_EQ(Win32::ForegroundPid(), 0u);
        return;
    }
    DWORD pid = 0;
    GetWindowThreadProcessId(reinterpret_cast<HWND>(fg), &pid);
    EXPECT_EQ(Win32::ForegroundPid(), pid);
}

TEST(Win32Process, ImagePathOfThisProcess) {
    auto path = Win32::ImagePath(GetCurrentProcessId());
    ASSERT_TRUE(path.has_value());
    // Windows paths ignore case, and the two calls may spell the same path differently.
    EXPECT_EQ(Ascii::Lower(*path), Ascii::Lower(OwnModulePath()));
}

TEST(Win32Process, PriorityClassRoundTrip) {
    const Win32::Handle self = Native::GetCurrentProcess();
    // Kept so that the class can be put back below; otherwise the tests that follow in this
    // process would run at the lowered priority. 0 is the API's failure value.
    const std::uint32_t before = Win32::GetPriorityClass(self);
    ASSERT_NE(before, 0u);
    ASSERT_TRUE(Win32::SetPriorityClass(self, Win32::kBelowNormalPriorityClass));
    EXPECT_EQ(Win32::GetPriorityClass(self), Win32::kBelowNormalPriorityClass);
    EXPECT_TRUE(Win32::SetPriorityClass(self, before));
    std::uint64_t mask = 0, system = 0;
    ASSERT_TRUE(Win32::GetProcessAffinityMask(self, mask, system));
    EXPECT_NE(mask, 0u);
    // A process may run on a subset of the system's processors, so no bit may lie outside the
    // system mask: 0b0011 within 0b1111 leaves 0, whereas 0b10000 would remain.
    EXPECT_EQ(mask & ~system, 0u);
}

TEST(Win32Process, OpenProcessKeepsTheLastError) {
    // Process ids are multiples of four: this one is never in use.
    EXPECT_EQ(Win32::OpenProcess(Win32::kProcessQueryLimitedInformation, false, 0xFFFFFFF1u), 0u);
    EXPECT_EQ(Win32::LastError(), Win32::kErrorInvalidParameter);
    const Win32::Handle h = Win32::OpenProcess(Win32::kProcessQueryLimitedInformation, false, GetCurrentProcessId());
    ASSERT_NE(h, 0u);
    // The failed open above left an error code; a successful call must leave 0 instead of that
    // stale value.
    EXPECT_EQ(Win32::LastError(), 0u);
    EXPECT_TRUE(Win32::CloseHandle(h));
}

TEST(Win32Privileges, HeldPrivilegeIsEnabledMissingOneIsNot) {
    EXPECT_TRUE(Win32::EnablePrivilege("SeShutdownPrivilege"));
    // A privilege no interactive account holds: the adjusting call succeeds,
    // but it reports that not all were assigned.
    Win32::Handle token = 0;
    ASSERT_TRUE(Win32::OpenProcessToken(Native::GetCurrentProcess(), 0x28, token));
    Win32::Luid luid;
    ASSERT_TRUE(Win32::LookupPrivilegeValue(nullptr, "SeCreateTokenPrivilege", luid));
    EXPECT_EQ(luid, (Win32::Luid{2, 0}));
    Win32::TokenPrivileges tp;
    tp.Privileges[0].Luid = luid;
    tp.Privileges[0].Attributes = Win32::kSePrivilegeEnabled;
    const bool adjusted = Win32::AdjustTokenPrivileges(token, false, tp);
    // Saved before CloseHandle, which may change the last error. The token is closed ahead of the
    // skip and the checks, since a skip leaves the test at once.
    const std::uint32_t error = Win32::LastError();
    Win32::CloseHandle(token);
    if (adjusted && error == 0) GTEST_SKIP() << "this account holds SeCreateTokenPrivilege";
    // Success alone doesn't prove that the privilege is on: here the call returns true while the
    // error says otherwise. EnablePrivilege has to report false for this same case.
    EXPECT_TRUE(adjusted);
    EXPECT_EQ(error, Win32::kErrorNotAllAssigned);
    EXPECT_FALSE(Win32::EnablePrivilege("SeCreateTokenPrivilege"));
}

TEST(Win32Power, ReadsTheSystemPowerStatus) {
    Win32::SystemPowerStatus ours;
    // A marker that no real line state uses. If the wrapper left the structure untouched, 77 would
    // remain and differ from the native value.
    ours.ACLineStatus = 77;
    SYSTEM_POWER_STATUS native{};
    const bool ok = Win32::GetSystemPowerStatus(ours);
    ASSERT_EQ(ok, ::GetSystemPowerStatus(&native) != 0);
    EXPECT_EQ(ours.ACLineStatus, native.ACLineStatus);
    EXPECT_EQ(ours.BatteryFlag, native.BatteryFlag);
    EXPECT_EQ(ours.BatteryLifePercent, native.BatteryLifePercent);
    EXPECT_EQ(Win32::OnAcPower(), Win32::OnAcPowerFrom(ok, ours));
    EXPECT_EQ(Win32::HasBattery(), Win32::HasBatteryFrom(ok, ours));
}

TEST(Win32Memory, StatusMatchesGlobalMemoryStatusEx) {
    MEMORYSTATUSEX native{};
    // GlobalMemoryStatusEx fails unless the structure's size is filled in first.
    native.dwLength = sizeof native;
    ASSERT_TRUE(GlobalMemoryStatusEx(&native));
    const Memory::Info info = Memory::Status();
    EXPECT_EQ(info.TotalBytes, native.ullTotalPhys);
    // Available memory changes between two calls, so it gets a range check, unlike the total,
    // which is compared exactly.
    EXPECT_GT(info.AvailableBytes, 0u);
    EXPECT_LE(info.AvailableBytes, info.TotalBytes);
}

TEST(Win32Timer, QueryTimerResolution) {
    std::uint32_t minimum = 0, maximum = 0, current = 0;
    const std::int32_t status = Win32::NtQueryTimerResolution(minimum, maximum, current);
    if (status != Win32::kStatusSuccess) GTEST_SKIP() << "NtQueryTimerResolution gives status " << status;
    if (minimum == 0 && maximum == 0) GTEST_SKIP() << "this system reports no timer resolutions";
    EXPECT_GE(minimum, maximum);  // the coarsest resolution has the largest period
    EXPECT_GT(maximum, 0u);
    // The current period lies between the finest and the coarsest one: a minimum of 156250, a
    // maximum of 5000 and a current value of 10000 would pass.
    EXPECT_GE(current, maximum);
    EXPECT_LE(current, minimum);
}

TEST(Win32Memory, EmptyWorkingSetOfThisProcess) {
    // Trimming the test's own process does not disturb it, because pages that are needed again are
    // faulted back in.
    EXPECT_TRUE(Win32::EmptyWorkingSet(Native::GetCurrentProcess()));
}

// A plain top-level window of this test process, destroyed at the end.
class TestWindow {
public:
    TestWindow() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"KzTestWindow";
        // The result is ignored on purpose: the class stays registered after the first TestWindow,
        // so a later registration fails and CreateWindowExW uses the existing class. If the window
        // can't be made, Handle() gives 0, which the tests assert against.
        RegisterClassW(&wc);
        // Created without WS_VISIBLE, so the window exists but is not shown.
        hwnd_ = CreateWindowExW(0, L"KzTestWindow", L"Prueba", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
    }
    ~TestWindow() {
        if (hwnd_) DestroyWindow(hwnd_);
    }
    Win32::Hwnd Handle() const { return reinterpret_cast<Win32::Hwnd>(hwnd_); }

private:
    HWND hwnd_ = nullptr;
};

TEST(Win32Windows, ClickThroughAddsTheExtendedStyleBits) {
    if (!test::CanCreateWindows()) GTEST_SKIP() << test::kNoWindows;
    TestWindow window;
    ASSERT_NE(window.Handle(), 0u);
    EXPECT_EQ(Win32::GetWindowLongPtr(window.Handle(), Win32::kGwlExStyle) & Win32::kWsExTransparent, 0);
    EXPECT_TRUE(Win32::MakeClickThrough(window.Handle()));
    const std::intptr_t style = Win32::GetWindowLongPtr(window.Handle(), Win32::kGwlExStyle);
    // The mask is the sum of the four style bits: transparent 0x20, tool window 0x80, layered
    // 0x80000 and no-activate 0x8000000.
    EXPECT_EQ(style & 0x80800a0, 0x80800a0);
    EXPECT_FALSE(Win32::MakeClickThrough(0));
}

// A message-only window (parent HWND_MESSAGE), which a headless Wine makes
// too: the click-through bits are added and the style's other bits kept.
TEST(Win32Windows, ClickThroughOnAMessageOnlyWindowKeepsTheOtherBits) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"KzTestMessageWindow";
    RegisterClassW(&wc);
    // WS_EX_CLIENTEDGE is outside the click-through bits, so it serves as the bit that must
    // survive the change.
    HWND hwnd = CreateWindowExW(WS_EX_CLIENTEDGE, L"KzTestMessageWindow", L"Mensajes", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
    ASSERT_NE(hwnd, nullptr) << "CreateWindowExW(HWND_MESSAGE) failed: " << GetLastError();
    const auto handle = reinterpret_cast<Win32::Hwnd>(hwnd);
    const std::intptr_t before = Win32::GetWindowLongPtr(handle, Win32::kGwlExStyle);
    ASSERT_EQ(before & WS_EX_CLIENTEDGE, WS_EX_CLIENTEDGE);
    // Starting with none of the bits set makes their later presence the work of MakeClickThrough.
    ASSERT_EQ(before & Win32::kClickThroughStyle, 0);

    // A zero handle does nothing, to this window or any other.
    EXPECT_FALSE(Win32::MakeClickThrough(0));
    EXPECT_EQ(Win32::GetWindowLongPtr(handle, Win32::kGwlExStyle), before);

    EXPECT_TRUE(Win32::MakeClickThrough(handle));
    const std::intptr_t after = Win32::GetWindowLongPtr(handle, Win32::kGwlExStyle);
    for (const std::intptr_t bit :
         std::initializer_list<std::intptr_t>{WS_EX_TRANSPARENT, WS_EX_TOOLWINDOW, WS_EX_LAYERED, WS_EX_NOACTIVATE})
        EXPECT_EQ(after & bit, bit) << std::hex << bit;
    EXPECT_EQ(after & ~Win32::kClickThroughStyle, before) << "the other bits are kept";
    // Already click-through: a second call keeps it so.
    EXPECT_TRUE(Win32::MakeClickThrough(handle));
    EXPECT_EQ(Win32::GetWindowLongPtr(handle, Win32::kGwlExStyle), after);
    DestroyWindow(hwnd);
}

TEST(Dwm, DarkOnAWindowNotShownYetDoesNotFail) {
    if (!test::CanCreateWindows()) GTEST_SKIP() << test::kNoWindows;
    TestWindow window;
    ASSERT_NE(window.Handle(), 0u);
    // No result is checked here, so the evidence is the window's state afterwards: both settings
    // and a zero handle must leave it existing and still hidden.
    Dwm::Dark(window.Handle(), false);
    Dwm::Dark(window.Handle(), true);
    Dwm::Dark(0, false);
    EXPECT_TRUE(IsWindow(reinterpret_cast<HWND>(window.Handle())));
    EXPECT_FALSE(IsWindowVisible(reinterpret_cast<HWND>(window.Handle())));
}

// The build kind comes from the release build's option, not from the
// optimisation: this optimised test build is a development build.
TEST(IntegrityWindows, OnlyTheShippedBuildCountsAsCompiled) {
    EXPECT_EQ(Integrity::IsCompiled(), KZ_SHIPPED_BUILD != 0);
}

TEST(Processors, CountsEveryProcessorGroup) {
    SYSTEM_INFO info{};
    // GetSystemInfo counts the processors of the current group, which makes it a lower bound; the
    // count over all groups below must match exactly.
    GetSystemInfo(&info);
    // One group holds up to 64 processors; more groups only add to the count.
    EXPECT_GE(Processors::LogicalCount(), static_cast<int>(info.dwNumberOfProcessors));
    EXPECT_EQ(Processors::LogicalCount(), static_cast<int>(GetActiveProcessorCount(ALL_PROCESSOR_GROUPS)));
}

TEST(CultureWindows, ReadsTheUserLocale) {
    wchar_t name[LOCALE_NAME_MAX_LENGTH] = {};
    // The returned length includes the terminator, so a value above 1 means a name that is not
    // empty. The same holds for the separator below.
    ASSERT_GT(GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH), 1);
    const Culture system = Culture::FromSystem();
    EXPECT_EQ(system.Name(), win::Narrow(name));
    wchar_t decimal[16] = {};
    ASSERT_GT(GetLocaleInfoEx(name, LOCALE_SDECIMAL, decimal, 16), 1);
    EXPECT_EQ(system.DecimalSeparator(), win::Narrow(decimal));
    // With a comma as separator, 1.5 must come out as "1,5".
    EXPECT_EQ(system.Format(1.5, "0.0"), "1" + win::Narrow(decimal) + "5");
}

TEST(ClockWindows, OffsetOfTheWindowsTimeZone) {
    TIME_ZONE_INFORMATION tz{};
    const DWORD kind = GetTimeZoneInformation(&tz);
    ASSERT_NE(kind, TIME_ZONE_ID_INVALID);
    // Windows gives the bias in minutes to add to local time to reach UTC, so the sign is flipped
    // and the value multiplied by 60 for an offset in seconds. With a bias of -60 and a daylight
    // bias of -60, the sum of -120 becomes 7200.
    long bias = tz.Bias + (kind == TIME_ZONE_ID_DAYLIGHT ? tz.DaylightBias : tz.StandardBias);
    EXPECT_EQ(Clock::SystemUtcOffset(std::chrono::system_clock::now()).count(), -bias * 60);
}

}  // namespace
}  // namespace kz
