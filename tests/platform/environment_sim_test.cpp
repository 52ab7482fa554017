#include <gtest/gtest.h>

#include "core/platform/environment.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

TEST(EnvironmentSim, VariablesAreTheSimulatedWindowsOnes) {
    sim::testing::FreshMachine machine;
    EXPECT_EQ(Environment::Get("PROCESSOR_IDENTIFIER"), "AMD64 Family 25 Model 33 Stepping 0, AuthenticAMD");
    EXPECT_EQ(Environment::Get("systemdrive"), "C:");  // names without letter case, as on Windows
    EXPECT_FALSE(Environment::Get("HOME"));            // Linux's own environment is not Windows'
    EXPECT_FALSE(Environment::Get(""));
    machine.Set("/environment/KZ_VACIA", "");
    EXPECT_EQ(Environment::Get("KZ_VACIA"), "");
}

}  // namespace
}  // namespace kz
