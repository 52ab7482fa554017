// The turbo's service query takes only the names of its own table.
#include <gtest/gtest.h>

#include "core/engine/turbo.h"
#include "tests/support/sim_machine.h"

namespace {

namespace Turbo = kz::Turbo;

TEST(TurboServices, OnlyTheTablesNamesAreQueried) {
    kz::sim::testing::FreshMachine machine;
    for (const char* name : {"wuauserv & calc", "BITS | net stop Winmgmt", "Spooler", "", "wuauserv\"", "DoSvc x"})
        EXPECT_FALSE(Turbo::ServiceRunning(name)) << name;
    EXPECT_TRUE(machine.Commands().empty());

    // A table name in another letter case is asked in the table's spelling.
    Turbo::ServiceRunning("bits");
    const auto commands = machine.Commands();
    ASSERT_FALSE(commands.empty());
    bool asked = false;
    for (const auto& c : commands) asked = asked || c.arguments.find("sc query BITS") != std::string::npos;
    EXPECT_TRUE(asked);
}

}  // namespace
