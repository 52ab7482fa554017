// The process seam and actions against the real Windows API (under Wine on
// this machine): a child this test starts is listed, changed and ended.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>

#include "core/games/process_sampler.h"
#include "core/games/processes.h"
#include "tests/support/test_env.h"
#include "tests/support/wine_detect.h"

namespace kz {
namespace {

using namespace ProcessControl;

// kz_test_child.exe running "sleep <ms>"; terminated at the end.
class Child {
public:
    // Whether the start worked shows only in pi_: when CreateProcessW fails, the early return
    // leaves hProcess null, so Started() is false and the destructor does nothing. The closing
    // loop polls Find up to 400 times, 25 ms apart, about 10 seconds of sleep in all, and then
    // returns even if the pid was not listed.
    explicit Child(int sleepMs) {
        const auto exe = test::SelfPath().parent_path() / (std::string(KZ_TEST_CHILD_NAME));
        // The path is quoted so that a space in the directory does not split it. CreateProcessW
        // may write into its command-line buffer, so the line is a mutable string passed through
        // data().
        std::wstring line = L"\"" + exe.wstring() + L"\" sleep " + std::to_wstring(sleepMs);
        STARTUPINFOW si{};
        si.cb = sizeof si;
        if (!CreateProcessW(exe.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr,
                            nullptr, &si, &pi_))
            return;
        // Only the thread handle is given up here. The open process handle keeps the pid from
        // being reused and lets a test read the exit code after the child has ended.
        CloseHandle(pi_.hThread);
        // A new Wine process can take a moment to show in the snapshot.
        for (int i = 0; i < 400 && !Find(Pid()); ++i) Sleep(25);
    }
    // TerminateProcess returns before the process is gone, so the wait comes before the handle is
    // closed; it is limited to 10 seconds. If a test already ended the child, the terminate call
    // fails without effect and the wait returns at once.
    ~Child() {
        if (!pi_.hProcess) return;
        TerminateProcess(pi_.hProcess, 9);
        WaitForSingleObject(pi_.hProcess, 10000);
        CloseHandle(pi_.hProcess);
    }
    bool Started() const { return pi_.hProcess != nullptr; }
    std::uint32_t Pid() const { return pi_.dwProcessId; }
    HANDLE Process() const { return pi_.hProcess; }

private:
    // Zeroed at construction, since a null hProcess is what marks a child that did not start.
    PROCESS_INFORMATION pi_{};
};

TEST(WindowsProcesses, ChildIsListedAndSampled) {
    Child child(60000);
    ASSERT_TRUE(child.Started());
    const auto entry = Find(child.Pid());
    ASSERT_TRUE(entry);
    EXPECT_EQ(Processes::ExeName(*entry), "kz_test_child.exe");
    const auto list = List();
    EXPECT_TRUE(std::any_of(list.begin(), list.end(), [&](const ProcessEntry& p) { return p.Pid == child.Pid(); }));
    EXPECT_TRUE(Find(CurrentPid()));

    ProcessSampler sampler;
    sampler.Sample(100000);
    Sleep(50);
    // The checks below read this second sample, taken at least 50 ms after the first.
    const auto rows = sampler.Sample(100000);
    // ProcInfo holds the pid as a signed 32-bit number, hence the cast before comparing.
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const ProcInfo& r) { return r.Pid == static_cast<std::int32_t>(child.Pid()); });
    // Fatal on purpose: row is dereferenced from here on.
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->Name, "kz_test_child.exe");
    // The child was created without a priority flag, so it runs at the default class.
    EXPECT_EQ(row->Priority, "Normal");
    EXPECT_FALSE(row->Critical);
    EXPECT_GT(row->MemoryMb, 0);
    ASSERT_TRUE(ImagePath(child.Pid()));
    EXPECT_EQ(row->Path, *ImagePath(child.Pid()));
    EXPECT_NE(row->Path.find("kz_test_child.exe"), std::string::npos);
}

