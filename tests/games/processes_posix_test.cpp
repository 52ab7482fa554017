// The process seam and actions on the host's real processes: a child this
// test starts is listed, changed and ended for real; everything else the
// guard refuses.
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "core/games/process_sampler.h"
#include "core/games/processes.h"
#include "core/platform/host_processes.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

using namespace ProcessControl;

// kz_test_child running "sleep <ms>"; killed and reaped at the end.
class Child {
public:
    // `uid`: the user it runs as (a root test can start another user's
    // process). Such a child runs the system's sleep, which any user can
    // start, as the build folder may be closed to other users.
    explicit Child(int sleepMs, std::optional<uid_t> uid = std::nullopt) {
        const std::string exe =
            uid ? std::string("/bin/sleep") : (test::SelfPath().parent_path() / KZ_TEST_CHILD_NAME).string();
        name_ = uid ? "sleep" : "kz_test_child";
        const std::string ms = std::to_string(sleepMs);
        const std::string seconds = std::to_string(sleepMs / 1000.0);
        pid_ = fork();
        if (pid_ == 0) {
            if (uid && setuid(*uid) != 0) _exit(126);
            if (uid)
                execl(exe.c_str(), exe.c_str(), seconds.c_str(), static_cast<char*>(nullptr));
            else
                execl(exe.c_str(), exe.c_str(), "sleep", ms.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Listed under its own name once exec is done; a child that ended
        // (or failed to start) stops the wait, and so does a bound.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const auto p = Find(Pid());
            if (!p || p->Name == name_) break;
            siginfo_t info{};
            if (waitid(P_PID, static_cast<id_t>(pid_), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
                info.si_pid == pid_) {
                exitStatus_ = info.si_status;  // left for Reap
                break;
            }
            usleep(2000);
        }
    }
    // Whether it runs under its own name now.
    bool Started() const {
        const auto p = Find(Pid());
        return !exitStatus_ && p && p->Name == name_;
    }
    // How it ended when it ended before it was listed.
    std::optional<int> EarlyStatus() const { return exitStatus_; }
    ~Child() {
        if (!reaped_) {
            kill(pid_, SIGKILL);
            Reap();
        }
    }
    std::uint32_t Pid() const { return static_cast<std::uint32_t>(pid_); }
    int Reap() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return status;
    }

private:
    pid_t pid_ = -1;
    std::string name_;
    bool reaped_ = false;
    std::optional<int> exitStatus_;
};

class RealProcesses : public ::testing::Test {
protected:
    sim::testing::FreshMachine machine;
};

TEST_F(RealProcesses, ChildIsListedAndSampled) {
    Child child(60000);
    ASSERT_EQ(Find(child.Pid()), (ProcessEntry{child.Pid(), "kz_test_child"}));
    const std::string exe = std::filesystem::canonical(test::SelfPath().parent_path() / KZ_TEST_CHILD_NAME).string();
    EXPECT_EQ(ImagePath(child.Pid()), exe);

    ProcessSampler sampler;
    sampler.Sample(100000);
    const auto rows = sampler.Sample(100000);
    const auto row = std::find_if(rows.begin(), rows.end(),
                                  [&](const ProcInfo& r) { return r.Pid == static_cast<std::int32_t>(child.Pid()); });
    ASSERT_NE(row, rows.end());
    EXPECT_EQ(row->Name, "kz_test_child.exe");
    EXPECT_EQ(row->Path, exe);
    EXPECT_EQ(row->Priority, "Normal");
    EXPECT_FALSE(row->Critical);
    EXPECT_GT(row->MemoryMb, 0);
}

TEST_F(RealProcesses, PriorityAndAffinityChangeForReal) {
    errno = 0;
    if (getpriority(PRIO_PROCESS, 0) > 0) GTEST_SKIP() << "this test runs with a raised nice value already";
    Child child(60000);
    const auto target = static_cast<id_t>(child.Pid());
    EXPECT_EQ(Processes::SetPriority(child.Pid(), "Por debajo de lo normal"), std::nullopt);
    EXPECT_EQ(getpriority(PRIO_PROCESS, target), 10);
    EXPECT_EQ(PriorityClass(child.Pid()), kBelowNormalPriorityClass);
    EXPECT_EQ(Processes::SetPriority(child.Pid(), "Baja"), std::nullopt);
    EXPECT_EQ(getpriority(PRIO_PROCESS, target), 19);

    const auto masks = Affinity(child.Pid());
    ASSERT_TRUE(masks);
    const std::uint64_t lowest = masks->System & (~masks->System + 1);
    EXPECT_EQ(Processes::SetAffinity(child.Pid(), lowest), std::nullopt);
    cpu_set_t set;
    CPU_ZERO(&set);
    ASSERT_EQ(sched_getaffinity(static_cast<pid_t>(child.Pid()), sizeof set, &set), 0);
    EXPECT_EQ(CPU_COUNT(&set), 1);
    EXPECT_EQ(Affinity(child.Pid())->Process, lowest);
    // A processor the machine lacks is refused, as Windows refuses it.
    if (masks->System != ~std::uint64_t{0}) {
        EXPECT_EQ(Processes::SetAffinity(child.Pid(), ~masks->System), Processes::kAccessDenied);
    }
}

TEST_F(RealProcesses, EndWaitsForTheProcessBeforeTerminating) {
    // It exits on its own within the wait: ended by itself, not killed.
    Child quick(300);
    EXPECT_EQ(Processes::End(quick.Pid()), std::nullopt);
    const int quickStatus = quick.Reap();
    EXPECT_TRUE(WIFEXITED(quickStatus) && WEXITSTATUS(quickStatus) == 0) << quickStatus;

    // It would run on: terminated after the wait.
    Child slow(60000);
    EXPECT_EQ(Processes::End(slow.Pid()), std::nullopt);
    const int slowStatus = slow.Reap();
    EXPECT_TRUE(WIFSIGNALED(slowStatus) && WTERMSIG(slowStatus) == SIGKILL) << slowStatus;

    // Gone (reaped) and ended-but-not-reaped processes both count as ended.
    EXPECT_EQ(Processes::End(slow.Pid()), std::nullopt);
    Child zombie(0);
    while (Find(zombie.Pid())) usleep(5000);
    EXPECT_EQ(Processes::End(zombie.Pid()), std::nullopt);
    EXPECT_EQ(Processes::SetPriority(zombie.Pid(), "Baja"), Processes::kGone);
}

TEST_F(RealProcesses, EfficiencyModeIsRecordedInTheMachine) {
    Child child(60000);
    EXPECT_TRUE(Processes::SetEfficiencyMode(child.Pid(), true));
    const std::string key = "/system/efficiency_mode/" + std::to_string(child.Pid());
    EXPECT_EQ(machine.Get(key), JsonValue::parse(R"({"control_mask": 1, "state_mask": 1})"));
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(child.Pid())), 19);
    EXPECT_TRUE(Processes::SetEfficiencyMode(child.Pid(), false));
    EXPECT_EQ(machine.Get(key + "/state_mask"), 0);
    EXPECT_FALSE(Processes::SetEfficiencyMode(static_cast<std::uint32_t>(getppid()), true));
}

