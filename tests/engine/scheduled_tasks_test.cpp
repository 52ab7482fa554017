// Scheduled-task state, against the simulated machine's schtasks: answered in
// process on Linux, started as schtasks.exe from the system folder on the
// Windows leg.
#include <gtest/gtest.h>

#include <string>

#include "core/engine/scheduled_tasks.h"
#include "sim/commands.h"
#include "tests/support/sim_machine.h"

namespace {

namespace ScheduledTasks = kz::ScheduledTasks;

// Checks how a task's disabled state is read by running a schtasks query and interpreting its
// answer. SetUp plants one enabled task, and the tests look at both the result and the command
// record. Only a task that is found and disabled gives true; a failed query or a refused path
// gives false.
const std::string kTask = "\\KzPruebas\\Tarea de prueba";

class ScheduledTasksReader : public ::testing::Test {
protected:
    void SetUp() override {
        if (!machine_.ToolsAreSimulated()) GTEST_SKIP() << "the system tools here are the real ones";
        machine_.Set("/tasks/" + kTask, kz::JsonValue{{"enabled", true}});
    }
    kz::sim::testing::FreshMachine machine_;
};

TEST_F(ScheduledTasksReader, ReadsTheTaskState) {
    EXPECT_FALSE(ScheduledTasks::IsDisabled(kTask));
    ASSERT_EQ(machine_.CommandLines().back(), "schtasks /Query /TN \"\\KzPruebas\\Tarea de prueba\" /FO CSV /NH");
    // The change goes through the simulated schtasks itself, so the next query sees what a real
    // disable would leave.
    ASSERT_EQ(kz::sim::Run("schtasks.exe", "/Change /TN \"" + kTask + "\" /Disable").exitCode, 0);
    EXPECT_TRUE(ScheduledTasks::IsDisabled(kTask));
    // Task paths match without regard to case.
    EXPECT_TRUE(ScheduledTasks::IsDisabled("\\kzpruebas\\TAREA DE PRUEBA"));
}

TEST_F(ScheduledTasksReader, TheQueryHasItsTimeOut) {
    if (!machine_.RecordHoldsTimeOuts()) GTEST_SKIP() << "a started program cannot see its caller's time-out";
    EXPECT_FALSE(ScheduledTasks::IsDisabled(kTask));
    ASSERT_EQ(machine_.Commands().size(), 1u);
    EXPECT_EQ(machine_.Commands().back().timeoutSeconds, 30);
}

TEST_F(ScheduledTasksReader, AMissingTaskIsNotDisabled) {
    EXPECT_FALSE(ScheduledTasks::IsDisabled("\\KzPruebas\\NoExiste"));
    // The query ran and failed, and that failure is read as not disabled.
    EXPECT_EQ(machine_.Commands().back().exitCode, 1);
}

TEST_F(ScheduledTasksReader, APathWithAQuoteNeverReachesSchtasks) {
    machine_.ClearCommands();
    // The quote would close the /TN argument early and turn the rest into switches of their own.
    EXPECT_FALSE(ScheduledTasks::IsDisabled(kTask + "\" /FO LIST /V \""));
    EXPECT_FALSE(ScheduledTasks::IsDisabled(""));
    EXPECT_TRUE(machine_.Commands().empty());
}

}  // namespace