// A nullopt from the Processes calls means success. Each change is read back through the child's
// own handle with the Windows call, and priority and affinity are also read through PriorityClass
// and Affinity, so the two views must agree.
TEST(WindowsProcesses, PriorityAndAffinityChange) {
    Child child(60000);
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(Processes::SetPriority(child.Pid(), "Alta"), std::nullopt);
    EXPECT_EQ(GetPriorityClass(child.Process()), static_cast<DWORD>(HIGH_PRIORITY_CLASS));
    EXPECT_EQ(PriorityClass(child.Pid()), kHighPriorityClass);
    EXPECT_EQ(Processes::SetPriority(child.Pid(), "Por debajo de lo normal"), std::nullopt);
    EXPECT_EQ(GetPriorityClass(child.Process()), static_cast<DWORD>(BELOW_NORMAL_PRIORITY_CLASS));

    // Mask 1 has only bit 0 set, which pins the child to the first logical processor, so the test
    // needs no second one.
    EXPECT_EQ(Processes::SetAffinity(child.Pid(), 1), std::nullopt);
    DWORD_PTR mask = 0, system = 0;
    ASSERT_TRUE(GetProcessAffinityMask(child.Process(), &mask, &system));
    EXPECT_EQ(mask, 1u);
    EXPECT_EQ(Affinity(child.Pid())->Process, 1u);
    EXPECT_EQ(Affinity(child.Pid())->System, static_cast<std::uint64_t>(system));
    // An empty mask would leave no processor to run on; it comes back as kAccessDenied.
    EXPECT_EQ(Processes::SetAffinity(child.Pid(), 0), Processes::kAccessDenied);
    // The calling process itself is refused a priority change, with a message of its own.
    EXPECT_EQ(Processes::SetPriority(CurrentPid(), "Alta"), Processes::kCriticalPriority);
}

TEST(WindowsProcesses, EndWaitsThenTerminates) {
    // It exits on its own within the wait: its own exit code, not ours.
    Child quick(300);
    ASSERT_TRUE(quick.Started());
    EXPECT_EQ(Processes::End(quick.Pid()), std::nullopt);
    ASSERT_EQ(WaitForSingleObject(quick.Process(), 10000), WAIT_OBJECT_0);
    // 77 is neither exit code expected below, so a failed GetExitCodeProcess cannot pass for a
    // result.
    DWORD code = 77;
    GetExitCodeProcess(quick.Process(), &code);
    EXPECT_EQ(code, 0u);

    Child slow(60000);
    ASSERT_TRUE(slow.Started());
    EXPECT_EQ(Processes::End(slow.Pid()), std::nullopt);
    ASSERT_EQ(WaitForSingleObject(slow.Process(), 10000), WAIT_OBJECT_0);
    GetExitCodeProcess(slow.Process(), &code);
    EXPECT_EQ(code, 1u);  // terminated
    // The test still holds a handle to the ended process, yet Find must no longer report it.
    EXPECT_FALSE(Find(slow.Pid()));
    // Ending a process that is already gone counts as success, while changing its priority reports
    // kGone.
    EXPECT_EQ(Processes::End(slow.Pid()), std::nullopt);
    EXPECT_EQ(Processes::SetPriority(slow.Pid(), "Alta"), Processes::kGone);
}

TEST(WindowsProcesses, EfficiencyModeOffLeavesNormalPriority) {
    Child child(60000);
    ASSERT_TRUE(child.Started());
    // Starting from high priority means the idle class seen later must come from
    // SetEfficiencyMode.
    ASSERT_EQ(Processes::SetPriority(child.Pid(), "Alta"), std::nullopt);
    const bool on = Processes::SetEfficiencyMode(child.Pid(), true);
    if (!on && test::UnderWine()) {
        // The priority half still ran: its result is ignored, not skipped.
        EXPECT_EQ(GetPriorityClass(child.Process()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
        GTEST_SKIP() << "Wine does not implement SetProcessInformation(ProcessPowerThrottling)";
    }
    EXPECT_TRUE(on);
    EXPECT_EQ(GetPriorityClass(child.Process()), static_cast<DWORD>(IDLE_PRIORITY_CLASS));
    // Turning the mode off sets the normal class; it does not bring back the high priority set at
    // the start.
    EXPECT_TRUE(Processes::SetEfficiencyMode(child.Pid(), false));
    EXPECT_EQ(GetPriorityClass(child.Process()), static_cast<DWORD>(NORMAL_PRIORITY_CLASS));
}

TEST(WindowsProcesses, AHeldProcessIsNamedAndEndedThroughItsHandle) {
    Child child(60000);
    ASSERT_TRUE(child.Started());
    auto held = HeldProcess::Open(child.Pid(), HeldUse::End);
    ASSERT_TRUE(held);
    // The name comes without the .exe extension, unlike the one ExeName gives.
    EXPECT_EQ(held->Name(), "kz_test_child");
    FILETIME created, exited, kernel, user;
    ASSERT_TRUE(GetProcessTimes(child.Process(), &created, &exited, &kernel, &user));
    // FILETIME splits a 64-bit count into two halves: a high part of 1 and a low part of 2 make
    // 4294967298.
    EXPECT_EQ(held->StartTime(), (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime);
    // A zero timeout only polls: false here means the child is still running.
    EXPECT_FALSE(held->WaitForExit(0));
    EXPECT_TRUE(held->Terminate());
    EXPECT_TRUE(held->WaitForExit(10000));
    auto changer = HeldProcess::Open(CurrentPid(), HeldUse::Change);
    ASSERT_TRUE(changer);
    EXPECT_EQ(changer->Name(), test::SelfPath().stem().string());
}

}  // namespace
}  // namespace kz
