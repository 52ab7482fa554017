// Cloud-region reach on port 443 for real: each test binds it on the
// loopback of a network namespace of its own (accepting, refusing, or with a
// full backlog whose handshakes hang), and names resolve under the reach rule.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <sstream>

#include "core/network/region_reach.h"
#include "tests/support/net_namespace.h"

namespace {

using kz::CloudRegion;
using kz::RegionPing;
namespace PlayerTests = kz::PlayerTests;

int Listen443(int backlog) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(443);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, backlog) != 0) return -1;
    return fd;
}

// Text for a failed comparison, since only a string comes back from the namespace. A missing
// figure shows as -1, which no measured time can be.
std::string Describe(const RegionPing& r) {
    std::ostringstream out;
    out << "median " << r.Median.value_or(-1) << " best " << r.Best.value_or(-1) << " jitter " << r.Jitter.value_or(-1)
        << " error " << r.Error.value_or("none");
    return out.str();
}

// GTEST_SKIP returns from this function only, not from the test that called it, so the call has to
// be the last thing a test does. Unlike in the reach test, a "skip " at the start of the report
// has no special meaning here and counts as a failure.
void ExpectInNamespace(const std::function<std::string()>& body) {
    const kz::test::NamespaceRun run = kz::test::RunInNetNamespace(body);
    if (!run.skip.empty()) GTEST_SKIP() << run.skip;
    EXPECT_EQ(run.report, "");
}

const CloudRegion kHere{"us-east-1", "EE. UU. Este (Virginia)", "localhost"};

TEST(RegionReachReal, AnAcceptingServerIsMeasuredFiveTimes) {
    ExpectInNamespace([] {
        // A backlog of 16 holds all five connections though none is accepted.
        const int listener = Listen443(16);
        if (listener < 0) return std::string("port 443 cannot be bound in the namespace");
        const RegionPing r = PlayerTests::MeasureRegion(kHere, 5);
        // All five must succeed, as a single miss would set Error. The best time can equal the
        // median but never exceed it.
        if (r.Error || !r.Median || !r.Best || !r.Jitter || *r.Best > *r.Median) return Describe(r);
        return std::string();
    });
}

TEST(RegionReachReal, ARefusingServerGivesNoAnswer) {
    ExpectInNamespace([] {
        // No listener exists, so loopback refuses each attempt. A refusal and a time-out share one
        // message, and the figures stay absent.
        const RegionPing r = PlayerTests::MeasureRegion(kHere, 3);
        const RegionPing expected{"us-east-1",  "EE. UU. Este (Virginia)", std::nullopt, std::nullopt,
                                  std::nullopt, "Sin respuesta en 2 s."};
        return r == expected ? std::string() : Describe(r);
    });
}

TEST(RegionReachReal, AHandshakeThatHangsIsGivenUpAfterTwoSeconds) {
    ExpectInNamespace([] {
        // Backlog 0: one connection fills the queue, after which the kernel
        // drops every new handshake.
        const int listener = Listen443(0);
        if (listener < 0) return std::string("port 443 cannot be bound in the namespace");
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(443);
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Linux admits one connection more than the backlog, so the first filler takes the only
        // place. They are non-blocking so that the second does not hang the test itself, and they
        // stay open so that the queue is still full during the measurement.
        for (int i = 0; i < 2; ++i) {
            const int filler = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            (void)!connect(filler, reinterpret_cast<sockaddr*>(&a), sizeof a);
        }
        const auto start = std::chrono::steady_clock::now();
        const RegionPing r = PlayerTests::MeasureRegion(kHere, 1);
        const auto took = std::chrono::steady_clock::now() - start;
        if (r.Error != "Sin respuesta en 2 s.") return Describe(r);
        // The message alone would not tell a refusal from a time-out, so the elapsed time is
        // checked too. It allows 10 ms of slack below the 2 s.
        if (took < std::chrono::milliseconds(1990)) return std::string("gave up before the 2 s");
        return std::string();
    });
}

TEST(RegionReachReal, NamesResolveUnderTheReachRule) {
    // Known without an IPv4 address and not known at all are separate errors with their own texts.
    // Neither gets as far as a connection, so this test needs no namespace.
    kz::Reach::RegisterNameForTests("solo-ipv6.example", std::vector<std::uint32_t>{});
    EXPECT_EQ(PlayerTests::MeasureRegion({"eu-west-1", "Europa (Irlanda)", "solo-ipv6.example"}, 5).Error,
              "El servidor no tiene dirección IPv4.");
    EXPECT_EQ(PlayerTests::MeasureRegion({"eu-west-1", "Europa (Irlanda)", "sin-registro.example"}, 5).Error,
              "No se pudo resolver el nombre del servidor.");
}

}  // namespace
