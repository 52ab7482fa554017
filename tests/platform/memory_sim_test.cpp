// The Linux build's memory status is the simulated machine's.
#include <gtest/gtest.h>

#include "core/platform/memory.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

TEST(MemorySim, TheStatusIsTheMachinesFigures) {
    sim::testing::FreshMachine machine;
    machine.Set("/hardware/memory/total_bytes", 16ull << 30);
    machine.Set("/hardware/memory/available_bytes", 6ull << 30);
    EXPECT_EQ(Memory::Status(), Memory::FromCounts(16ull << 30, 6ull << 30));
    EXPECT_DOUBLE_EQ(Memory::Status().UsedPercent, 62.5);
    // A machine that cannot say: zeros.
    machine.Set("/hardware/memory", JsonValue::object());
    EXPECT_EQ(Memory::Status(), Memory::Info{});
}

}  // namespace
}  // namespace kz
