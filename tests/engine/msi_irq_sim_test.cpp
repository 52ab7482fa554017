// The simulated machine's PCI devices as the interrupt settings list them,
// and the mask width that follows the machine's processor count.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/engine/msi_irq.h"
#include "core/platform/registry.h"
#include "tests/engine/state_slots.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::Hive;
using kz::MsiDevice;
using kz::RegBytes;
using kz::RegValue;
namespace MsiIrq = kz::MsiIrq;

// Checks the PCI device list and the stored affinity mask against a simulated machine that is
// created anew for each case. The list is compared as one vector of "class | name" rows, so a
// missing, extra or misplaced device fails it. The mask test sets the processor count, changes the
// first listed device and reads the raw registry bytes back.
TEST(MsiIrqSim, ListsTheSeedsDevicesSortedByClassThenName) {
    kz::sim::testing::FreshMachine machine;
    kz::test::ForgetState();
    std::vector<std::string> rows;
    for (const MsiDevice& d : MsiIrq::List()) rows.push_back(d.Class + " | " + d.Name);
    EXPECT_EQ(rows, (std::vector<std::string>{
                        "Almacenamiento | Controladora AHCI SATA estándar",
                        "Almacenamiento | Samsung SSD 980 PRO 1TB (NVMe)",
                        "Audio | NVIDIA High Definition Audio",
                        "Gráficos | NVIDIA GeForce RTX 4070",
                        "Red | Intel(R) Wi-Fi 6 AX200 160MHz",
                        "Red | Realtek PCIe 2.5GbE Family Controller",
                        "USB | Controladora host eXtensible de USB 3.10 (Microsoft)",
                    }));
}

TEST(MsiIrqSim, TheMaskHasFourBytesUpTo32ProcessorsAndEightAbove) {
    // 32 is the last count that fits four bytes, so it is tried next to 16, and 64 needs eight.
    for (const auto& [processors, width] : {std::pair{16, 4u}, std::pair{32, 4u}, std::pair{64, 8u}}) {
        kz::sim::testing::FreshMachine machine;
        kz::test::ForgetState();
        // Has to come before List and SetAffinity, so that the new count is in place when the mask
        // is written.
        machine.Set("/system/logical_processors", processors);
        const std::vector<MsiDevice> devices = MsiIrq::List();
        ASSERT_FALSE(devices.empty());
        // Mask 0x3 names processors 0 and 1, which exist at all three counts. The lowest byte is
        // stored first, so byte 0 must be 0x3 at either width.
        ASSERT_TRUE(MsiIrq::SetAffinity(devices.front(), 0, 0x3));
        const auto mask =
            kz::Reg::Get(Hive::LocalMachine,
                         devices.front().InstanceKey + "\\Device Parameters\\Interrupt Management\\Affinity Policy",
                         "AssignmentSetOverride");
        ASSERT_TRUE(mask && std::holds_alternative<RegBytes>(*mask)) << processors;
        EXPECT_EQ(std::get<RegBytes>(*mask).size(), width) << processors;
        EXPECT_EQ(std::get<RegBytes>(*mask)[0], 0x3) << processors;
        // One device was changed, so one is counted. Forgetting the state afterwards keeps this
        // round's entry out of the next machine.
        EXPECT_EQ(MsiIrq::RestoreAll(), 1);
        kz::test::ForgetState();
    }
}

}  // namespace
