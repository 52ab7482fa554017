// The whole collection against the simulated machine: the inventory script
// answered from the machine document, what Linux really has for memory and
// the root file system, the file, and reading it back.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "core/analysis/diagnostics.h"
#include "core/analysis/findings.h"
#include "core/platform/clock.h"
#include "core/platform/memory.h"
#include "core/platform/uptime.h"
#include "core/storage/json_file.h"
#include "tests/support/sim_machine.h"
#include "tests/support/test_env.h"

namespace kz {
namespace {

namespace D = Diagnostics;
namespace fs = std::filesystem;

// Each test starts without a snapshot file, so none can read what an earlier one wrote. Members
// are built before the constructor body runs, so the simulated machine is already fresh when the
// file is removed.
class DiagnosticsSim : public ::testing::Test {
protected:
    DiagnosticsSim() {
        std::error_code ec;
        // The error_code form reports a failure instead of throwing from the constructor.
        fs::remove(D::SnapshotPath(), ec);
    }
    sim::testing::FreshMachine machine_;
};

TEST_F(DiagnosticsSim, CollectWritesTheFileThatLoadCachedReadsBack) {
    // Taken before the collection, to give a lower limit for CollectedAt.
    const double before = Clock::UnixSeconds();
    const Snapshot s = D::CollectSnapshot(40);

    EXPECT_EQ(s.Cpu, "AMD Ryzen 5 5600X 6-Core Processor");
    EXPECT_EQ(s.Cores, 6);
    EXPECT_EQ(s.Threads, 12);
    EXPECT_EQ(s.MaxClockMhz, 3701);
    ASSERT_EQ(s.Gpus.size(), 1u);
    EXPECT_EQ(s.Gpus[0], (Gpu{"NVIDIA GeForce RTX 3070", "31.0.15.4633", "2023-12-05", 165, "2560\u00D71440"}));
    EXPECT_DOUBLE_EQ(s.RamGb, 32);
    EXPECT_EQ(s.RamModules, 2);
    EXPECT_EQ(s.RamSpeedMhz, 3600);
    EXPECT_EQ(s.OsName, "Windows 11 Pro");
    EXPECT_EQ(s.OsBuild, "22631");
    EXPECT_EQ(s.Board, "Micro-Star International Co., Ltd. MAG B550 TOMAHAWK (MS-7C91)");
    EXPECT_EQ(s.Bios, "A.F0");
    ASSERT_EQ(s.Disks.size(), 2u);
    EXPECT_EQ(s.Disks[0], (Disk{"Samsung SSD 980 PRO 1TB", "SSD", "NVMe", 1000.2, "Healthy"}));
    EXPECT_EQ(s.Disks[1], (Disk{"ST2000DM008-2FR102", "HDD", "SATA", 2000.4, "Healthy"}));
    EXPECT_EQ(s.PowerPlan, "Equilibrado");
    EXPECT_FALSE(s.IsLaptop);
    EXPECT_EQ(s.SystemDriveMedia, "SSD");
    // The root file system of this machine, really measured.
    EXPECT_GT(s.SystemDriveTotalGb, 0);
    EXPECT_GE(s.SystemDriveFreeGb, 0);
    EXPECT_LE(s.SystemDriveFreeGb, s.SystemDriveTotalGb);
    EXPECT_GE(s.CollectedAt, before);
    // Now minus the time since the start, in seconds. The two clock readings are taken at
    // different moments, so the comparison allows a minute.
    const double expectedBoot = Clock::UnixSeconds() - Uptime::SinceStartMs() / 1000.0;
    EXPECT_NEAR(s.BootTime, expectedBoot, 60);

    // One script, exactly the program's, and powercfg for the scheme.
    bool ranScript = false;
    // The collection runs more than one command, so all the recorded ones are searched, and one
    // exact match is enough.
    for (const sim::RecordedCommand& c : machine_.Commands())
        if (c.program == "powershell") ranScript = ranScript || c.script == D::kInventoryScript;
    EXPECT_TRUE(ranScript);

    const std::string text = test::ReadBytes(D::SnapshotPath());
    EXPECT_EQ(text.find('\n'), std::string::npos);  // compact
    // rfind with position 0 can only match at the very start, so this also fixes "cpu" as the
    // first member, with no space after the colon.
    EXPECT_EQ(text.rfind("{\"cpu\":", 0), 0u);
    const std::optional<Snapshot> cached = D::LoadCached();
    ASSERT_TRUE(cached);
    // Compares the whole snapshot, so fractions such as 1000.2 and the times must survive writing
    // and reading unchanged.
    EXPECT_EQ(*cached, s);
}

TEST_F(DiagnosticsSim, WhatTheMachineSaysReachesTheFindings) {
    // The changes come before the collection, which reads them into the snapshot. Index 1 is the
    // hard disk whose model appears in the finding's id below.
    machine_.Set("/hardware/disks/1/health", "Warning");
    machine_.Set("/hardware/gpus/0/driver_date", "2020-02-01");
    machine_.Set("/system/battery", true);
    const Snapshot s = D::CollectSnapshot(40);
    EXPECT_TRUE(s.IsLaptop);
    EXPECT_EQ(s.Disks[1].Health, "Warning");
    std::vector<std::string> ids;
    for (const Finding& f : D::Findings(s)) ids.push_back(f.Id);
    // A finding's id ends with the device name, which tells apart several disks or cards with the
    // same problem.
    EXPECT_NE(std::find(ids.begin(), ids.end(), "disk_health_ST2000DM008-2FR102"), ids.end());
    EXPECT_NE(std::find(ids.begin(), ids.end(), "driver_NVIDIA GeForce RTX 3070"), ids.end());
}

TEST_F(DiagnosticsSim, AMachineThatReportsNothingIsCompletedFromLocalFacts) {
    // Nothing but the memory status, which the memory calls give (not the
    // inventory).
    machine_.Set("/hardware", JsonValue::parse(R"({"memory": {"total_bytes": 17179869184,
        "available_bytes": 8589934592}})"));
    // Without this section the system name stays empty instead of failing the collection.
    machine_.Set("/os", nullptr);
    const Snapshot s = D::CollectSnapshot(40);
    EXPECT_EQ(s.Cpu, "AMD64 Family 25 Model 33 Stepping 0, AuthenticAMD");  // PROCESSOR_IDENTIFIER
    // The thread count has a local source and survives the empty inventory; the core count has
    // none and stays 0.
    EXPECT_EQ(s.Threads, 12);
    EXPECT_EQ(s.Cores, 0);
    EXPECT_DOUBLE_EQ(s.RamGb, Inventory::Round1(Memory::Status().TotalBytes / Inventory::kBytesPerGib));
    // 17179869184 bytes divided by 2^30 is 16. The plain number guards against a mistake shared by
    // both sides of the line above.
    EXPECT_DOUBLE_EQ(s.RamGb, 16);
    EXPECT_TRUE(s.Gpus.empty());
    EXPECT_TRUE(s.Disks.empty());
    EXPECT_EQ(s.OsName, "");
    EXPECT_EQ(s.SystemDriveMedia, "Desconocido");
    EXPECT_GT(s.SystemDriveTotalGb, 0);
    ASSERT_TRUE(D::LoadCached());
    EXPECT_EQ(*D::LoadCached(), s);
}

TEST_F(DiagnosticsSim, LoadCachedRefusesWhatIsNoSnapshotObject) {
    EXPECT_FALSE(D::LoadCached());  // no file yet
    // No collection has run in this test, so the folder may not exist yet.
    fs::create_directories(D::SnapshotPath().parent_path());
    // Covers JSON that is whole but no object (an array, null, a string) as well as text that is
    // cut short or empty.
    for (const char* text : {"[{\"cpu\":\"x\"}]", "{\"cpu\":\"AMD\",\"gpus\":[", "", "null", "\"texto\""}) {
        test::WriteBytes(D::SnapshotPath(), text);
        EXPECT_FALSE(D::LoadCached()) << text;
    }
    // An object with only some members is accepted, and the absent ones take their defaults.
    test::WriteBytes(D::SnapshotPath(), "{\"cpu\":\"AMD\",\"ram_gb\":16}");
    const std::optional<Snapshot> s = D::LoadCached();
    ASSERT_TRUE(s);
    EXPECT_EQ(s->Cpu, "AMD");
    EXPECT_TRUE(s->Disks.empty());
    EXPECT_EQ(s->SystemDriveMedia, "Desconocido");
}

TEST_F(DiagnosticsSim, LinuxBuildVendorPagesStayOnLoopback) {
    const std::optional<std::string> page = D::DriverVendorPage("NVIDIA GeForce RTX 3070");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->rfind("https://127.0.0.1/", 0), 0u) << *page;
    EXPECT_EQ(D::DriverVendorUrl("NVIDIA GeForce RTX 3070"), page->substr(8));
}

}  // namespace
}  // namespace kz
