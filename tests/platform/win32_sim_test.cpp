// The Linux backends: the host's processes for real, the simulated machine
// for power, windows, tokens, timer resolution and the memory levers.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/platform/culture.h"
#include "core/platform/dwm.h"
#include "core/platform/elevation.h"
#include "core/platform/integrity.h"
#include "core/platform/native.h"
#include "core/platform/processors.h"
#include "core/platform/win32.h"
#include "sim/machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

using Win32::Hwnd;

// Merges at the first level of "system": keys not named keep their value from earlier calls in the
// same test, while a named key is replaced whole, nested objects included.
void SetSystem(const JsonValue& facts) {
    sim::Machine::Write([&](JsonValue& doc) {
        for (auto it = facts.begin(); it != facts.end(); ++it) doc["system"][it.key()] = it.value();
    });
}

// Returns a copy, so a result kept in a variable does not follow later changes. A machine with no
// "system" section gives an empty object.
JsonValue System() {
    return sim::Machine::Read([](const JsonValue& doc) { return doc.value("system", JsonValue::object()); });
}

class SimMachine : public ::testing::Test {
protected:
    // The machine's state outlives a single test, so it is reset on both sides: before, for a
    // known start, and after, so that tests without this fixture do not see the changes. The
    // aliases further down reuse the fixture under their own suite names.
    void SetUp() override { sim::Machine::Reset(); }
    void TearDown() override { sim::Machine::Reset(); }
};

// Four windows of process 100 (two visible, one hidden, one owned dialog)
// and one of process 200, in this enumeration order.
JsonValue Desktop() {
    // Window 1004 comes after the one of process 200, so the windows of process 100 are not
    // contiguous; a grouping that only joined neighbours would lose it or split the list.
    return JsonValue::parse(R"([
        {"hwnd": 1001, "pid": 100, "tid": 101, "visible": true, "owner": 0, "title": "Principal"},
        {"hwnd": 1002, "pid": 100, "tid": 101, "visible": false, "owner": 0, "title": "Oculta"},
        {"hwnd": 1003, "pid": 100, "tid": 101, "visible": true, "owner": 1001, "title": "Diálogo"},
        {"hwnd": 2001, "pid": 200, "tid": 201, "visible": true, "owner": 0, "title": "Otra"},
        {"hwnd": 1004, "pid": 100, "tid": 102, "visible": true, "owner": 0, "title": "Segunda"}
    ])");
}

using SimPower = SimMachine;

TEST_F(SimPower, DesktopLaptopUnpluggedAndPluggedIn) {
    // Each row pairs the two raw status values with the two answers derived from them. The last
    // row, 255/255, must read as mains power without a battery, so a desktop with unclear data is
    // not treated as a laptop running on its battery.
    struct Case {
        int line, battery;
        bool onAc, hasBattery;
    } cases[] = {{1, 128, true, false}, {0, 0, false, true}, {1, 8, true, true}, {255, 255, true, false}};
    for (const auto& c : cases) {
        SetSystem({{"ac_line_status", c.line}, {"battery_flag", c.battery}, {"battery_percent", 57}});
        EXPECT_EQ(Win32::OnAcPower(), c.onAc) << c.line << "/" << c.battery;
        EXPECT_EQ(Win32::HasBattery(), c.hasBattery) << c.line << "/" << c.battery;
        Win32::SystemPowerStatus s;
        ASSERT_TRUE(Win32::GetSystemPowerStatus(s));
        EXPECT_EQ(s.BatteryLifePercent, 57);
    }
    // A machine described only by its flags.
    sim::Machine::Write([](JsonValue& doc) {
        // The loop's last raw values, 255/255, would still be there because SetSystem merges, and
        // they mean the opposite of the flags set here. With them erased, only the flags can give
        // the answers below.
        doc["system"].erase("ac_line_status");
        doc["system"].erase("battery_flag");
        doc["system"]["on_ac"] = false;
        doc["system"]["battery"] = true;
    });
    EXPECT_FALSE(Win32::OnAcPower());
    EXPECT_TRUE(Win32::HasBattery());
}

