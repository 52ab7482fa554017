// The Wi-Fi check over the simulated machine's adapters.
#include <gtest/gtest.h>

#include "core/network/ping.h"
#include "tests/support/sim_machine.h"

namespace {

using kz::JsonValue;

// Follows OnWifi through a series of changes to the simulated adapters, where each step builds on
// the state left by the one before. Adapter 0 is the cable and adapter 1 the Wi-Fi.
TEST(OnWifiSim, ACableWinsAndVirtualSwitchesAreIgnored) {
    kz::sim::testing::FreshMachine machine;
    // The seed: Ethernet up, Wi-Fi disconnected.
    EXPECT_EQ(kz::Network::OnWifi(), false);
    machine.Set("/adapters/1/status", "Up");
    EXPECT_EQ(kz::Network::OnWifi(), false) << "both connected: the cable wins";
    machine.Set("/adapters/0/status", "Disconnected");
    EXPECT_EQ(kz::Network::OnWifi(), true);
    // The path ending in "-" appends an adapter. It is up and of kind "ethernet", so kind and
    // status alone would make it count as a cable.
    machine.Set("/adapters/-", JsonValue::parse(R"j({"name": "vEthernet (Default Switch)", "kind": "ethernet",
        "status": "Up", "description": "Hyper-V Virtual Ethernet Adapter"})j"));
    EXPECT_EQ(kz::Network::OnWifi(), true) << "a Hyper-V switch is not a cable";
    machine.Set("/adapters/1/status", "Disconnected");
    EXPECT_EQ(kz::Network::OnWifi(), false);
    // Adapters that cannot be read give no answer, which is different from "not on Wi-Fi".
    machine.Set("/adapters", "roto");
    EXPECT_EQ(kz::Network::OnWifi(), std::nullopt);
}

}  // namespace
