// Cloud-region reach: the figures and texts over injected connections, and
// real timed connections to listeners on loopback (both legs).
#include <gtest/gtest.h>

#include <thread>

#include "core/network/region_reach.h"
#include "core/platform/tcp_probe.h"
#include "tests/support/loopback_socket.h"

namespace {

using namespace std::chrono_literals;
using kz::CloudRegion;
using kz::RegionPing;
namespace PlayerTests = kz::PlayerTests;
namespace net = kz::test::net;

// The host is only a label here, because each test injects its own resolver.
const CloudRegion kRegion{"sa-east-1", "Brasil (São Paulo)", "region.example"};

// Replaces the lookup, the connection and the pause of a region measurement and logs what was
// asked of them. The callables refer to this object, so it must live until the measurement
// returns. The default lookup has two addresses, which lets a test see that only the first is
// used.
struct FakeRegion {
    kz::Reach::Lookup lookup{true, {0x0A000001, 0x0A000002}};
    std::vector<std::optional<double>> times;  // per attempt
    std::vector<std::uint32_t> connected;
    std::vector<int> pauses;
    std::stop_source* cancelAfterFirst = nullptr;

    PlayerTests::RegionParts Parts() {
        PlayerTests::RegionParts parts;
        parts.resolve = [this](std::string_view) { return lookup; };
        parts.connect = [this](std::uint32_t address, std::stop_token) {
            // Read before the push, so the first attempt gets times[0]. Attempts beyond the list
            // count as unanswered.
            const std::size_t i = connected.size();
            connected.push_back(address);
            // Requested while the attempt is still running, so the measurement sees the stop only
            // once this connection has returned its time.
            if (cancelAfterFirst) cancelAfterFirst->request_stop();
            return i < times.size() ? times[i] : std::nullopt;
        };
        parts.pause = [this](int ms, std::stop_token) { pauses.push_back(ms); };
        return parts;
    }
};

TEST(RegionReach, ThreeOfFiveGiveTheirFiguresAndTheMissingCount) {
    FakeRegion fake;
    // The answers sort to 20, 25, 30.04: median 25 and best 20. Their sample standard deviation is
    // about 5.02, shown as 5.0. Figures and an error text stand side by side when only some
    // attempts fail.
    fake.times = {30.04, std::nullopt, 20.0, std::nullopt, 25.0};
    const RegionPing r = PlayerTests::MeasureRegionWith(fake.Parts(), kRegion, 5, {});
    EXPECT_EQ(r, (RegionPing{"sa-east-1", "Brasil (São Paulo)", 25.0, 20.0, 5.0, "2 de 5 intentos sin respuesta."}));
    EXPECT_EQ(fake.connected, std::vector<std::uint32_t>(5, 0x0A000001)) << "the first IPv4 address, every time";
    // Four pauses for five attempts: failed attempts are followed by a pause too, but the last one
    // is not.
    EXPECT_EQ(fake.pauses, (std::vector<int>{150, 150, 150, 150}));

    FakeRegion all;
    all.times = {12.34, 12.36, 12.0};
    const RegionPing a = PlayerTests::MeasureRegionWith(all.Parts(), kRegion, 3, {});
    EXPECT_EQ(a.Error, std::nullopt);
    EXPECT_DOUBLE_EQ(*a.Median, 12.3);
    EXPECT_DOUBLE_EQ(*a.Best, 12.0);
    EXPECT_DOUBLE_EQ(*a.Jitter, 0.2);  // sample standard deviation 0.202
}

TEST(RegionReach, OneConnectionHasNoJitterAndNoneHasNoFigures) {
    FakeRegion one;
    // 17.26 becomes 17.3 for both median and best. The list ends after two attempts, so the
    // remaining three fail as well, 4 of 5 in all. Jitter from one answer is 0 here, not absent as
    // in LatencyResult.
    one.times = {std::nullopt, 17.26};
    EXPECT_EQ(PlayerTests::MeasureRegionWith(one.Parts(), kRegion, 5, {}),
              (RegionPing{"sa-east-1", "Brasil (São Paulo)", 17.3, 17.3, 0.0, "4 de 5 intentos sin respuesta."}));

    // When every attempt fails, the time-out sentence replaces the "n de m" count and there are no
    // figures.
    FakeRegion none;
    EXPECT_EQ(PlayerTests::MeasureRegionWith(none.Parts(), kRegion, 5, {}),
              (RegionPing{"sa-east-1", "Brasil (São Paulo)", std::nullopt, std::nullopt, std::nullopt,
                          "Sin respuesta en 2 s."}));
}

TEST(RegionReach, ANameWithoutIpv4OrWithoutAnyAddressIsNotMeasured) {
    FakeRegion v6;
    // Resolved, but with an empty address list; the default Lookup further down stands for a name
    // that was not found.
    v6.lookup = {true, {}};
    EXPECT_EQ(PlayerTests::MeasureRegionWith(v6.Parts(), kRegion, 5, {}).Error, "El servidor no tiene dirección IPv4.");
    FakeRegion unknown;
    unknown.lookup = {};
    EXPECT_EQ(PlayerTests::MeasureRegionWith(unknown.Parts(), kRegion, 5, {}).Error,
              "No se pudo resolver el nombre del servidor.");
    // Both cases have to end before the first connection, as there is no address to try.
    EXPECT_TRUE(v6.connected.empty() && unknown.connected.empty());
}

TEST(RegionReach, ACancelledRunCountsTheAttemptsItNeverMade) {
    std::stop_source source;
    FakeRegion fake;
    // All five would answer, so the four reported as missing are those the stop prevented. The
    // count is taken against the requested attempts, not those made.
    fake.times = {10.0, 11.0, 12.0, 13.0, 14.0};
    fake.cancelAfterFirst = &source;
    const RegionPing r = PlayerTests::MeasureRegionWith(fake.Parts(), kRegion, 5, source.get_token());
    EXPECT_EQ(fake.connected.size(), 1u);
    EXPECT_EQ(r.Error, "4 de 5 intentos sin respuesta.");
    EXPECT_DOUBLE_EQ(*r.Median, 10.0);
}

TEST(TcpProbe, AListenerOnLoopbackIsTimedAndAClosedPortIsNot) {
    int port = 0;
    // Fills in port, which the connect below uses.
    const net::Socket listener = net::ListenLoopback(port);
    ASSERT_NE(listener, net::kInvalidSocket);
    // The connection completes without an accept call, since the kernel finishes the handshake for
    // a listening socket.
    const std::optional<double> ms = kz::Tcp::TimeConnect(0x7F000001, port, 2000ms);
    ASSERT_TRUE(ms);
    EXPECT_GE(*ms, 0);
    EXPECT_LT(*ms, 2000);
    net::Close(listener);

    // A port without a listener and port 0 both give no time, rather than an exception or a zero.
    EXPECT_FALSE(kz::Tcp::TimeConnect(0x7F000001, net::UnusedLoopbackPort(), 2000ms));
    EXPECT_FALSE(kz::Tcp::TimeConnect(0x7F000001, 0, 2000ms));
    std::stop_source cancelled;
    // The token is already stopped when the call begins, so no time may come back.
    cancelled.request_stop();
    EXPECT_FALSE(kz::Tcp::TimeConnect(0x7F000001, port, 2000ms, cancelled.get_token()));
}

TEST(TcpProbe, ARegionMeasuredAgainstALoopbackListener) {
    int port = 0;
    const net::Socket listener = net::ListenLoopback(port);
    ASSERT_NE(listener, net::kInvalidSocket);
    PlayerTests::RegionParts parts;
    parts.resolve = [](std::string_view) { return kz::Reach::Lookup{true, {0x7F000001}}; };
    // Uses the real probe and the real time-out, but with the listener's port in place of 443, so
    // no privileges are needed.
    parts.connect = [port](std::uint32_t address, std::stop_token cancel) {
        return kz::Tcp::TimeConnect(address, port, PlayerTests::kConnectTimeout, cancel);
    };
    // No waiting between attempts: the spacing does not matter for this check and would only slow
    // it down.
    parts.pause = [](int, std::stop_token) {};
    const RegionPing r = PlayerTests::MeasureRegionWith(parts, kRegion, 3, {});
    net::Close(listener);
    EXPECT_EQ(r.Error, std::nullopt);
    // Stops the test if a figure is missing, because the comparison below dereferences two of
    // them.
    ASSERT_TRUE(r.Median && r.Best && r.Jitter);
    EXPECT_LE(*r.Best, *r.Median);
}

}  // namespace