TEST_F(RealProcesses, GuardRefusesEverythingButOwnChildren) {
    Child child(60000);
    EXPECT_TRUE(HostProcesses::MayChange(child.Pid()));
    EXPECT_FALSE(HostProcesses::MayChange(1));
    EXPECT_FALSE(HostProcesses::MayChange(2));  // kthreadd
    EXPECT_FALSE(HostProcesses::MayChange(static_cast<std::uint32_t>(getpid())));
    EXPECT_FALSE(HostProcesses::MayChange(static_cast<std::uint32_t>(getppid())));

    // Through the actions (harmless requests, in case a guard ever fails).
    const auto parent = static_cast<std::uint32_t>(getppid());
    EXPECT_EQ(Processes::SetPriority(parent, "Normal"), Processes::kAccessDenied);
    EXPECT_EQ(Processes::SetPriority(1, "Normal"), Processes::kAccessDenied);
    EXPECT_EQ(Processes::SetPriority(CurrentPid(), "Normal"), Processes::kCriticalPriority);
    EXPECT_EQ(Processes::SetAffinity(parent, Affinity(parent)->Process), Processes::kAccessDenied);
}

TEST_F(RealProcesses, GuardRefusesKernelThreadsAndOtherUsers) {
    std::optional<std::uint32_t> kernelThread;
    for (const auto& p : List()) {
        if (p.Pid <= 2 || p.Pid > kMaxHostPid) continue;
        const auto parsed = HostProcesses::ParseStat(test::ReadBytes("/proc/" + std::to_string(p.Pid) + "/stat"));
        if (parsed && (parsed->Flags & HostProcesses::kKernelThreadFlag)) {
            kernelThread = p.Pid;
            break;
        }
    }
    if (kernelThread) {
        EXPECT_FALSE(HostProcesses::MayChange(*kernelThread)) << *kernelThread;
        EXPECT_EQ(Processes::SetPriority(*kernelThread, "Normal"), Processes::kAccessDenied);
    }
    // Run as root, the test starts a child of another user ("nobody").
    if (geteuid() == 0) {
        Child foreign(60000, 65534);
        if (!foreign.Started())
            GTEST_SKIP() << "the user \"nobody\" could not start /bin/sleep here (status "
                         << foreign.EarlyStatus().value_or(-1) << ")";
        ASSERT_TRUE(Find(foreign.Pid()));
        EXPECT_FALSE(HostProcesses::MayChange(foreign.Pid()));
        EXPECT_EQ(Processes::SetPriority(foreign.Pid(), "Baja"), Processes::kAccessDenied);
        EXPECT_EQ(Processes::End(foreign.Pid()), Processes::kAccessDenied);
        EXPECT_TRUE(Find(foreign.Pid()));
    }
    if (!kernelThread || geteuid() != 0)
        GTEST_SKIP() << "no kernel thread visible here, or not root (cannot start another user's process)";
}

