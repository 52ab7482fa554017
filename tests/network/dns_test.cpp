// The DNS rules over fixtures and injected queries: the query bytes, what
// counts as an answer, the benchmark's rows and order, and the resolvers
// script's output.
#include <gtest/gtest.h>

#include <map>

#include "core/base/json.h"
#include "core/network/dns.h"
#include "core/network/ping.h"
#include "core/storage/settings.h"

namespace {

using kz::DnsResult;
namespace Network = kz::Network;
using Bytes = std::vector<std::uint8_t>;

TEST(DnsQuery, IsTheStandardQuestionByteForByte) {
    const Bytes expected = {0xBE, 0xEF, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00,
                            0x00, 3,    'a',  'b',  'c',  7,    'e',  'x',  'a',  'm',  'p',
                            'l',  'e',  3,    'c',  'o',  'm',  0,    0x00, 0x01, 0x00, 0x01};
    // The header takes 12 bytes, the name 17 (three labels with a length byte each, plus the
    // closing zero), and the type and class 4.
    EXPECT_EQ(expected.size(), 33u);
    EXPECT_EQ(Network::BuildQuery("abc.example.com", 0xBEEF), expected);
    // Dots at either end must not become empty labels: a zero length byte ends a DNS name, so a
    // leading one would cut it off at once.
    EXPECT_EQ(Network::BuildQuery(".abc.example.com.", 0xBEEF), expected);
    EXPECT_EQ(Network::BuildQuery("..abc.example.com..", 0xBEEF), expected);
}

TEST(DnsQuery, EncodesBytesOutsideAsciiAsQuestionMarks) {
    // The first letter is two bytes in UTF-8 and each becomes its own question mark, so the label
    // length is 3, not 2.
    const Bytes q = Network::BuildQuery("\xC3\xB1u.es", 1);
    const Bytes question(q.begin() + 12, q.end());
    EXPECT_EQ(question, (Bytes{3, '?', '?', 'u', 2, 'e', 's', 0, 0, 1, 0, 1}));
}

// A bare 12-byte header with one question and the given answer count. Numbers go high byte first:
// id 0x1234 becomes 0x12, 0x34.
Bytes Reply(std::uint16_t id, std::uint8_t flags2, std::uint8_t flags3, std::uint16_t answers) {
    return {static_cast<std::uint8_t>(id >> 8),      static_cast<std::uint8_t>(id),      flags2, flags3, 0, 1,
            static_cast<std::uint8_t>(answers >> 8), static_cast<std::uint8_t>(answers), 0,      0,      0, 0};
}

TEST(DnsQuery, OnlyAnAnswerWithRecordsForTheSameIdCounts) {
    // The accepted baseline; the refused replies that follow each change one thing in it.
    EXPECT_TRUE(Network::IsAnswer(Reply(0x1234, 0x81, 0x80, 1), 0x1234));
    EXPECT_FALSE(Network::IsAnswer(Reply(0x1234, 0x81, 0x83, 1), 0x1234)) << "RCODE 3";
    EXPECT_FALSE(Network::IsAnswer(Reply(0x1234, 0x81, 0x80, 0), 0x1234)) << "no answer records";
    EXPECT_FALSE(Network::IsAnswer(Reply(0x1235, 0x81, 0x80, 1), 0x1234)) << "another id";
    EXPECT_FALSE(Network::IsAnswer(Reply(0x1234, 0x01, 0x80, 1), 0x1234)) << "a query, not a response";
    Bytes shortReply = Reply(0x1234, 0x81, 0x80, 1);
    // Eleven bytes are left. The id, flags and answer count are still right, so the length alone
    // must refuse it.
    shortReply.pop_back();
    EXPECT_FALSE(Network::IsAnswer(shortReply, 0x1234));
}

TEST(DnsQuery, ATextThatIsNotAnAddressSendsNothing) {
    EXPECT_EQ(Network::DnsQueryTime("not-an-address", "abc.example.com", 100), std::nullopt);
    EXPECT_EQ(Network::DnsQueryTime("", "abc.example.com", 100), std::nullopt);
}

TEST(DnsResultFigures, MedianAndReliability) {
    const DnsResult r("google", "8.8.8.8", {30.0, 10.04, 20.06}, 1);
    // Sorted, the times are 10.04, 20.06 and 30.0; the middle one is rounded to one decimal, 20.1.
    EXPECT_EQ(r.Median(), 20.1);
    // Three answers and one failure make 3 of 4.
    EXPECT_EQ(r.Reliability(), 75.0);
    // With no queries at all the reliability is 0, not the result of a division by zero.
    EXPECT_EQ(DnsResult("google", "8.8.8.8", {}, 0).Reliability(), 0);
    EXPECT_EQ(DnsResult("google", "8.8.8.8", {}, 3).Median(), std::nullopt);
}

TEST(DnsSettings, TheSixNamesAreHostNamesEndingWithTheReleaseHost) {
    const auto names = Network::BenchmarkDomains();
    ASSERT_EQ(names.size(), 6u);
    for (const std::string& n : names) EXPECT_TRUE(Network::IsValidHost(n)) << n;
    // With no benchmark names in these settings the list shrinks to the release host alone, which
    // comes out in lower case.
    kz::Settings::ScopedOverride settings(
        kz::JsonValue::parse(R"({"updates": {"official_host": "Rel.Example.Test"}})"));
    EXPECT_EQ(Network::BenchmarkDomains(), std::vector<std::string>{"rel.example.test"});
}

class DnsBenchmarkRules : public ::testing::Test {
protected:
    // Four resolvers and five names plus the release host make 4 x 6 = 24 queries per round, the
    // number the tests below count on.
    kz::Settings::ScopedOverride settings_{kz::JsonValue::parse(R"({
        "dns": {"resolvers": {"cloudflare": "1.1.1.1", "google": "8.8.8.8", "quad9": "9.9.9.9",
                              "adguard": "94.140.14.14"},
                "benchmark_domains": ["a.test", "b.test", "c.test", "d.test", "e.test"]},
        "updates": {"official_host": "release.test"}})")};
    // The (server, name) pairs in the order asked. Parts() also counts them to find the next
    // answer, so clearing the list restarts every server's answers.
    std::vector<std::pair<std::string, std::string>> asked;
    std::map<std::string, std::vector<std::optional<double>>> answers;  // per server, in order
    Network::DnsServers current;

