// The whole security status on the simulated machine: a clean Windows 11
// reads as protected, and what an aggressive optimiser changes shows.
#include <gtest/gtest.h>

#include "core/analysis/protection.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "tests/support/sim_machine.h"

namespace kz {
namespace {

// The first check runs on the seeded machine and the second on the same machine after the edits,
// so each difference comes from those edits.
TEST(ProtectionSim, CleanMachineIsProtectedAndChangesShow) {
    sim::testing::FreshMachine machine;
    auto items = Protection::Check();
    ASSERT_EQ(items.size(), 5u);
    for (const ProtectionItem& item : items) EXPECT_EQ(item.Level, "ok") << item.Name << ": " << item.Detail;

    // Zeroes one value each for the firewall, UAC and SmartScreen items, read below as items 1, 2
    // and 4. Secure Boot, item 3, is left alone.
    machine.Merge(JsonValue::parse(R"({"registry": {
        "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SharedAccess\\Parameters\\FirewallPolicy\\PublicProfile":
            {"EnableFirewall": {"type": "DWORD", "value": 0}},
        "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System":
            {"EnableLUA": {"type": "DWORD", "value": 0}},
        "HKLM\\SOFTWARE\\Policies\\Microsoft\\Windows\\System":
            {"EnableSmartScreen": {"type": "DWORD", "value": 0}}}})"));
    machine.Set("/security/defender", nullptr);
    // Clearing the Defender status alone would read as an antivirus that could not be queried.
    // Deleting the service key as well is what makes it count as removed, which is "bad" and
    // carries no link.
    sim::Machine::Write([](JsonValue& doc) {
        sim::registry::DeleteKey(doc, "HKLM\\SYSTEM\\CurrentControlSet\\Services\\WinDefend", sim::RegView::Bit64,
                                 true);
        sim::registry::DeleteKey(doc, "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WINEVT\\Publishers",
                                 sim::RegView::Bit64, true);
    });
    items = Protection::Check();
    ASSERT_EQ(items.size(), 6u);
    EXPECT_EQ(items[0].Level, "bad");
    EXPECT_FALSE(items[0].OpenUri);
    EXPECT_EQ(items[1].Detail, "Apagado en la red pública. Actívalo en Seguridad de Windows.");
    EXPECT_EQ(items[1].Level, "bad");
    EXPECT_EQ(items[2].Fix, std::optional<std::string>("uac"));
    EXPECT_EQ(items[4].Level, "warn");
    // Deleting the one Publishers key takes the count from none, where the item is left out
    // altogether, to 6.
    EXPECT_EQ(items[5].Detail,
              "Faltan 6 registros de eventos gráficos de Windows (los borró otro optimizador). Sin ellos no se pueden "
              "medir los FPS.");
}

}  // namespace
}  // namespace kz