using SimWindows = SimMachine;

TEST_F(SimWindows, VisibleUnownedWindowsByProcessInEnumerationOrder) {
    SetSystem({{"windows", Desktop()}});
    const auto map = Win32::VisibleWindows();
    ASSERT_EQ(map.size(), 2u);
    // Of the four windows of process 100, 1002 drops out as hidden and 1003 as owned by 1001; the
    // other two keep their enumeration order.
    EXPECT_EQ(map.at(100), (std::vector<Hwnd>{1001, 1004}));
    EXPECT_EQ(map.at(200), (std::vector<Hwnd>{2001}));
    std::uint32_t pid = 0;
    EXPECT_EQ(Win32::GetWindowThreadProcessId(1004, &pid), 102u);
    EXPECT_EQ(pid, 100u);
    EXPECT_EQ(Win32::GetWindow(1003, Win32::kGwOwner), 1001u);
    // An unknown window returns thread 0 and also overwrites pid, which still held 100 from the
    // call above.
    EXPECT_EQ(Win32::GetWindowThreadProcessId(4242, &pid), 0u);
    EXPECT_EQ(pid, 0u);

    SetSystem({{"windows", JsonValue::array()}});
    EXPECT_TRUE(Win32::VisibleWindows().empty());
}

TEST_F(SimWindows, ForegroundPid) {
    // The process follows from the foreground window: 2001 belongs to 200, although the stored
    // foreground_pid is 0.
    SetSystem({{"windows", Desktop()}, {"foreground_window", 2001}, {"foreground_pid", 0}});
    EXPECT_EQ(Win32::ForegroundPid(), 200u);
    // The other way round: with no window set, the process id leads to its first visible unowned
    // window, 1001. The window list is still the one from the first call.
    SetSystem({{"foreground_window", 0}, {"foreground_pid", 100}});
    EXPECT_EQ(Win32::GetForegroundWindow(), 1001u);
    EXPECT_EQ(Win32::ForegroundPid(), 100u);
    SetSystem({{"foreground_window", 0}, {"foreground_pid", 0}});
    EXPECT_EQ(Win32::GetForegroundWindow(), 0u);
    EXPECT_EQ(Win32::ForegroundPid(), 0u);
    // Bringing a window to the front makes its process the foreground one.
    EXPECT_TRUE(Win32::SetForegroundWindow(1004));
    EXPECT_EQ(Win32::ForegroundPid(), 100u);
    // Neither an unknown handle nor 0 can be brought to the front.
    EXPECT_FALSE(Win32::SetForegroundWindow(4242));
    EXPECT_FALSE(Win32::SetForegroundWindow(0));
}

TEST_F(SimWindows, CloseMessageClosesTheWindowAndItsDialogs) {
    // Five windows less 1001 and its dialog 1003 leave three. The closed window also held the
    // foreground, and no other window takes it over, so the foreground process becomes 0.
    SetSystem({{"windows", Desktop()}, {"foreground_window", 1001}});
    EXPECT_TRUE(Win32::PostMessage(1001, Win32::kWmClose, 0, 0));
    const JsonValue windows = System()["windows"];
    ASSERT_EQ(windows.size(), 3u);
    for (const auto& w : windows) {
        EXPECT_NE(w["hwnd"], 1001);
        EXPECT_NE(w["hwnd"], 1003);  // owned by the closed one
    }
    EXPECT_EQ(Win32::ForegroundPid(), 0u);
    EXPECT_EQ(Win32::VisibleWindows().at(100), (std::vector<Hwnd>{1004}));
    EXPECT_FALSE(Win32::PostMessage(1001, Win32::kWmClose, 0, 0));  // gone
    // Any existing window accepts a message, but only the close message changes the list, which
    // stays at three.
    EXPECT_TRUE(Win32::PostMessage(2001, 0x0400, 1, 2));            // other messages leave it be
    EXPECT_EQ(System()["windows"].size(), 3u);
}