    // Both functions capture the fixture itself, so they are valid only while the test runs.
    Network::DnsBenchmarkParts Parts() {
        return {[this](std::string_view server, std::string_view name, int timeoutMs) -> std::optional<double> {
                    EXPECT_EQ(timeoutMs, 1500);
                    const std::string s(server);
                    // Counts the earlier questions to this server. It has to run before the new
                    // question is added, so that the first one reads index 0.
                    const std::size_t index = static_cast<std::size_t>(
                        std::count_if(asked.begin(), asked.end(), [&](const auto& a) { return a.first == s; }));
                    asked.emplace_back(s, std::string(name));
                    auto& list = answers[s];
                    // Past the end of a server's list the answer is 10 ms, so a server without a
                    // list always answers. Silence has to be written out as nullopt.
                    return index < list.size() ? list[index] : std::optional<double>(10.0);
                },
                [this] { return current; }};
    }
};

TEST_F(DnsBenchmarkRules, OneRoundAsksTheSixNamesOfEachResolverInTurn) {
    current = {{"Ethernet", {"fe80::1", "1.1.1.1"}}};
    std::vector<double> progress;
    const auto rows = Network::DnsBenchmarkWith(Parts(), 1, [&](double f) { progress.push_back(f); });
    ASSERT_EQ(asked.size(), 24u);
    ASSERT_EQ(rows.size(), 4u) << "1.1.1.1 is already benchmarked, fe80::1 is not IPv4";
    EXPECT_EQ(asked[0], (std::pair<std::string, std::string>{"1.1.1.1", "a.test"}));
    // The fourth question is still about the first name: all resolvers are asked for one name
    // before the next name starts.
    EXPECT_EQ(asked[3], (std::pair<std::string, std::string>{"94.140.14.14", "a.test"}));
    EXPECT_EQ(asked[23], (std::pair<std::string, std::string>{"94.140.14.14", "release.test"}));
    ASSERT_EQ(progress.size(), 24u);
    // Progress is reported after a query, so it starts at 1/24 and ends at exactly 1.
    EXPECT_DOUBLE_EQ(progress.front(), 1.0 / 24);
    EXPECT_DOUBLE_EQ(progress.back(), 1.0);
}

TEST_F(DnsBenchmarkRules, TheFirstOtherIpv4ResolverIsTheFifthRow) {
    current = {{"Wi-Fi", {"8.8.8.8"}}, {"Ethernet", {"192.168.1.1", "10.0.0.1"}}};
    // An empty progress function is allowed.
    const auto rows = Network::DnsBenchmarkWith(Parts(), 1, {});
    EXPECT_EQ(asked.size(), 30u);
    ASSERT_EQ(rows.size(), 5u);
    EXPECT_EQ(rows[4].Provider(), "auto");
    EXPECT_EQ(rows[4].Server(), "192.168.1.1");
}

TEST_F(DnsBenchmarkRules, ReliableRowsSortBeforeFasterUnreliableOnesAndSilentOnesLast) {
    // All six answers are listed as missing, because a shorter list would be filled up with 10 ms
    // answers.
    answers["1.1.1.1"] = {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt};
    answers["8.8.8.8"] = {12.0, 12.0, 12.0, 12.0, 12.0, 12.0};
    // One loss in six gives 5/6, or 83.3 %. The median of 9.5 ms beats the 12 ms of the others,
    // yet the row must still come after them.
    answers["9.9.9.9"] = {9.5, 9.5, std::nullopt, 9.5, 9.5, 9.5};
    answers["94.140.14.14"] = {12.0, 12.0, 12.0, 12.0, 12.0, 12.0};
    const auto rows = Network::DnsBenchmarkWith(Parts(), 1, {});
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Provider(), "google");
    EXPECT_EQ(rows[1].Provider(), "adguard") << "equal keys keep the resolver order";
    EXPECT_EQ(rows[2].Provider(), "quad9");
    EXPECT_EQ(rows[2].Reliability(), 83.3);
    EXPECT_EQ(rows[2].Median(), 9.5);
    EXPECT_EQ(rows[3].Provider(), "cloudflare");
    EXPECT_EQ(rows[3].Reliability(), 0);
    EXPECT_EQ(rows[3].Failures(), 6);
}

