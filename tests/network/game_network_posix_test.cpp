// Country and relay reach with real echoes: an outside anchor is
// unreachable under the reach rule (nothing is sent), loopback answers.
#include <gtest/gtest.h>

#include "core/network/game_network.h"
#include "core/platform/icmp.h"

namespace {

using kz::PingRow;
namespace GameNetwork = kz::GameNetwork;

TEST(CountryReachReal, ADeadFirstAnchorGivesWayToTheSecond) {
    if (!kz::Icmp::EchoSender().CanSend()) GTEST_SKIP() << "this machine lets the program open no ICMP socket";
    const PingRow r = GameNetwork::PingCountry({"Colombia", "Bogotá", {"192.0.2.1", "127.0.0.1"}}, 3);
    EXPECT_EQ(r.Group, "Colombia");
    EXPECT_EQ(r.Name, "Bogotá");
    EXPECT_EQ(r.Error, std::nullopt);
    EXPECT_DOUBLE_EQ(r.Loss, 0);
    ASSERT_TRUE(r.Avg && r.Best);
    EXPECT_LE(*r.Best, *r.Avg);

    // Neither the address nor the name answers, so the row has no times, full loss and the error
    // text.
    const PingRow dead = GameNetwork::PingCountry({"Perú", "Lima", {"192.0.2.1", "sin-registro.example"}}, 3);
    EXPECT_EQ(dead, (PingRow{"Perú", "Lima", std::nullopt, std::nullopt, 100, "Sin respuesta"}));
}

TEST(RelayReachReal, ALoopbackRelayAnswers) {
    if (!kz::Icmp::EchoSender().CanSend()) GTEST_SKIP() << "this machine lets the program open no ICMP socket";
    const PingRow r = GameNetwork::PingValve({"lim", "Lima (Perú)", "127.0.0.1"});
    EXPECT_EQ(r.Group, "CS2 · Dota 2");
    EXPECT_EQ(r.Error, std::nullopt);
    EXPECT_TRUE(r.Avg.has_value());
    EXPECT_EQ(GameNetwork::PingValve({"scl", "Santiago (Chile)", "192.0.2.1"}).Error, "Sin respuesta");
}

}  // namespace
