// The Linux build's reach rule, with no test allowance: inside a network
// namespace of the test's own, whose default route leaves through an
// interface of its own, an echo, a connect and a request to an outside
// address and the lookup of an unregistered name send no packet at all.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "core/network/ping.h"
#include "core/platform/http.h"
#include "core/platform/reach.h"
#include "core/platform/tcp_probe.h"
#include "tests/support/net_namespace.h"

namespace {

using namespace std::chrono_literals;
namespace Network = kz::Network;

// In host byte order, as TimeConnect takes it; the raw socket below needs htonl. The address
// belongs to a range reserved for documentation.
constexpr std::uint32_t kOutside = 0xC0000201;  // 192.0.2.1
// No test may register this name, or the lookups below would succeed.
constexpr const char* kUnregistered = "unregistered.example.com";

// The body runs in the namespace and answers with text, as its own gtest assertions would not
// reach this process. An empty report means success, a leading "skip " asks for a skip, and
// anything else lists what went wrong. Failures are gathered rather than returned at once, so one
// run shows every route that leaked.
TEST(ReachRule, NothingLeavesForAnOutsideAddressOrAnUnregisteredName) {
    const kz::test::NamespaceRun run = kz::test::RunInNetNamespace([]() -> std::string {
        int tun = -1;
        // An empty string means that the interface is up and tun holds its descriptor; otherwise
        // the text says why it could not be made.
        const std::string why = kz::test::AddTunWithDefaultRoute("kzreach0", tun);
        if (!why.empty()) return "skip " + why;
        std::ostringstream failures;
        // Read after the set-up and before the first attempt, so that only packets sent by the
        // calls below make a difference.
        const std::uint64_t before = kz::test::SentPackets();

        if (Network::Ping("192.0.2.1", 2, 0).Received() != 0) failures << "the outside echo was answered; ";
        if (Network::Ping(kUnregistered, 1, 0).Received() != 0) failures << "the unregistered name answered; ";
        if (kz::Reach::ResolveAll(kUnregistered).resolved) failures << "the unregistered name resolved; ";
        if (kz::Tcp::TimeConnect(kOutside, 443, 2000ms)) failures << "the outside connect succeeded; ";
        kz::HttpSettings settings;
        settings.connectTimeout = 2000ms;
        settings.responseTimeout = 3000ms;
        const auto client = kz::Api::CreateClient(settings);
        // The error kind shows at which step a request stopped: one to an address gets as far as
        // the connect, while one by name already ends at the lookup.
        const kz::HttpResult byAddress = client->Get("http://192.0.2.1/");
        if (byAddress.error.kind != kz::HttpErrorKind::Connect)
            failures << "the outside request ended as " << kz::HttpErrorName(byAddress.error.kind) << " "
                     << byAddress.error.message << "; ";
        const kz::HttpResult byName = client->Get(std::string("https://") + kUnregistered + "/");
        if (byName.error.kind != kz::HttpErrorKind::NameResolution)
            failures << "the request by name ended as " << byName.error.message << "; ";

        // This also empties the interface, so the count taken after the direct datagram starts
        // from zero.
        const int routedOut = kz::test::TakeTunPackets(tun);
        if (routedOut != 0) failures << routedOut << " packets were routed out of the namespace; ";
        // A second, independent count: it covers the namespace's interfaces, not just the one that
        // holds the default route.
        const std::uint64_t after = kz::test::SentPackets();
        if (after != before) failures << (after - before) << " packets left the namespace's interfaces; ";

        // The interface does see what leaves: one datagram sent past the program.
        const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        // A datagram needs no listener and no handshake, so a single sendto puts exactly one
        // packet on the route.
        to.sin_port = htons(9);
        to.sin_addr.s_addr = htonl(kOutside);
        (void)!sendto(s, "x", 1, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(s);
        // Without this control, an interface that saw nothing at all would make the zero above
        // look like a success.
        if (kz::test::TakeTunPackets(tun) != 1) failures << "the interface missed a datagram sent directly; ";
        return failures.str();
    });
    // There are two reasons to skip: the namespace could not be made, or the body reported that
    // its interface could not.
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    if (run.report.starts_with("skip ")) GTEST_SKIP() << run.report.substr(5);
    EXPECT_EQ(run.report, "");
}

TEST(ReachRule, ARegisteredNameResolvesToItsAddressesAndAnIpv6OnlyNameHasNoIpv4) {
    // Registered in mixed case and looked up in lower and upper case: names compare without regard
    // to case. ResolveAll gives the addresses in the order registered, and Resolve the first of
    // them.
    kz::Reach::RegisterNameForTests("Reach-Test.Example", {0x7F000001, 0x7F000002});
    const kz::Reach::Lookup found = kz::Reach::ResolveAll("reach-test.example");
    EXPECT_TRUE(found.resolved);
    EXPECT_EQ(found.ipv4, (std::vector<std::uint32_t>{0x7F000001, 0x7F000002}));
    EXPECT_EQ(kz::Reach::Resolve("REACH-TEST.EXAMPLE"), 0x7F000001u);

    // An empty list still makes the name known: the lookup counts as resolved but has no IPv4
    // address. An unregistered name is not even resolved.
    kz::Reach::RegisterNameForTests("v6only.example", std::vector<std::uint32_t>{});
    EXPECT_TRUE(kz::Reach::ResolveAll("v6only.example").resolved);
    EXPECT_FALSE(kz::Reach::Resolve("v6only.example"));

    EXPECT_EQ(kz::Reach::Resolve("localhost"), 0x7F000001u);
    EXPECT_EQ(kz::Reach::Resolve("10.1.2.3"), 0x0A010203u) << "a literal is its own address";
    EXPECT_TRUE(kz::Reach::MaySend(0x7F000105)) << "all of 127/8 is loopback";
    EXPECT_FALSE(kz::Reach::MaySend(0x0A000001));
    kz::Reach::AllowForTests(0x0A000001);
    EXPECT_TRUE(kz::Reach::MaySend(0x0A000001));
}

}  // namespace