TEST_F(SimWindows, ClickThroughStyleIsKeptPerWindow) {
    // Window 77 is in no window list: the style is stored under the bare handle, and reading one
    // that was never set gives 0.
    EXPECT_EQ(Win32::GetWindowLongPtr(77, Win32::kGwlExStyle), 0);
    EXPECT_TRUE(Win32::MakeClickThrough(77));
    // The whole value is compared, so one style flag more or less fails the test; window 78 shows
    // that the change does not spread.
    EXPECT_EQ(Win32::GetWindowLongPtr(77, Win32::kGwlExStyle), 0x80800a0);
    EXPECT_EQ(Win32::GetWindowLongPtr(78, Win32::kGwlExStyle), 0);
    EXPECT_FALSE(Win32::MakeClickThrough(0));
    // Nobody is there to press a button, so the simulated box answers OK by itself.
    EXPECT_EQ(Win32::MessageBox(0, "Texto", "KORVANE Zorariviv", Win32::kMbIconError), Win32::kIdOk);
}

// A child process with three threads that waits to be killed.
class ThreadedChild {
public:
    // fork returns in the parent before the child has made its threads, so the constructor polls
    // the child's task folder until it shows three entries: the main thread and two more. After
    // 1000 rounds of 10 ms, about 10 s, it returns regardless, so a test must check Pid and the
    // number of Tids itself.
    ThreadedChild() {
        pid_ = fork();
        if (pid_ == 0) {
            std::thread a([] { pause(); });
            std::thread b([] { pause(); });
            pause();
            // _exit skips the destructors of the two threads, which would call std::terminate on
            // unjoined threads, and the exit handlers inherited from the test program.
            _exit(0);
        }
        for (int i = 0; i < 1000; ++i) {
            // The error code keeps a missing folder from throwing; that round then counts 0
            // threads and the loop tries again.
            std::error_code ec;
            auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task", ec);
            int n = 0;
            for (; !ec && it != std::filesystem::directory_iterator(); ++it) ++n;
            if (n >= 3) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    ~ThreadedChild() {
        // The guard matters: after a failed fork pid_ is -1, and kill(-1, SIGKILL) would hit every
        // process this user may signal. waitpid then reaps the child, so no zombie stays behind.
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    pid_t Pid() const { return pid_; }
    // Reads the kernel's thread ids anew on each call, in no promised order. It throws if the
    // child is gone.
    std::vector<pid_t> Tids() const {
        std::vector<pid_t> tids;
        for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid_) + "/task"))
            tids.push_back(std::stoi(e.path().filename().string()));
        return tids;
    }

private:
    pid_t pid_ = -1;
};

TEST(LinuxProcess, ImagePathFromProc) {
    auto own = Win32::ImagePath(static_cast<std::uint32_t>(getpid()));
    ASSERT_TRUE(own.has_value());
    EXPECT_EQ(*own, std::filesystem::read_symlink("/proc/self/exe").string());
    EXPECT_FALSE(Win32::ImagePath(0).has_value());
    // A process that has ended (and been reaped) has no path.
    const pid_t child = fork();
    // _exit ends the child at once, without running the rest of the tests or the test program's
    // exit handlers a second time.
    if (child == 0) _exit(0);
    waitpid(child, nullptr, 0);
    EXPECT_FALSE(Win32::ImagePath(static_cast<std::uint32_t>(child)).has_value());
    // A reaped id is refused with handle 0, and the reason has to be read before another call can
    // replace it.
    EXPECT_EQ(Win32::OpenProcess(Win32::kProcessQueryLimitedInformation, false, static_cast<std::uint32_t>(child)), 0u);
    EXPECT_EQ(Win32::LastError(), Win32::kErrorInvalidParameter);
}

