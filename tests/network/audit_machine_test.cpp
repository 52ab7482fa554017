// The whole audit against the simulated machine: netsh, the registry, the
// resolvers and adapter scripts, in the order of the rows.
#include <gtest/gtest.h>

#include "core/network/audit.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::AuditItem;
using kz::JsonValue;
using kz::sim::testing::FreshMachine;
namespace Network = kz::Network;

// Runs the complete Network::Audit once against a fresh simulated machine and checks which row
// lands at which index. The machine has to exist and be altered before Audit is called, because
// the rows are built from its state at that moment. The test skips itself where the tools are not
// simulated, so its expectations never meet a real machine's settings.
TEST(AuditOnMachine, RowsInOrder) {
    FreshMachine machine;
    if (!FreshMachine::ToolsAreSimulated()) GTEST_SKIP() << "the Shell would run the real tools here";
    // 100,000,000 bit/s shows up as "100 Mbps" in row 5 and is slow enough to bring out the
    // separate link speed row at index 6.
    machine.Set("/adapters/0/link_speed_bps", 100000000);
    const auto rows = Network::Audit();
    ASSERT_GE(rows.size(), 7u);
    EXPECT_EQ(rows[0].Title, "Tipo de conexión");
    EXPECT_EQ(rows[0].Status, "ok");
    EXPECT_EQ(rows[1].Title, "Ajuste automático de la ventana de recepción");
    EXPECT_EQ(rows[1].Detail.substr(0, 21), "Valor actual: normal.");
    EXPECT_EQ(rows[1].Status, "ok");
    EXPECT_EQ(rows[2].Title, "Receive Side Scaling (RSS)");
    EXPECT_EQ(rows[2].Status, "ok");
    EXPECT_EQ(rows[3].Title, "Limitación de red multimedia");
    EXPECT_EQ(rows[4], (AuditItem{"DNS", "Servidores DNS", "info",
                                  "Usas el DNS de tu proveedor o del router: 192.168.1.1", "Red > DNS más rápido"}));
    EXPECT_EQ(rows[5], (AuditItem{"Adaptador", "Ethernet", "warn",
                                  "Realtek PCIe 2.5GbE Family Controller · 100 Mbps. Ahorro de energía activo: "
                                  "Energy-Efficient Ethernet, Green Ethernet (puede causar picos).",
                                  "Red > Adaptador > Perfil óptimo"}));
    EXPECT_EQ(rows[6].Title, "Velocidad del enlace");
    // The route row is optional, so both 7 and 8 rows are accepted.
    if (rows.size() > 7) {
        EXPECT_EQ(rows[7].Area, "Ruta");
    }
    EXPECT_LE(rows.size(), 8u) << "the disconnected Wi-Fi adapter has no row";
}

}  // namespace
