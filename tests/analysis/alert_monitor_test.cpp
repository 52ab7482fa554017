// The five alert checks on a hand-fed machine and a hand-driven clock.
#include "core/analysis/alert_monitor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "core/analysis/findings.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"

namespace kz {
namespace {

using namespace std::chrono_literals;

constexpr std::uint64_t kGib = 1ull << 30;

// What the monitor reads, set by each test.
struct FakeMachine {
    // The defaults are calm (40 % of the drive free, 40 % of memory used), so a test sets off only
    // the checks whose values it changes. An empty `drive` stands for a drive that can't be read.
    std::optional<SystemDrive::Space> drive = SystemDrive::Space{500 * kGib, 200 * kGib};
    std::string driveName = "C:\\";
    double ramPercent = 40;
    int processors = 4;
    std::vector<std::string> games;
    // pid -> (name without ".exe", processor time in 100 ns units)
    std::map<std::uint32_t, std::pair<std::string, std::uint64_t>> processes;

    // The functions capture this object, not copies of its fields, so a monitor sees every later
    // change a test makes. The machine must therefore outlive the monitor.
    AlertMonitor::Sources Sources() {
        AlertMonitor::Sources s;
        s.systemDrive = [this] { return drive; };
        s.systemDriveName = [this] { return driveName; };
        s.memory = [this] {
            Memory::Info m;
            m.TotalBytes = 16 * kGib;
            m.UsedPercent = ramPercent;
            return m;
        };
        s.processes = [this] {
            std::vector<ProcessControl::ProcessFacts> out;
            // The map is walked in pid order, which keeps the order of the reported processes the
            // same on every run.
            for (const auto& [pid, p] : processes) {
                ProcessControl::ProcessFacts f;
                f.Pid = pid;
                f.Name = p.first;
                f.CpuTime100ns = p.second;
                out.push_back(f);
            }
            return out;
        };
        s.logicalProcessors = [this] { return processors; };
        s.gameExecutables = [this] { return games; };
        return s;
    }