// A process that has exited but is not reaped yet still holds its id: it
// has no image path any more, as an ended process on Windows.
TEST(LinuxProcess, ImagePathOfAProcessThatHasExitedIsNothing) {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    siginfo_t info{};
    // WNOWAIT waits for the exit but leaves the child a zombie, so its /proc entry still exists
    // during the check. The plain waitpid at the end removes it.
    ASSERT_EQ(waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // exited, not reaped
    EXPECT_FALSE(Win32::ImagePath(static_cast<std::uint32_t>(child)).has_value());
    waitpid(child, nullptr, 0);
}

TEST(LinuxProcess, ImagePathBufferTooSmallFails) {
    const Win32::Handle self =
        Win32::OpenProcess(Win32::kProcessQueryLimitedInformation, false, static_cast<std::uint32_t>(getpid()));
    ASSERT_NE(self, 0u);
    // Four UTF-16 units have no room for this program's path, and the call is expected to report
    // failure.
    char16_t tiny[4];
    std::uint32_t length = 4;
    EXPECT_FALSE(Win32::QueryFullProcessImageName(self, 0, tiny, length));
    EXPECT_TRUE(Win32::CloseHandle(self));
    EXPECT_FALSE(Win32::CloseHandle(self));  // already closed
}

// Linux keeps the nice value and the CPU set per thread, while the Windows calls speak of a whole
// process. The backend therefore has to reach every thread, and a child with several threads shows
// whether it does; checking the main thread alone would not.
TEST(LinuxProcess, PriorityAndAffinityReachEveryThread) {
    ThreadedChild child;
    ASSERT_GT(child.Pid(), 0);
    const Win32::Handle h = Win32::OpenProcess(Win32::kProcessSetInformation | Win32::kProcessQueryInformation, false,
                                               static_cast<std::uint32_t>(child.Pid()));
    ASSERT_NE(h, 0u);
    // Without this check a child that never got its threads up would let the loops below pass on
    // one thread.
    ASSERT_GE(child.Tids().size(), 3u);

    ASSERT_TRUE(Win32::SetPriorityClass(h, Win32::kBelowNormalPriorityClass));
    // Given a thread id, getpriority answers for that thread alone. The below-normal class must
    // show up as nice 10 on each of them.
    for (pid_t tid : child.Tids()) EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10) << tid;
    EXPECT_EQ(Win32::GetPriorityClass(h), Win32::kBelowNormalPriorityClass);
    // The steps only go downwards, from below normal to idle: an ordinary Linux user may raise a
    // nice value but usually not lower it again.
    ASSERT_TRUE(Win32::SetPriorityClass(h, Win32::kIdlePriorityClass));
    EXPECT_EQ(Win32::GetPriorityClass(h), Win32::kIdlePriorityClass);
    EXPECT_FALSE(Win32::SetPriorityClass(h, 0x1234));  // not a priority class

    std::uint64_t mask = 0, system = 0;
    ASSERT_TRUE(Win32::GetProcessAffinityMask(h, mask, system));
    EXPECT_NE(system, 0u);
    // Mask 1 has only bit 0 set, so each thread must be left with exactly one processor, number 0.
    // The test therefore needs a machine that lets it use processor 0.
    ASSERT_TRUE(Win32::SetProcessAffinityMask(h, 1));
    for (pid_t tid : child.Tids()) {
        cpu_set_t set;
        CPU_ZERO(&set);
        ASSERT_EQ(sched_getaffinity(tid, sizeof set, &set), 0);
        EXPECT_EQ(CPU_COUNT(&set), 1) << tid;
        EXPECT_TRUE(CPU_ISSET(0, &set)) << tid;
    }
    ASSERT_TRUE(Win32::GetProcessAffinityMask(h, mask, system));
    EXPECT_EQ(mask, 1u);
    // A mask without any processor is refused, as the process could run nowhere.
    EXPECT_FALSE(Win32::SetProcessAffinityMask(h, 0));
    EXPECT_TRUE(Win32::CloseHandle(h));
    // The child is still alive here, so it is the closed handle that makes the call fail.
    EXPECT_FALSE(Win32::SetPriorityClass(h, Win32::kNormalPriorityClass));  // closed handle
}

using SimPrivileges = SimMachine;

