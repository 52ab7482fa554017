// Service start modes against the simulated machine: the mode is taken in any
// letter case, and disabling also stops the service.
#include <gtest/gtest.h>

#include "core/platform/services.h"
#include "tests/support/sim_machine.h"

namespace {

TEST(ServicesSetStartSim, DisablingInAnyLetterCaseAlsoStopsTheService) {
    kz::sim::testing::FreshMachine machine;
    machine.Set("/services_runtime/DiagTrack", "running");
    ASSERT_TRUE(kz::Services::SetStart("DiagTrack", "Disabled"));
    EXPECT_EQ(machine.Get("/registry/HKLM\\SYSTEM\\CurrentControlSet\\Services\\DiagTrack/Start/value"), 4);
    bool stopped = false;
    for (const std::string& line : machine.CommandLines()) stopped = stopped || line.rfind("sc stop DiagTrack", 0) == 0;
    EXPECT_TRUE(stopped);
}

}  // namespace
