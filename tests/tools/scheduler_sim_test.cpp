// The maintenance task against the simulated machine's schtasks (Spanish output).
#include <gtest/gtest.h>

#include "core/storage/paths.h"
#include "core/tools/scheduler.h"
#include "tests/support/sim_machine.h"

namespace {

namespace Scheduler = kz::Scheduler;

// Takes the maintenance task through its life on the simulated machine: missing, created, queried,
// replaced and deleted. Create and Delete return nothing on success and an error text otherwise.
// The steps build on each other, so their order matters.
TEST(SchedulerOnMachine, CreatesQueriesAndDeletesTheTask) {
    kz::sim::testing::FreshMachine machine;
    EXPECT_FALSE(Scheduler::Status().Exists);
    EXPECT_EQ(Scheduler::Delete(), "ERROR: El sistema no puede encontrar el archivo especificado.");

    EXPECT_EQ(Scheduler::Create("WEEKLY", "12:00", "SUN"), std::nullopt);
    const std::string exe = kz::Paths::ToUtf8(kz::Paths::ExePath());
    auto lines = machine.CommandLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_NE(lines.back().find("/SC WEEKLY /RL LIMITED /ST 12:00 /D SUN"), std::string::npos);
    auto task = machine.Get("/tasks/\\KORVANE\\Mantenimiento");
    EXPECT_EQ(task["action"], "\"" + exe + "\" --mantenimiento");

    auto status = Scheduler::Status();
    EXPECT_TRUE(status.Exists);
    EXPECT_EQ(status.Schedule, "Semanalmente");
    EXPECT_EQ(status.LastResult, "267011");
    EXPECT_EQ(status.LastRun, "30/11/1999 0:00:00");
    EXPECT_FALSE(status.NextRun.empty());

    EXPECT_EQ(Scheduler::Create("DAILY", "03:30", "xx"), std::nullopt);  // replaced; the weekday is not used
    EXPECT_EQ(Scheduler::Status().Schedule, "Diariamente");
    // This time has the right shape, so it reaches schtasks and the tool's own last line comes
    // back. The lower-case frequency further down is refused earlier, which the empty command list
    // shows.
    EXPECT_EQ(Scheduler::Create("DAILY", "25:99", ""), "Escriba \"SCHTASKS /CREATE /?\" para su uso.");
    // Cleared here so that the check below sees only what the refused call might have started.
    machine.ClearCommands();
    EXPECT_EQ(Scheduler::Create("daily", "03:30", ""), "Frecuencia no válida");
    EXPECT_TRUE(machine.CommandLines().empty());

    EXPECT_EQ(Scheduler::Delete(), std::nullopt);
    EXPECT_FALSE(Scheduler::Status().Exists);
    EXPECT_EQ(Scheduler::Status(), kz::TaskStatus{});
}

}  // namespace