TEST(DnsCurrent, ReadsTheScriptsLines) {
    const auto map = Network::ParseCurrentDns(
        "Wi-Fi=8.8.8.8\r\n"
        "=9.9.9.9\n"
        "no equals sign\n"
        " Ethernet = 192.168.1.1,, 1.1.1.1 \r\n"
        "Vacío=\n"
        "Wi-Fi=1.0.0.1,1.1.1.1\n"
        "ethernet=4.4.4.4\n");
    const Network::DnsServers expected = {{"Wi-Fi", {"1.0.0.1", "1.1.1.1"}},
                                          {"Ethernet", {"192.168.1.1", " 1.1.1.1"}},
                                          {"Vacío", {}},
                                          {"ethernet", {"4.4.4.4"}}};
    EXPECT_EQ(map, expected);
    EXPECT_TRUE(Network::ParseCurrentDns("").empty());
}

TEST(DnsChange, ScriptsForEachKindOfProvider) {
    EXPECT_EQ(Network::SetDnsScript("cloudflare"),
              "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object { "
              "Set-DnsClientServerAddress -InterfaceAlias $_.Name -ServerAddresses @('1.1.1.1','1.0.0.1') "
              "-ErrorAction Stop }; Clear-DnsClientCache; 'OK'");
    // This provider has no addresses of its own: the script resets the adapters' server addresses
    // instead of setting any.
    EXPECT_EQ(Network::SetDnsScript("auto"),
              "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object { "
              "Set-DnsClientServerAddress -InterfaceAlias $_.Name -ResetServerAddresses -ErrorAction Stop }; "
              "Clear-DnsClientCache; 'OK'");
    // Names are matched exactly, including case.
    EXPECT_EQ(Network::SetDnsScript("Cloudflare"), std::nullopt);
    // The whole text has to equal a known name; one that merely begins with it gives no script.
    EXPECT_EQ(Network::SetDnsScript("cloudflare'; Remove-Item x"), std::nullopt);
}

}  // namespace
