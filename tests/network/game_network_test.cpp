// Country and relay reach over injected echoes, the anchor table, the relay
// document's reading, the description translation and the refresh reading
// over a mode list.
#include <gtest/gtest.h>

#include "core/base/error_types.h"
#include "core/network/game_network.h"
#include "core/network/region_reach.h"
#include "core/storage/assets.h"
#include "core/storage/json_file.h"

namespace {

using kz::CountryRow;
using kz::JsonValue;
using kz::LatencyResult;
using kz::PingRow;
using kz::RelayEntry;
namespace GameNetwork = kz::GameNetwork;
namespace Network = kz::Network;
using Mode = kz::DisplayModes::Mode;

// Answers per host: a list of times (empty: never answers).
struct FakePinger {
    // A host that is missing here gets an empty list on its first lookup and so counts as silent.
    std::map<std::string, std::vector<double>> answers;
    // Filled only after the check for the invalid host, so a host that throws does not appear
    // here.
    std::vector<std::string> asked;
    std::vector<std::pair<int, int>> plans;  // (count, pause)
    // The returned function refers to this object, which must outlive it. It ignores the progress
    // function and the stop token, so any reaction to a cancel has to come from the code under
    // test.
    Network::Pinger Pinger() {
        return [this](std::string_view host, int count, int pause, const Network::PingProgress&, std::stop_token) {
            // One fixed name plays the host that the pinger refuses with an exception.
            if (host == "no válido") throw kz::ArgumentException("Destino no válido");
            asked.emplace_back(host);
            plans.emplace_back(count, pause);
            // The result gets the number of echoes asked for along with the times, and the loss
            // follows from the two.
            return LatencyResult(std::string(host), count, answers[std::string(host)]);
        };
    }
};

TEST(CountryReach, TheFirstAnchorThatAnswersGivesTheRow) {
    FakePinger fake;
    // a.example has no times and is passed over; c.example is never reached, because b.example
    // answers.
    fake.answers["b.example"] = {30.0, 20.0, 25.0};
    const CountryRow row{"Perú", "Lima", {"a.example", "b.example", "c.example"}};
    const PingRow r = GameNetwork::PingCountryWith(fake.Pinger(), row, 6, {});
    // The average of 30, 20 and 25 is 25, the best is 20, and three answers to six echoes are a
    // loss of 50 %.
    EXPECT_EQ(r, (PingRow{"Perú", "Lima", 25.0, 20.0, 50.0, std::nullopt}));
    EXPECT_EQ(fake.asked, (std::vector<std::string>{"a.example", "b.example"}));
    EXPECT_EQ(fake.plans.front(), std::make_pair(6, 150));
}

TEST(CountryReach, NoAnswerOrACancelGivesSinRespuesta) {
    FakePinger fake;
    // The first host is silent and the second throws. The exception must not escape: the row is
    // the same as for hosts that stay silent.
    const CountryRow row{"Chile", "Santiago", {"a.example", "no válido"}};
    const PingRow none{"Chile", "Santiago", std::nullopt, std::nullopt, 100, "Sin respuesta"};
    EXPECT_EQ(GameNetwork::PingCountryWith(fake.Pinger(), row, 3, {}), none);

    std::stop_source source;
    // The stop is requested before the call, so it must be noticed ahead of the first echo.
    source.request_stop();
    fake.asked.clear();
    // The host would answer now, so the error row can only come from the cancel.
    fake.answers["a.example"] = {10.0};
    EXPECT_EQ(GameNetwork::PingCountryWith(fake.Pinger(), row, 3, source.get_token()), none);
    EXPECT_TRUE(fake.asked.empty());
}

TEST(RelayReach, FiveEchoesToTheRelay) {
    FakePinger fake;
    // Two answers to five echoes give an average of 41, a best of 40 and a loss of 60 %.
    fake.answers["10.0.0.1"] = {40.0, 42.0};
    const RelayEntry relay{"lim", "Lima (Perú)", "10.0.0.1"};
    EXPECT_EQ(GameNetwork::PingValveWith(fake.Pinger(), relay, {}),
              (PingRow{"CS2 · Dota 2", "Lima (Perú)", 41.0, 40.0, 60.0, std::nullopt}));
    EXPECT_EQ(fake.plans.front(), std::make_pair(5, 150));
    const RelayEntry dead{"scl", "Santiago (Chile)", "10.0.0.2"};
    EXPECT_EQ(GameNetwork::PingValveWith(fake.Pinger(), dead, {}),
              (PingRow{"CS2 · Dota 2", "Santiago (Chile)", std::nullopt, std::nullopt, 100, "Sin respuesta"}));
}

TEST(AnchorTable, EighteenRowsInOrderWith31AnchorsAndSevenRegions) {
    // The product's own document, and the one this build runs with.
    const auto product = kz::JsonFile::Parse(kz::Assets::ReadText("settings.json").value_or(""));
    // Ends the test when the document cannot be parsed, since the next line dereferences the
    // result.
    ASSERT_TRUE(product);
    const JsonValue& section = (*product)["game_network"];
    std::size_t anchors = 0;
    // Counts the anchors in the document itself; the same total is expected again below from the
    // rows that Countries() builds.
    for (const auto& [key, hosts] : section["anchors"].items()) {
        ASSERT_TRUE(hosts.is_array()) << key;
        for (const auto& h : hosts) EXPECT_FALSE(h.get<std::string>().empty()) << key;
        anchors += hosts.size();
    }
    EXPECT_EQ(anchors, 31u);
    EXPECT_EQ(section["anchors"].size(), 18u);
    EXPECT_EQ(section["regions"].size(), 7u);
    EXPECT_FALSE(section["relay_api_host"].get<std::string>().empty());
    EXPECT_FALSE((*product)["network"]["speedtest_host"].get<std::string>().empty());

    // The rows must keep the totals of the document: 18 rows, with 31 hosts between them. The
    // checks by position pin the order as well.
    const std::vector<CountryRow> rows = GameNetwork::Countries();
    ASSERT_EQ(rows.size(), 18u);
    EXPECT_EQ(rows.front().Country, "Colombia");
    EXPECT_EQ(rows.front().City, "Bogotá");
    EXPECT_EQ(rows[4].City, "Quito");
    EXPECT_EQ(rows[4].Hosts.size(), 2u) << "Quito, then Guayaquil";
    EXPECT_EQ(rows[12].Country, "EE. UU.");
    EXPECT_EQ(rows.back().Country, "España");
    std::size_t hosts = 0;
    // A row without hosts could never answer, so each one needs at least one.
    for (const CountryRow& row : rows) {
        EXPECT_FALSE(row.Hosts.empty()) << row.City;
        hosts += row.Hosts.size();
    }
    EXPECT_EQ(hosts, 31u);

    // The regions are checked in the same way: their number, two fixed positions, and a host for
    // each.
    const auto regions = kz::PlayerTests::Regions();
    ASSERT_EQ(regions.size(), 7u);
    EXPECT_EQ(regions.front().Id, "us-east-1");
    EXPECT_EQ(regions[3].Label, "México (Querétaro)");
    for (const auto& r : regions) EXPECT_FALSE(r.Host.empty()) << r.Id;
}

TEST(RelayDocument, RelaysInPopOrderWithTheirFirstAddress) {
    // "lim" skips an empty address and a relay with only IPv6, and "lhr" skips an address that is
    // a number. "gru" has no relays and disappears, and "xyz" is left out although it has an
    // address. "scl" has no description and shows its code instead.
    const JsonValue doc = JsonValue::parse(R"json({"pops": {
        "fra": {"desc": "Frankfurt (Germany)", "relays": [{"ipv4": "10.0.0.5"}]},
        "lim": {"desc": "Lima (Peru)", "relays": [{"ipv4": ""}, {"ipv6": "::1"}, {"ipv4": "10.0.0.1"}]},
        "gru": {"desc": "Sao Paulo (Brazil)", "relays": []},
        "scl": {"relays": [{"ipv4": "10.0.0.2"}]},
        "xyz": {"desc": "Nowhere", "relays": [{"ipv4": "10.0.0.9"}]},
        "lhr": {"desc": "London (England)", "relays": [{"ipv4": 7}, {"ipv4": "10.0.0.7"}]}
    }})json");
    // The document lists "fra" first, but the result starts with "lim": the order is that of the
    // fixed codes, not of the document.
    const std::vector<RelayEntry> expected{{"lim", "Lima (Perú)", "10.0.0.1"},
                                           {"scl", "scl", "10.0.0.2"},
                                           {"fra", "Frankfurt (Alemania)", "10.0.0.5"},
                                           {"lhr", "Londres (Inglaterra)", "10.0.0.7"}};
    EXPECT_EQ(GameNetwork::RelaysOf(doc), expected);
    // A document without pops, with pops as a list, or that is itself a list gives no relays and
    // does not throw.
    EXPECT_TRUE(GameNetwork::RelaysOf(JsonValue::parse(R"({"revision": 1})")).empty());
    EXPECT_TRUE(GameNetwork::RelaysOf(JsonValue::parse(R"({"pops": []})")).empty());
    EXPECT_TRUE(GameNetwork::RelaysOf(JsonValue::parse("[1, 2]")).empty());
    EXPECT_EQ(GameNetwork::PopCodes.front(), "lim");
    EXPECT_EQ(GameNetwork::PopCodes.back(), "lhr");
}

