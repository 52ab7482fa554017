// The relay list against a relay API on loopback behind an HTTPS front: the
// one-day cache by the file's time, the fetch and its rewrite, failures.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>

#include "core/network/game_network.h"
#include "core/platform/http.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_tls_proxy.h"
#include "tests/support/test_env.h"

namespace {

using namespace std::chrono_literals;
using kz::JsonValue;
using kz::RelayEntry;
using kz::test::LoopbackHttpServer;
using kz::test::LoopbackTlsProxy;
namespace GameNetwork = kz::GameNetwork;
namespace fs = std::filesystem;

// The two documents share no city, so the relays a test gets back tell at once whether they came
// from the file on disk or from the server.
constexpr const char* kCached =
    R"json({"pops": {"mad": {"desc": "Madrid (Spain)", "relays": [{"ipv4": "10.1.0.1"}]}}})json";
constexpr const char* kServed =
    R"json({"revision": 9, "pops": {"gru": {"desc": "Sao Paulo (Brazil)", "relays": [{"ipv4": "10.2.0.1"}]},
       "lim": {"desc": "Lima (Peru)", "relays": [{"ipv4": "10.2.0.2"}]}}})json";

class RelayApi : public ::testing::Test {
protected:
    // Both servers must be listening before the client is pointed at them. The front presents a
    // certificate under its own CA, so the client is given that CA as a trusted root; without it
    // the TLS handshake would fail and every fetch would look like a network error. Removing the
    // file last makes each test begin with no cache.
    void SetUp() override {
        ASSERT_TRUE(server_.Listening());
        ASSERT_TRUE(proxy_.Listening());
        kz::HttpSettings s;
        s.trustedRootsPem = proxy_.CaPem();
        client_ = kz::Api::CreateClient(s);
        PointAt("localhost:" + std::to_string(proxy_.Port()));
        fs::remove(Cache());
    }
    void TearDown() override { fs::remove(Cache()); }

    // The old override is dropped before the new one is built. A plain assignment would construct
    // the new one first and destroy the old one afterwards, so the two would overlap and end in
    // the wrong order.
    void PointAt(const std::string& host) {
        settings_.reset();
        settings_ = std::make_unique<kz::Settings::ScopedOverride>(
            JsonValue{{"game_network", JsonValue{{"relay_api_host", host}}}});
    }

    static fs::path Cache() { return kz::Paths::LocalDataDir() / "valve_sdr.json"; }

    // The time is set after the write, because writing stamps the file with the present. An age of
    // 25h therefore leaves a file that looks 25 hours old.
    static void WriteCache(const std::string& text, std::chrono::hours age) {
        fs::create_directories(Cache().parent_path());
        kz::test::WriteBytes(Cache(), text);
        fs::last_write_time(Cache(), fs::file_time_type::clock::now() - age);
    }

    // Counts lines, not occurrences, and gives 0 when the log can't be opened. The log may already
    // hold lines from earlier tests, so callers compare a count taken before with one taken after.
    static int LogLines(std::string_view text) {
        std::ifstream in(kz::Paths::LogFile());
        int n = 0;
        for (std::string line; std::getline(in, line);)
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }

    std::vector<RelayEntry> Relays() { return GameNetwork::ValveRelays(client_.get()); }

    // The handler reads these two at each request, so a test can change the answer between calls.
    // They are declared before the server and so outlive it when the fixture is destroyed.
    std::string body_ = kServed;
    int status_ = 200;
    // Only the exact path and query get the document; a request for anything else gets a 404 and
    // fails the test that expected relays.
    LoopbackHttpServer server_{[this](LoopbackHttpServer::Exchange& ex) {
        if (ex.request().target == "/ISteamApps/GetSDRConfig/v1/?appid=730")
            ex.Reply(status_, body_, {{"Content-Type", "application/json"}});
        else
            ex.Reply(404, "");
    }};
    LoopbackTlsProxy proxy_{server_.Port()};
    std::unique_ptr<kz::HttpClient> client_;
    std::unique_ptr<kz::Settings::ScopedOverride> settings_;
};

