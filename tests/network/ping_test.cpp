// Ping: the target rule, the figures, the time of an answered echo, the
// loop's progress and cancellation (over injected echoes), a real echo to
// loopback, and the ping history file.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/base/error_types.h"
#include "core/network/ping.h"
#include "core/platform/icmp.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"

namespace {

using kz::JsonValue;
using kz::LatencyResult;
namespace Network = kz::Network;

// Besides the characters, the length decides: "ab" fails and "abc" passes, so three characters is
// the minimum. A scheme, a port-like colon, an IPv6 literal, a semicolon or a non-ASCII letter
// each make a name invalid.
TEST(PingTarget, OnlyHostNamesAndIpv4AddressesPass) {
    for (const char* good : {"1.1.1.1", "store.steampowered.com", "a-b.c", "abc"})
        EXPECT_TRUE(Network::IsValidHost(good)) << good;
    for (const char* bad : {"", "a", "ab", "a b.com", "https://x.com", "::1", "fe80::1", "x.com;calc", "ñandú.es"})
        EXPECT_FALSE(Network::IsValidHost(bad)) << bad;
    // The upper edge is 253 characters, the longest that still passes.
    EXPECT_FALSE(Network::IsValidHost(std::string(254, 'a')));
    EXPECT_TRUE(Network::IsValidHost(std::string(253, 'a')));
    // Ping applies the same rule itself and throws instead of returning a result with nothing
    // received. ADD_FAILURE is reached only if the call came back normally.
    for (const char* bad : {"a b", "::1"}) {
        try {
            Network::Ping(bad, 1, 0);
            ADD_FAILURE() << bad << " was pinged";
        } catch (const kz::ArgumentException& e) {
            EXPECT_STREQ(e.what(), "Destino no válido") << bad;
        }
    }
}

TEST(PingFigures, FollowTheRoundingRules) {
    // Three answers of 4 give 25 % loss, and 40 / 3 = 13.33 is shown as 13.3. Jitter is the mean
    // step between neighbours, (10 + 10) / 2. P95 interpolates in the sorted times 10, 10, 20:
    // position 0.95 * 2 = 1.9 lies nine tenths of the way from 10 to 20, hence 19.
    const LatencyResult r("x", 4, {10.0, 20.0, 10.0});
    EXPECT_EQ(r.Received(), 3);
    EXPECT_DOUBLE_EQ(r.Loss(), 25.0);
    EXPECT_DOUBLE_EQ(*r.Avg(), 13.3);
    EXPECT_DOUBLE_EQ(*r.Jitter(), 10.0);
    EXPECT_DOUBLE_EQ(*r.Min(), 10.0);
    EXPECT_DOUBLE_EQ(*r.Max(), 20.0);
    EXPECT_DOUBLE_EQ(*r.P95(), 19.0);

    // A single answer has no neighbour to differ from, so jitter is absent here, while the
    // percentile is the answer itself.
    const LatencyResult one("x", 1, {7.3});
    EXPECT_FALSE(one.Jitter().has_value());
    EXPECT_DOUBLE_EQ(*one.P95(), 7.3);

    // Without answers the figures are absent, not 0, so a caller has to test them before
    // dereferencing.
    const LatencyResult none("x", 5, {});
    EXPECT_DOUBLE_EQ(none.Loss(), 100.0);
    EXPECT_FALSE(none.Avg() || none.Min() || none.Max() || none.Jitter() || none.P95());
    // Nothing sent counts as 0 % loss; the division by the sent count must not be made here. With
    // 3 sent and 2 answered, 33.33 becomes 33.3.
    EXPECT_DOUBLE_EQ(LatencyResult("x", 0, {}).Loss(), 0.0);
    EXPECT_DOUBLE_EQ(LatencyResult("x", 3, {1.0, 1.0}).Loss(), 33.3);
}

TEST(PingFigures, AnEchoTimeIsCappedByTheSystemsRoundTrip) {
    // The first argument is the measured time, the second the system's whole-millisecond round
    // trip. A round trip of 11 limits 12.345 to 11 + 1 = 12.
    EXPECT_DOUBLE_EQ(Network::EchoTime(12.345, 11), 12.0);
    EXPECT_DOUBLE_EQ(Network::EchoTime(0.46, 0), 0.5);
    // A round trip of 0 does not cap the time, or this would give 1.0. The tie 3.25 rounds to the
    // even digit, 3.2, where rounding half up would give 3.3.
    EXPECT_DOUBLE_EQ(Network::EchoTime(3.25, 0), 3.2);
    EXPECT_DOUBLE_EQ(Network::EchoTime(5.0, 9), 5.0);
}

TEST(PingIpv4, ParsesOnlyDottedQuads) {
    // The first octet lands in the highest byte: 127 << 24 plus 1 is 0x7F000001. Code that hands
    // the value to a socket has to convert it to network order.
    EXPECT_EQ(Network::ParseIpv4("127.0.0.1"), 0x7F000001u);
    EXPECT_EQ(Network::ParseIpv4("255.255.255.255"), 0xFFFFFFFFu);
    // Each octet needs its digits and a value up to 255, and there must be exactly four; even a
    // trailing space spoils the address.
    for (const char* bad : {"256.0.0.1", "1.2.3", "1.2.3.4.5", "1..2.3", "01234.1.1.1", "a.b.c.d", "1.2.3.4 "})
        EXPECT_FALSE(Network::ParseIpv4(bad).has_value()) << bad;
}

// Stands in for the resolver, the echo and the pause of PingWith, and records how each was used.
// The callables from Parts capture this object by pointer, so it has to outlive them.
struct FakeNet {
    std::vector<Network::Echo> echoes;
    // Index of the next echo to play, and so also the number taken from the list. Once the list is
    // used up, a default Echo is returned and this no longer moves.
    std::size_t next = 0;
    int resolves = 0;
    std::vector<int> pauses;
    std::optional<std::uint32_t> address = 0x0A000001;
    Network::PingParts Parts() {
        return {[this](std::string_view) {
                    ++resolves;
                    return address;
                },
                [this](std::uint32_t) { return next < echoes.size() ? echoes[next++] : Network::Echo{}; },
                [this](int ms) { pauses.push_back(ms); }};
    }
};

TEST(PingLoop, LostEchoesAreSkippedAndReportedAsNone) {
    FakeNet net;
    // Each echo holds whether it was answered, the system's round trip and the measured time. The
    // answered ones pass through the EchoTime rule: 12.345 with 11 becomes 12.0, and 0.46 with 0
    // becomes 0.5. The 1500 of the lost one must not reach the times.
    net.echoes = {{true, 11, 12.345}, {false, 0, 1500}, {true, 0, 0.46}};
    std::vector<std::pair<int, std::optional<double>>> progress;
    const LatencyResult r = Network::PingWith(net.Parts(), "servidor.example", 3, 150,
                                              [&](int i, std::optional<double> t) { progress.emplace_back(i, t); }, {});
    EXPECT_EQ(r.Times(), (std::vector<double>{12.0, 0.5}));
    EXPECT_EQ(r.Sent(), 3);
    // The index counts attempts, not answers, so the lost echo keeps its place as 1.
    EXPECT_EQ(progress, (std::vector<std::pair<int, std::optional<double>>>{{0, 12.0}, {1, std::nullopt}, {2, 0.5}}));
    EXPECT_EQ(net.pauses, (std::vector<int>{150, 150})) << "no pause after the last echo";
}

TEST(PingLoop, AnUnresolvedNameSendsNothingAndReportsNothing) {
    FakeNet net;
    // With no address the loop is never entered: no echo is taken and no progress reported, yet
    // the result keeps the 4 requested echoes and so shows 100 % loss.
    net.address.reset();
    int calls = 0;
    const LatencyResult r = Network::PingWith(net.Parts(), "no.existe", 4, 0, [&](int, auto) { ++calls; }, {});
    EXPECT_EQ(r.Sent(), 4);
    EXPECT_TRUE(r.Times().empty());
    EXPECT_DOUBLE_EQ(r.Loss(), 100.0);
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(net.next, 0u);
}

TEST(PingLoop, AnAddressIsNotLookedUpAndCancellingKeepsTheRequestedCount) {
    FakeNet net;
    // All ten would answer, so the missing seven can only come from the cancellation.
    net.echoes.assign(10, Network::Echo{true, 5, 5.0});
    std::stop_source stop;
    const LatencyResult r = Network::PingWith(
        net.Parts(), "10.0.0.1", 10, 0,
        [&](int i, auto) {
            // Index 2 is the third echo. Its answer is already counted when the stop is requested,
            // so 3 of 10 are received and the loss is 70 %.
            if (i == 2) stop.request_stop();
        },
        stop.get_token());
    EXPECT_EQ(net.resolves, 0);
    EXPECT_EQ(r.Sent(), 10);
    EXPECT_EQ(r.Received(), 3);
    EXPECT_DOUBLE_EQ(r.Loss(), 70.0);
}

TEST(PingTarget, TheDefaultTargetIsASettingThatStaysOnThisMachineInTheLinuxBuild) {
    const std::string target = Network::DefaultTarget();
    EXPECT_TRUE(Network::IsValidHost(target)) << target;
    // Both possible defaults are accepted, so the test holds whichever build runs it.
    EXPECT_TRUE(target == "1.1.1.1" || target.starts_with("127.")) << target;
    // The target is read from the settings at the call, not fixed at start: the same function now
    // gives the overriding address.
    kz::Settings::ScopedOverride settings(JsonValue::parse(R"({"network": {"ping_target": "10.1.2.3"}})"));
    EXPECT_EQ(Network::DefaultTarget(), "10.1.2.3");
}

TEST(PingReal, LoopbackAnswers) {
    if (!kz::Icmp::EchoSender().CanSend()) GTEST_SKIP() << "this machine lets the program open no ICMP socket";
    const LatencyResult r = Network::Ping("127.0.0.1", 3, 10);
    EXPECT_EQ(r.Received(), 3);
    // ASSERT ends the test here when there is no average, since the next line dereferences it.
    ASSERT_TRUE(r.Avg());
    EXPECT_LT(*r.Avg(), Network::kEchoTimeoutMs);
}

class PingHistory : public ::testing::Test {
protected:
    // Each test counts entries from an empty history, so a file left by an earlier one would upset
    // the totals. Removing a file that does not exist is no error.
    void SetUp() override { std::filesystem::remove(kz::Paths::DataDir() / Network::kHistoryFile); }
    void TearDown() override { SetUp(); }
};

TEST_F(PingHistory, KeepsTheLast200OfAllTargetsAndCutsLongKeys) {
    // Two sent and one answered: loss 50 and no jitter, which the record stores as a JSON null
    // rather than leaving the key out.
    const LatencyResult r("1.1.1.1", 2, {10.0});
    const JsonValue first = Network::Record("viejo", "1.1.1.1", r, "nota");
    EXPECT_EQ(first["avg"], 10.0);
    EXPECT_TRUE(first["jitter"].is_null());
    EXPECT_EQ(first["loss"], 50.0);
    EXPECT_EQ(first["sent"], 2);
    EXPECT_EQ(first["received"], 1);
    // These 200 come on top of "viejo", 201 in all. The limit is shared by all targets, so a busy
    // target pushes out the entries of a quiet one.
    for (int i = 0; i < 200; ++i) Network::Record("cloudflare", "1.1.1.1", r, "");
    EXPECT_TRUE(Network::History("viejo", 5).empty()) << "the 201st record drops the oldest entry";
    EXPECT_EQ(Network::History("cloudflare", 500).size(), 200u);
    EXPECT_EQ(Network::History("cloudflare", 1).size(), 1u);

    // Record cuts the target and the note to 80 characters, but History compares the key as given.
    // Looking up the uncut key therefore finds nothing, while its first 80 characters find the
    // entry.
    const std::string longKey(100, 'k');
    const JsonValue cut = Network::Record(longKey, "h", r, std::string(90, 'n'));
    EXPECT_EQ(cut["target"], std::string(80, 'k'));
    EXPECT_EQ(cut["note"], std::string(80, 'n'));
    EXPECT_TRUE(Network::History(longKey, 1).empty());
    EXPECT_EQ(Network::History(std::string(80, 'k'), 1).size(), 1u);
    // After 202 records the file itself still holds 200; the limit applies to what is stored, not
    // just to what is returned.
    EXPECT_EQ(kz::JsonFile::LoadArray(kz::Paths::DataDir() / Network::kHistoryFile).size(), 200u);
}

TEST_F(PingHistory, ACorruptFileReadsAsEmptyAndIsReplaced) {
    // An ofstream creates no directories, so the folder has to exist before the broken file can be
    // written.
    std::filesystem::create_directories(kz::Paths::DataDir());
    { std::ofstream(kz::Paths::DataDir() / Network::kHistoryFile) << "{no es json"; }
    EXPECT_TRUE(Network::History("x", 3).empty());
    // Recording over unreadable content starts a new list, so exactly one entry is found
    // afterwards.
    Network::Record("x", "h", LatencyResult("h", 1, {}), "");
    EXPECT_EQ(Network::History("x", 3).size(), 1u);
}

}  // namespace
