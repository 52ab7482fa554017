// Restore points through PowerShell against the simulated machine: answered
// in process on Linux, started as powershell.exe with the encoded script on
// the Windows leg (its output and its error records come back through the
// pipes, its exit code through the process). Only what does not depend on
// the clock: the simulated tools of the Windows leg keep the real time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/engine/restore_points.h"
#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"

namespace {

namespace RP = kz::RestorePoints;

class RestorePointsStore : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
    }

    kz::ScopedCulture culture_{"es-ES"};
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(RestorePointsStore, TheListingScriptReadsTheMachinesPoints) {
    const kz::RestorePointList listed = RP::List();
    ASSERT_FALSE(listed.Error.has_value()) << *listed.Error;
    ASSERT_EQ(listed.Points.size(), 2u);
    EXPECT_EQ(listed.Points[0], (kz::RestorePoint{2, "Punto de control programado", "20231213031502.774391+060"}));
    EXPECT_EQ(listed.Points[1].Sequence, 1);

    const std::vector<kz::sim::RecordedCommand> record = machine_.Commands();
    ASSERT_EQ(record.size(), 1u);
    EXPECT_EQ(record[0].program, "powershell");
    EXPECT_EQ(record[0].script, RP::kListScript);
    EXPECT_EQ(record[0].exitCode, 0);
}

TEST_F(RestorePointsStore, AnErrorRecordOfANonElevatedProcessIsToldApart) {
    machine_.Set("/system/is_admin", false);
    const kz::RestorePointList listed = RP::List();
    EXPECT_EQ(listed.Error, std::string(RP::kAdminMessage));
    EXPECT_TRUE(listed.Points.empty());
    ASSERT_EQ(machine_.Commands().size(), 1u);
    EXPECT_NE(machine_.Commands()[0].exitCode, 0);
}

TEST_F(RestorePointsStore, ListingAndCreatingHaveTheirTimeOuts) {
    if (!machine_.RecordHoldsTimeOuts()) GTEST_SKIP() << "a started program cannot see its caller's time-out";
    RP::List();
    machine_.Set("/system/is_admin", false);  // the creation is refused at once, the clock aside
    RP::Create("prueba");
    const std::vector<kz::sim::RecordedCommand> record = machine_.Commands();
    ASSERT_EQ(record.size(), 2u);
    EXPECT_EQ(record[0].timeoutSeconds, RP::kListTimeoutSeconds);
    EXPECT_EQ(record[0].timeoutSeconds, 40);
    EXPECT_EQ(record[1].timeoutSeconds, RP::kCreateTimeoutSeconds);
    EXPECT_EQ(record[1].timeoutSeconds, 300);
}

}  // namespace