TEST_F(SimPrivileges, StandardAccountLacksTheAdministrativeOnes) {
    SetSystem({{"is_admin", false}});
    EXPECT_FALSE(Elevation::IsAdmin());
    EXPECT_TRUE(Win32::EnablePrivilege("SeShutdownPrivilege"));
    EXPECT_TRUE(Win32::EnablePrivilege("seshutdownprivilege"));  // names ignore case
    // The adjusting call succeeds; only its error says the privilege is missing.
    Win32::Handle token = 0;
    // The long way through the token shows what EnablePrivilege has to hide: the adjusting call
    // returns true even when the account lacks the privilege, and only the last error tells. It
    // must be read before CloseHandle, which may change it.
    ASSERT_TRUE(Win32::OpenProcessToken(Native::GetCurrentProcess(), 0x28, token));
    Win32::Luid luid;
    ASSERT_TRUE(Win32::LookupPrivilegeValue(nullptr, "SeProfileSingleProcessPrivilege", luid));
    EXPECT_EQ(luid, (Win32::Luid{13, 0}));
    Win32::TokenPrivileges tp;
    tp.Privileges[0].Luid = luid;
    tp.Privileges[0].Attributes = Win32::kSePrivilegeEnabled;
    EXPECT_TRUE(Win32::AdjustTokenPrivileges(token, false, tp));
    EXPECT_EQ(Win32::LastError(), Win32::kErrorNotAllAssigned);
    EXPECT_TRUE(Win32::CloseHandle(token));
    // EnablePrivilege turns that half success into a plain false.
    EXPECT_FALSE(Win32::EnablePrivilege("SeProfileSingleProcessPrivilege"));

    SetSystem({{"is_admin", true}});
    EXPECT_TRUE(Elevation::IsAdmin());
    EXPECT_TRUE(Win32::EnablePrivilege("SeProfileSingleProcessPrivilege"));
    EXPECT_FALSE(Win32::EnablePrivilege("SeCreateTokenPrivilege"));  // not even administrators
    // 0x7777 is no handle any call here has given out, so no token is opened.
    EXPECT_FALSE(Win32::OpenProcessToken(0x7777, 0x28, token));
    EXPECT_EQ(Win32::LastError(), Win32::kErrorInvalidHandle);
}

using SimMemoryLevers = SimMachine;

TEST_F(SimMemoryLevers, StandbyPurgeNeedsTheEnabledPrivilege) {
    SetSystem({{"is_admin", true}});
    Win32::Handle token = 0;
    ASSERT_TRUE(Win32::OpenProcessToken(Native::GetCurrentProcess(), 0x28, token));
    // Starts from a token whose privileges are all off. Being an administrator only means holding
    // the privilege; the purge needs it enabled, so the first attempt is refused.
    ASSERT_TRUE(Win32::AdjustTokenPrivileges(token, true, Win32::TokenPrivileges{}));  // disable all
    Win32::CloseHandle(token);

    std::uint32_t command = Win32::kMemoryPurgeStandbyList;
    EXPECT_EQ(Win32::NtSetSystemInformation(Win32::kSystemMemoryListInformation, &command, 4),
              Win32::kStatusPrivilegeNotHeld);
    ASSERT_TRUE(Win32::EnablePrivilege("SeProfileSingleProcessPrivilege"));
    EXPECT_EQ(Win32::NtSetSystemInformation(Win32::kSystemMemoryListInformation, &command, 4), Win32::kStatusSuccess);
    EXPECT_EQ(Win32::NtSetSystemInformation(Win32::kSystemMemoryListInformation, &command, 4), Win32::kStatusSuccess);
    // Only the two accepted purges count; the one refused for want of the privilege left no trace.
    EXPECT_EQ(System()["standby_purges"], 2);
    // The command takes 4 bytes, so a stated length of 8 is refused, and so is an unknown
    // information class.
    EXPECT_NE(Win32::NtSetSystemInformation(Win32::kSystemMemoryListInformation, &command, 8), Win32::kStatusSuccess);
    EXPECT_NE(Win32::NtSetSystemInformation(12345, &command, 4), Win32::kStatusSuccess);
}