TEST_F(RelayApi, ACacheUnderADayOldIsUsedWithoutARequest) {
    WriteCache(kCached, 23h);
    // The file says "Madrid (Spain)" and the result "Madrid (España)": names are put into Spanish
    // when read, not in the stored text.
    EXPECT_EQ(Relays(), (std::vector<RelayEntry>{{"mad", "Madrid (España)", "10.1.0.1"}}));
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(RelayApi, AnOlderCacheIsFetchedAgainAndRewritten) {
    WriteCache(kCached, 25h);
    // The document lists gru before lim, but Lima is expected first, so the result does not keep
    // the document's order.
    const std::vector<RelayEntry> expected{{"lim", "Lima (Perú)", "10.2.0.2"},
                                           {"gru", "São Paulo (Brasil)", "10.2.0.1"}};
    EXPECT_EQ(Relays(), expected);
    EXPECT_EQ(server_.Requests().size(), 1u);
    EXPECT_EQ(kz::test::ReadBytes(Cache()), kServed) << "the raw text, as served";
    // The rewrite must also renew the file's time, or the 25 hour age would remain and the next
    // read would fetch again.
    EXPECT_LT(fs::file_time_type::clock::now() - fs::last_write_time(Cache()), 1h);
    // Fresh now: the next read makes no request.
    EXPECT_EQ(Relays(), expected);
    EXPECT_EQ(server_.Requests().size(), 1u);
    // No temporary file may remain beside the cache after a successful rewrite.
    for (const auto& entry : fs::directory_iterator(Cache().parent_path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
}

TEST_F(RelayApi, ABrokenOrMissingCacheIsFetched) {
    // One hour old, so its age alone would let it be used; it is the cut-off JSON that forces the
    // fetch. The second call, with the file removed, makes the second request.
    WriteCache("{\"pops\": {", 1h);
    EXPECT_EQ(Relays().size(), 2u);
    fs::remove(Cache());
    EXPECT_EQ(Relays().size(), 2u);
    EXPECT_EQ(server_.Requests().size(), 2u);
}

TEST_F(RelayApi, AFailedFetchGivesNoRelaysAndOneLogLine) {
    const int before = LogLines("Servidores de Valve no disponibles: HttpRequestException");
    // Nothing listens on this port, so the connection itself fails and no HTTP status is involved.
    PointAt("localhost:" + std::to_string(kz::test::net::UnusedLoopbackPort()));
    EXPECT_TRUE(Relays().empty());
    EXPECT_EQ(LogLines("Servidores de Valve no disponibles: HttpRequestException"), before + 1);
    EXPECT_FALSE(fs::exists(Cache()));
}

TEST_F(RelayApi, ABadAnswerIsAFailedFetch) {
    // Three ways to be bad: a body that isn't JSON under a 200, a good body under a 500, and a
    // body one byte over the size limit.
    const std::vector<std::pair<std::string, int>> answers{
        {"no es JSON", 200}, {kServed, 500}, {std::string(GameNetwork::kRelayDocumentLimit + 1, ' '), 200}};
    for (const auto& [body, status] : answers) {
        body_ = body;
        status_ = status;
        // The text stops before the exception's name, so the count holds whatever kind of failure
        // each answer causes.
        const int before = LogLines("Servidores de Valve no disponibles: ");
        EXPECT_TRUE(Relays().empty()) << status;
        EXPECT_EQ(LogLines("Servidores de Valve no disponibles: "), before + 1);
        EXPECT_FALSE(fs::exists(Cache())) << "nothing cached from a bad answer";
    }
    // A document without "pops" is a good answer with no relays.
    body_ = R"({"revision": 3})";
    status_ = 200;
    const int before = LogLines("Servidores de Valve no disponibles: ");
    EXPECT_TRUE(Relays().empty());
    EXPECT_EQ(LogLines("Servidores de Valve no disponibles: "), before);
    EXPECT_EQ(kz::test::ReadBytes(Cache()), body_);
}

TEST_F(RelayApi, ACacheThatCannotBeWrittenStillGivesTheFetchedRelays) {
    // A folder where the cache file should be: unreadable, and not replaced.
    fs::create_directories(Cache());
    const int before = LogLines("Servidores de Valve no disponibles: IOException");
    // The fetch succeeded, so both relays are returned even though storing them fails; the failure
    // shows only as one log line.
    EXPECT_EQ(Relays().size(), 2u);
    EXPECT_EQ(LogLines("Servidores de Valve no disponibles: IOException"), before + 1);
    EXPECT_TRUE(fs::is_directory(Cache()));
    fs::remove_all(Cache());
    for (const auto& entry : fs::directory_iterator(Cache().parent_path()))
        EXPECT_NE(entry.path().extension(), ".tmp") << "the temporary file was left behind";
}

}  // namespace