TEST(RelayDocument, DescriptionsAreTranslated) {
    // Countries are translated, US states all become "EE. UU.", and a text may hold several
    // places. Matching depends on case, so "london (england)" stays as it is. Only some cities
    // change, such as London to Londres.
    const std::vector<std::pair<const char*, const char*>> cases{
        {"Sao Paulo (Brazil)", "São Paulo (Brasil)"},
        {"Sterling (Virginia)", "Sterling (EE. UU.)"},
        {"London (England)", "Londres (Inglaterra)"},
        {"Lima (Peru)", "Lima (Perú)"},
        {"Madrid (Spain)", "Madrid (España)"},
        {"Amsterdam (Netherlands)", "Amsterdam (Países Bajos)"},
        {"Atlanta (Georgia) / Dallas (Texas)", "Atlanta (EE. UU.) / Dallas (EE. UU.)"},
        {"Chicago (Illinois), Los Angeles (California), Seattle (Washington)",
         "Chicago (EE. UU.), Los Angeles (EE. UU.), Seattle (EE. UU.)"},
        {"london (england)", "london (england)"},
        {"", ""},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(GameNetwork::Translate(in), out) << in;
}

TEST(MonitorRefresh, TheHighestRateBelow1000AtTheCurrentSize) {
    // At 1920 x 1080 the list has 60, 144, 1000 and 120. 1000 is not below the limit, and the 240
    // and 165 belong to other sizes, which leaves 144.
    const std::vector<Mode> modes{{1280, 720, 240},   {1920, 1080, 60},  {1920, 1080, 144},
                                  {1920, 1080, 1000}, {1920, 1080, 120}, {2560, 1440, 165}};
    // An index past the end gives nullopt, which marks the end of the list.
    auto at = [&](int i) -> std::optional<Mode> {
        if (i < 0 || i >= static_cast<int>(modes.size())) return std::nullopt;
        return modes[static_cast<std::size_t>(i)];
    };
    EXPECT_EQ(GameNetwork::MonitorRefreshWith(
                  [] {
                      return Mode{1920, 1080, 60};
                  },
                  at),
              (kz::RefreshReading{60, 144, 1920, 1080}));
    // A current rate above every listed one stays the highest.
    EXPECT_EQ(GameNetwork::MonitorRefreshWith(
                  [] {
                      return Mode{1920, 1080, 165};
                  },
                  at),
              (kz::RefreshReading{165, 165, 1920, 1080}));
    // Without a current mode there is no size to compare with, so the list must not be read at
    // all.
    int asked = 0;
    EXPECT_EQ(GameNetwork::MonitorRefreshWith([] { return std::optional<Mode>(); },
                                              [&](int) {
                                                  ++asked;
                                                  return std::optional<Mode>();
                                              }),
              (kz::RefreshReading{0, 0, 0, 0}));
    EXPECT_EQ(asked, 0);
    // The list is read up to 500 modes.
    int last = -1;
    // This list never ends, so only the reader's own limit can stop the loop.
    GameNetwork::MonitorRefreshWith(
        [] {
            return Mode{1, 1, 60};
        },
        [&](int i) {
            last = i;
            return std::optional<Mode>(Mode{2, 2, 60});
        });
    // Indexes start at 0, so the 500th and last read has index 499.
    EXPECT_EQ(last, 499);
}

}  // namespace