TEST_F(SimMemoryLevers, WorkingSetTrimAndEfficiencyModeAreRecordedPerProcess) {
    // JSON object keys are text, so the records are found under the process id in decimal.
    const std::string self = std::to_string(getpid());
    EXPECT_TRUE(Win32::EmptyWorkingSet(Native::GetCurrentProcess()));
    EXPECT_TRUE(Win32::EmptyWorkingSet(Native::GetCurrentProcess()));
    EXPECT_EQ(System()["working_set_trims"][self], 2);
    EXPECT_FALSE(Win32::EmptyWorkingSet(0x7777));

    Win32::ProcessPowerThrottlingState eco{Win32::kPowerThrottlingCurrentVersion, Win32::kPowerThrottlingExecutionSpeed,
                                           Win32::kPowerThrottlingExecutionSpeed};
    // The last argument is the size of the structure, three 32-bit fields or 12 bytes. The same
    // data passed as 8 bytes is refused below.
    EXPECT_TRUE(Win32::SetProcessInformation(Native::GetCurrentProcess(), Win32::kProcessPowerThrottling, eco, 12));
    EXPECT_EQ(System()["efficiency_mode"][self]["state_mask"], 1);
    EXPECT_FALSE(Win32::SetProcessInformation(Native::GetCurrentProcess(), Win32::kProcessPowerThrottling, eco, 8));
    EXPECT_FALSE(Win32::SetProcessInformation(Native::GetCurrentProcess(), 99, eco, 12));
}

using SimTimer = SimMachine;

TEST_F(SimTimer, FinestRequestOfALiveProcessWins) {
    // The unit is 100 ns, so 156250 is 15.625 ms and 5000 is 0.5 ms. The names refer to the
    // resolution, not to the number: "minimum" is the coarsest and so the larger value.
    SetSystem({{"timer_resolution", {{"minimum", 156250}, {"maximum", 5000}, {"current", 156250}}}});
    std::uint32_t minimum = 0, maximum = 0, current = 0;
    ASSERT_EQ(Win32::NtQueryTimerResolution(minimum, maximum, current), Win32::kStatusSuccess);
    EXPECT_EQ(minimum, 156250u);
    EXPECT_EQ(maximum, 5000u);
    EXPECT_EQ(current, 156250u);

    EXPECT_EQ(Win32::NtSetTimerResolution(10000, true, current), Win32::kStatusSuccess);
    EXPECT_EQ(current, 10000u);
    // 1000 asks for 0.1 ms and is held at the machine's limit of 5000. It also replaces this
    // process's earlier request for 10000.
    EXPECT_EQ(Win32::NtSetTimerResolution(1000, true, current), Win32::kStatusSuccess);
    EXPECT_EQ(current, 5000u);  // no finer than the machine allows
    ASSERT_EQ(Win32::NtQueryTimerResolution(minimum, maximum, current), Win32::kStatusSuccess);
    EXPECT_EQ(current, 5000u);
    // With false the request is withdrawn and the value passed is not used. One withdrawal undoes
    // both requests above, which is why the next one reports that nothing was set.
    EXPECT_EQ(Win32::NtSetTimerResolution(0, false, current), Win32::kStatusSuccess);
    EXPECT_EQ(current, 156250u);
    EXPECT_EQ(Win32::NtSetTimerResolution(0, false, current), Win32::kStatusTimerResolutionNotSet);

    // A request of a process that has ended no longer counts.
    const pid_t child = fork();
    if (child == 0) _exit(0);
    // The child has to be reaped before its id is used: a zombie would still hold the id.
    waitpid(child, nullptr, 0);
    // This replaces the whole timer object, so no "current" is left from before. The dead child's
    // request for 5000 is still in the data, yet the answer must be the coarse 156250.
    SetSystem({{"timer_resolution",
                {{"minimum", 156250}, {"maximum", 5000}, {"requests", {{std::to_string(child), 5000}}}}}});
    ASSERT_EQ(Win32::NtQueryTimerResolution(minimum, maximum, current), Win32::kStatusSuccess);
    EXPECT_EQ(current, 156250u);
}

using SimDwm = SimMachine;