    // Adds `percent` of the whole machine over `interval` to a process.
    void Burn(std::uint32_t pid, double percent, std::chrono::milliseconds interval) {
        // Processor time is a running total summed over all processors, and one millisecond is
        // 10000 units. 30 % of 4 processors over 180 s adds 0.30 * 4 * 180000 * 10000 = 2160000000
        // units, or 216 s. A pid not in the map would be added with an empty name.
        processes[pid].second +=
            static_cast<std::uint64_t>(percent / 100.0 * processors * static_cast<double>(interval.count()) * 10000.0);
    }
};

// Keeps the order of the alerts, so the comparisons below check the order as well as the ids.
std::vector<std::string> Ids(const std::vector<Alert>& alerts) {
    std::vector<std::string> ids;
    for (const Alert& a : alerts) ids.push_back(a.Id);
    return ids;
}

class AlertMonitorTest : public ::testing::Test {
protected:
    ScopedManualClock clock_;
    // The expected titles and details are Spanish text, so the culture is fixed instead of taken
    // from the computer running the test.
    ScopedCulture culture_{"es-ES"};
    FakeMachine machine_;
};

TEST_F(AlertMonitorTest, DiskSpaceAtItsThresholds) {
    struct Case {
        std::optional<SystemDrive::Space> drive;
        std::optional<std::string> level;
    };
    // Each limit appears once exactly and once a single byte below it: 100 GiB of 1000 is 10 % and
    // raises nothing, one byte less warns. Both limits are thus exclusive.
    const Case cases[] = {
        {SystemDrive::Space{1000 * kGib, 100 * kGib}, std::nullopt},  // exactly 10 %
        {SystemDrive::Space{1000 * kGib, 100 * kGib - 1}, "warn"},
        {SystemDrive::Space{1000 * kGib, 50 * kGib}, "warn"},  // exactly 5 %
        {SystemDrive::Space{1000 * kGib, 50 * kGib - 1}, "bad"},
        {SystemDrive::Space{0, 0}, std::nullopt},  // unknown size: no division
        {std::nullopt, std::nullopt},
    };
    for (const Case& k : cases) {
        machine_.drive = k.drive;
        // A new monitor for each row, so no row depends on what an earlier one raised.
        const std::optional<Alert> a = AlertMonitor(machine_.Sources()).DiskAlert();
        // Stops the test on a mismatch, which makes reading `*k.level` below valid whenever there
        // is an alert.
        ASSERT_EQ(a.has_value(), k.level.has_value());
        if (a) {
            EXPECT_EQ(a->Level, *k.level);
        }
    }
    // 15.5 of 200 GiB is 7.75 %, between the two limits, hence "warn". Cutting off the fraction
    // would print 15 instead of 16.
    machine_.drive = SystemDrive::Space{200 * kGib, 15 * kGib + kGib / 2};  // 15.5 GiB: away from zero
    const std::optional<Alert> a = AlertMonitor(machine_.Sources()).DiskAlert();
    ASSERT_TRUE(a);
    EXPECT_EQ(*a,
              (Alert{"disk_space", "Disco casi lleno", "Quedan 16 GB en C:.", "warn", "cleaner", "Liberar espacio"}));
}

TEST_F(AlertMonitorTest, MemoryNeedsThreeConsecutiveCalls) {
    AlertMonitor monitor(machine_.Sources());
    machine_.ramPercent = 95;
    // The clock stands still throughout this test, so it is the number of calls that counts, not
    // the time between them.
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    machine_.ramPercent = 90;  // at the threshold counts
    const std::vector<Alert> third = monitor.Tick(std::nullopt);
    ASSERT_EQ(third.size(), 1u);
    EXPECT_EQ(third[0], (Alert{"ram", "RAM al límite", "Más del 90 % en uso durante varios minutos.", "warn", "turbo",
                               "Liberar RAM"}));

    AlertMonitor broken(machine_.Sources());
    // The 85 breaks the run, so the last call is only the second in a row. A count that was not
    // reset would reach three there and raise the alert.
    for (double percent : {95.0, 85.0, 95.0, 95.0}) {
        machine_.ramPercent = percent;
        EXPECT_TRUE(broken.Tick(std::nullopt).empty()) << percent;
    }
}

TEST_F(AlertMonitorTest, RearmsAfterTwelveHoursOfMonotonicTime) {
    AlertMonitor monitor(machine_.Sources());
    machine_.ramPercent = 95;
    machine_.drive = SystemDrive::Space{100 * kGib, 1 * kGib};
    EXPECT_EQ(Ids(monitor.Tick(std::nullopt)), (std::vector<std::string>{"disk_space"}));
    // The disk alert is already held back here and memory is only at its second call, so nothing
    // comes out.
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    // The clock has not moved since the first call, so both alerts carry the same stamp and can
    // return together later.
    EXPECT_EQ(Ids(monitor.Tick(std::nullopt)), (std::vector<std::string>{"ram"}));
    // Suppressed calls keep the first stamp: 12 hours after it, both come back.
    clock_->Advance(6h);
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    // A wall clock set back or forward neither repeats nor frees an alert.
    clock_->SetNow(clock_->Now() - std::chrono::hours(24 * 30));
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    // After going back 30 days and forward 60, the wall clock is 30 days ahead. A monitor that
    // measured by it would release both alerts here.
    clock_->SetNow(clock_->Now() + std::chrono::hours(24 * 60));
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    // Together with the first 6 hours this is one second short of 12. The next second completes
    // them, and exactly 12 hours is enough.
    clock_->Advance(6h - 1s);
    EXPECT_TRUE(monitor.Tick(std::nullopt).empty());
    clock_->Advance(1s);
    // Memory needs no new run of three calls, because usage stayed at 95 during the suppressed
    // ones.
    EXPECT_EQ(Ids(monitor.Tick(std::nullopt)), (std::vector<std::string>{"disk_space", "ram"}));
}

TEST_F(AlertMonitorTest, BackgroundProgramAlertsOnTheFourthCall) {
    machine_.processes = {{1200, {"Miner", 0}}, {1300, {"quiet", 0}}, {1400, {"Juego", 0}}};
    // Differs from the process "Juego" in case and extension, and must still match it.
    machine_.games = {"JUEGO.EXE"};
    AlertMonitor monitor(machine_.Sources());
    std::vector<std::vector<std::string>> seen;
    for (int call = 0; call < 4; ++call) {
        // The first call has no earlier reading to compare with, so it only records the totals.
        // Calls two to four measure one interval each, and the third busy interval raises the
        // alert.
        seen.push_back(Ids(monitor.Tick(std::nullopt)));
        clock_->Advance(180s);
        machine_.Burn(1200, 30, 180s);
        machine_.Burn(1300, 24.9, 180s);
        machine_.Burn(1400, 90, 180s);  // a game: never blamed
    }
    EXPECT_EQ(seen, (std::vector<std::vector<std::string>>{{}, {}, {}, {"cpu_miner.exe"}}));
    // The loop ended with another busy interval, so this fifth call finds the program still over
    // the limit and is silent only because the alert was already raised.
    const std::vector<Alert> again = monitor.Tick(std::nullopt);
    EXPECT_TRUE(again.empty());

    const std::optional<Alert> alert = [&] {
        AlertMonitor fresh(machine_.Sources());
        std::optional<Alert> last;
        for (int call = 0; call < 4; ++call) {
            // The processes still carry the time burnt above, but a new monitor takes its first
            // reading as the starting point, so the old totals don't count. `last` ends up holding
            // the fourth call's result.
            last = fresh.Cpu();
            clock_->Advance(180s);
            machine_.Burn(1200, 30, 180s);
        }
        return last;
    }();
    ASSERT_TRUE(alert);
    EXPECT_EQ(*alert, (Alert{"cpu_miner.exe", "Programa gastando CPU",
                             "Miner.exe lleva varios minutos usando mucha CPU en segundo plano.", "warn", "processes",
                             "Ver procesos"}));
}

TEST_F(AlertMonitorTest, StrikesResetAndNamesAlertSeparately) {
    machine_.processes = {{500, {"a", 0}}, {600, {"b", 0}}};
    AlertMonitor monitor(machine_.Sources());
    // Takes the first readings, so that each step below measures a full interval.
    monitor.Tick(std::nullopt);
    // Advances the clock and burns over the same 180 s, so the monitor measures exactly the
    // percentages passed in.
    auto step = [&](double a, double b) {
        clock_->Advance(180s);
        machine_.Burn(500, a, 180s);
        machine_.Burn(600, b, 180s);
        return Ids(monitor.Tick(std::nullopt));
    };
    EXPECT_TRUE(step(30, 0).empty());
    EXPECT_TRUE(step(30, 30).empty());
    EXPECT_TRUE(step(0, 30).empty());  // "a" cools down: back to 0
    // Busy intervals in a row are now 1 for "a" and 3 for "b". Without the reset in the step
    // before, "a" would have reached 3 as well.
    EXPECT_EQ(step(30, 30), (std::vector<std::string>{"cpu_b.exe"}));
    EXPECT_TRUE(step(30, 30).empty());                                // "b" comes first and is already raised
    EXPECT_EQ(step(30, 0), (std::vector<std::string>{"cpu_a.exe"}));  // its own id, same 12 hours
}

TEST_F(AlertMonitorTest, SystemProcessesAreNeverBlamed) {
    // The second "Idle" has an ordinary pid, so its name alone must be enough to spare it.
    machine_.processes = {{0, {"Idle", 0}},     {4, {"System", 0}},    {77, {"Idle", 0}},
                          {88, {"svchost", 0}}, {99, {"Registry", 0}}, {111, {"Memory Compression", 0}},
                          {122, {"MsMpEng", 0}}};
    AlertMonitor monitor(machine_.Sources());
    // Six calls go past the four after which an ordinary program at this load is reported.
    for (int call = 0; call < 6; ++call) {
        EXPECT_TRUE(monitor.Tick(std::nullopt).empty()) << call;
        clock_->Advance(180s);
        // Burn looks up pids that already exist, so it adds nothing to the map while the loop
        // walks it.
        for (auto& [pid, p] : machine_.processes) machine_.Burn(pid, 95, 180s);
    }
}

TEST_F(AlertMonitorTest, DiskHealthIgnoresCase) {
    struct Case {
        std::string health;
        bool alerts;
    };
    const Case cases[] = {{"Healthy", false}, {"HEALTHY", false}, {"Correcto", false}, {"DESCONOCIDO", false},
                          {"", false},        {"Warning", true},  {"Unhealthy", true}, {"Advertencia", true}};
    for (const Case& k : cases) {
        Snapshot s;
        // A healthy disk comes first, so the alert has to pass over it and name the second one.
        s.Disks.push_back(Disk{"Samsung 980", "SSD", "NVMe", 1000, "Healthy"});
        s.Disks.push_back(Disk{"WD Blue", "HDD", "SATA", 2000, k.health});
        const std::optional<Alert> a = AlertMonitor::HealthAlert(s);
        ASSERT_EQ(a.has_value(), k.alerts) << k.health;
        if (a) {
            EXPECT_EQ(*a, (Alert{"disk_health", "Un disco informa problemas",
                                 "WD Blue: " + k.health + ". Haz una copia de tus archivos.", "bad", "diagnostics",
                                 "Ver diagnóstico"}));
        }
    }
    EXPECT_FALSE(AlertMonitor::HealthAlert(std::nullopt));
}

TEST_F(AlertMonitorTest, OldGraphicsDriver) {
    // The manual clock starts at 2024-01-01 00:00 UTC.
    Snapshot s;
    // Lies exactly on the limit and is not old yet; one day more is. Being first in the list, it
    // also shows that the check goes on to later cards.
    s.Gpus.push_back(Gpu{"Intel UHD", "1", "2023-07-05", std::nullopt, ""});                // 180 days
    s.Gpus.push_back(Gpu{"NVIDIA GeForce RTX 3070", "1", "2023-07-04", std::nullopt, ""});  // 181 days
    const std::optional<Alert> a = AlertMonitor::DriverAlert(s);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Id, "gpu_driver");
    EXPECT_EQ(a->Title, "Controlador de gráficos antiguo");
    EXPECT_EQ(a->Detail, "NVIDIA GeForce RTX 3070: 6 meses. Descárgalo en " +
                             Diagnostics::DriverVendorUrl("NVIDIA GeForce RTX 3070") + ".");
    EXPECT_EQ(a->Level, "warn");
    EXPECT_EQ(a->Action, "driver");
    EXPECT_EQ(a->ActionLabel, "Descargar driver");
    // Leaves only the 180-day driver, which must raise nothing.
    s.Gpus.pop_back();
    EXPECT_FALSE(AlertMonitor::DriverAlert(s));
}

TEST_F(AlertMonitorTest, WithoutSnapshotOnlyTheMachineChecksRun) {
    machine_.drive = SystemDrive::Space{100 * kGib, 1 * kGib};
    Snapshot s;
    s.Disks.push_back(Disk{"WD Blue", "HDD", "SATA", 2000, "Warning"});
    s.Gpus.push_back(Gpu{"Radeon", "1", "2020-01-01", std::nullopt, ""});
    AlertMonitor monitor(machine_.Sources());
    EXPECT_EQ(Ids(monitor.Tick(std::nullopt)), (std::vector<std::string>{"disk_space"}));
    // The drive is still almost full, but its alert was raised by the call before and the clock
    // has not moved, so only the two snapshot checks add something.
    EXPECT_EQ(Ids(monitor.Tick(s)), (std::vector<std::string>{"disk_health", "gpu_driver"}));
}

}  // namespace
}  // namespace kz