TEST(HostProcessStat, ParsesNamesWithSpacesAndParentheses) {
    const auto stat = HostProcesses::ParseStat(
        "4321 (a (b) c) S 17 4321 4321 0 -1 4194560 120 0 0 0 250 75 0 0 20 -5 1 0 9000 1000000 321 "
        "18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0 0 0 0");
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->Pid, 4321u);
    EXPECT_EQ(stat->Comm, "a (b) c");
    EXPECT_EQ(stat->State, 'S');
    EXPECT_EQ(stat->ParentPid, 17u);
    EXPECT_EQ(stat->Flags, 4194560u);
    EXPECT_EQ(stat->UserTicks, 250u);
    EXPECT_EQ(stat->SystemTicks, 75u);
    EXPECT_EQ(stat->Nice, -5);
    EXPECT_EQ(stat->ResidentPages, 321u);

    EXPECT_FALSE(HostProcesses::ParseStat(""));
    EXPECT_FALSE(HostProcesses::ParseStat("12 (cut) S 1 2 3"));
    EXPECT_FALSE(HostProcesses::ParseStat("x (name) S 1 1 1 0 -1 0 0 0 0 0 1 1 0 0 20 0 1 0 1 1 1"));
}

TEST(HostProcessStat, PriorityClassesAndNiceValues) {
    for (const auto& entry : Processes::PriorityLabels)
        EXPECT_EQ(HostProcesses::ClassOf(*HostProcesses::NiceOf(entry.PriorityClass)), entry.PriorityClass);
    EXPECT_EQ(HostProcesses::ClassOf(-20), kRealtimePriorityClass);
    EXPECT_EQ(HostProcesses::ClassOf(3), kNormalPriorityClass);
    EXPECT_EQ(HostProcesses::NiceOf(0x1234), std::nullopt);
}

}  // namespace
}  // namespace kz