TEST_F(SimDwm, TitleBarAttributesAreKeptPerWindow) {
    Dwm::Dark(0, false);  // no native handle yet: nothing happens
    // The key may be missing altogether, so an empty object stands in for it.
    EXPECT_TRUE(System().value("dark_title_bars", JsonValue::object()).empty());
    Dwm::Dark(5150, false);
    // The record is keyed by window handle and then by attribute number, both as text. Passing
    // true afterwards must turn attribute 20 from 1 to 0.
    EXPECT_EQ(System()["dark_title_bars"]["5150"], (JsonValue{{"20", 1}, {"35", 0x060505}, {"34", 0x3C3434}}));
    Dwm::Dark(5150, true);
    EXPECT_EQ(System()["dark_title_bars"]["5150"]["20"], 0);
}

using SimElevation = SimMachine;

TEST_F(SimElevation, RelaunchStartsThisProgramAgainUnlessRefused) {
    SetSystem({{"elevation_prompt", "refuse"}});
    EXPECT_FALSE(Elevation::RelaunchAsAdmin(""));

    SetSystem({{"elevation_prompt", "accept"}});
    test::TempDir dir;
    // The blanks in the file name are deliberate: the report only appears here if the quoted
    // option reaches the copy as one argument.
    const auto report = dir.path() / "informe del hijo.json";
    // The copy is this test program: it runs one quick test and writes its
    // report, which proves it started with the given argument line.
    const std::string line = "--gtest_filter=Culture.SeparatorsByName \"--gtest_output=json:" + report.string() + "\"";
    // A true result only says that the copy was started, so the loop below waits for its report.
    ASSERT_TRUE(Elevation::RelaunchAsAdmin(line));
    bool written = false;
    for (int i = 0; i < 1200 && !written; ++i) {  // up to a minute: a loaded sanitizer build starts slowly
        std::ifstream in(report);
        std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Parsing without exceptions lets a missing or half-written report count as not ready yet,
        // and the loop reads it again.
        const JsonValue doc = JsonValue::parse(text, nullptr, false);
        // The defaults, 0 tests and 1 failure, make a report without these fields fail the check.
        // Exactly one test proves that the filter arrived, since without it the copy would run the
        // whole suite.
        written = !doc.is_discarded() && doc.value("tests", 0) == 1 && doc.value("failures", 1) == 0 &&
                  text.find("SeparatorsByName") != std::string::npos;
        if (!written) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(written);
}

TEST_F(SimElevation, RelaunchedCopyRunsElevated) {
    SetSystem({{"is_admin", false}});
    EXPECT_FALSE(Elevation::IsAdmin());
    // The variable outranks the machine's is_admin, which stays false throughout. It belongs to
    // the whole process, so it is removed again before other tests ask for the account's rights.
    setenv("KZ_SIM_ELEVATED", "1", 1);
    EXPECT_TRUE(Elevation::IsAdmin());
    unsetenv("KZ_SIM_ELEVATED");
    EXPECT_FALSE(Elevation::IsAdmin());
}

using SimFacts = SimMachine;

TEST_F(SimFacts, ProcessorCountCultureAndBuildKind) {
    SetSystem({{"logical_processors", 24}});
    EXPECT_EQ(Processors::LogicalCount(), 24);
    // A count of 0 stands for "not simulated" and falls back to the host's online processors.
    SetSystem({{"logical_processors", 0}});
    EXPECT_EQ(Processors::LogicalCount(), static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)));

    sim::Machine::Write([](JsonValue& doc) { doc["culture"] = "es-ES"; });
    EXPECT_EQ(Culture::FromSystem().Name(), "es-ES");
    // 12.25 is exact in binary, so this is a true tie: it goes up to 12,3, where rounding half to
    // even would give 12,2.
    EXPECT_EQ(Culture::FromSystem().Format(12.25, "0.0"), "12,3");
    sim::Machine::Write([](JsonValue& doc) { doc["culture"] = "en-US"; });
    EXPECT_EQ(Culture::FromSystem().DecimalSeparator(), ".");
    // The culture was en-US just before, so es-ES here is the default for a machine that names
    // none, not a leftover.
    sim::Machine::Write([](JsonValue& doc) { doc.erase("culture"); });
    EXPECT_EQ(Culture::FromSystem().Name(), "es-ES");

    EXPECT_FALSE(Integrity::IsCompiled());
}

}  // namespace
}  // namespace kz
