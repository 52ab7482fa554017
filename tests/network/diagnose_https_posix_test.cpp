// The diagnosis against a release service on loopback behind an HTTPS front
// whose CA the test made, the host setting carrying the front's port; the
// local adapter and router come from the simulated machine.
#include <gtest/gtest.h>

#include <chrono>

#include "core/network/audit.h"
#include "core/platform/http.h"
#include "core/storage/settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/loopback_tls_proxy.h"
#include "tests/support/sim_machine.h"

namespace {

using namespace std::chrono_literals;
using kz::AuditItem;
using kz::JsonValue;
using kz::test::LoopbackHttpServer;
using kz::test::LoopbackTlsProxy;
namespace Network = kz::Network;

// Runs Network::Diagnose with a real HTTPS request to a local release service, while the adapter
// and router readings come from machine_. Requests pass from the client through the TLS proxy to
// server_, whose handler answers according to status_ and hang_, so a test sets these before
// calling Run. The official_host setting carries the port and decides where the request goes.
// Members are declared in the order they depend on each other: the proxy needs the server's port,
// and the handler reads fields declared above it.
class ReleaseService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listening());
        ASSERT_TRUE(proxy_.Listening());
        kz::HttpSettings s;
        s.trustedRootsPem = proxy_.CaPem();
        s.connectTimeout = 5s;
        client_ = kz::Api::CreateClient(s);
        PointAt(proxy_.Port());
    }
    void PointAt(int port) {
        // Ends the previous override before the next one starts. ARefusedPortIsAnError calls this
        // a second time after SetUp, so two overrides would otherwise be alive together.
        settings_.reset();
        settings_ = std::make_unique<kz::Settings::ScopedOverride>(
            JsonValue{{"updates", JsonValue{{"official_host", "localhost:" + std::to_string(port)}}}});
    }
    std::vector<AuditItem> Run() { return Network::Diagnose(client_.get()); }

    int status_ = 200;
    bool hang_ = false;
    kz::sim::testing::FreshMachine machine_;
    LoopbackHttpServer server_{[this](LoopbackHttpServer::Exchange& ex) {
        if (hang_) {
            // Holds the exchange open without an answer. The 20 seconds are longer than the limit
            // the hanging test checks, so only the client's own cancel can make that test finish
            // in time.
            ex.WaitStop(20s);
            return;
        }
        // The chosen status is given only to the release path; a request for any other target gets
        // 404 instead.
        ex.Reply(ex.request().target == "/api/zorariviv/release" ? status_ : 404, "{}");
    }};
    LoopbackTlsProxy proxy_{server_.Port()};
    std::unique_ptr<kz::HttpClient> client_;
    std::unique_ptr<kz::Settings::ScopedOverride> settings_;
};

TEST_F(ReleaseService, ASuccessfulAnswerIsOk) {
    const auto rows = Run();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0], (AuditItem{"Conexión", "Adaptador local", "ok", "Conectado (Ethernet)", ""}));
    EXPECT_EQ(rows[1].Status, "warn") << "the simulated router is outside the reach rule: " << rows[1].Detail;
    EXPECT_EQ(rows[2].Status, "ok") << rows[2].Detail;
    // The measured time differs on each run, so only the text before it is compared. The host is
    // shown with its port, just as the setting holds it.
    EXPECT_TRUE(rows[2].Detail.starts_with("localhost:" + std::to_string(proxy_.Port()) + " resuelve correctamente ("))
        << rows[2].Detail;
    EXPECT_EQ(rows[3].Status, "ok") << rows[3].Detail;
    EXPECT_TRUE(rows[3].Detail.starts_with("Korvane responde por HTTPS (")) << rows[3].Detail;
}

TEST_F(ReleaseService, AnErrorStatusIsAWarning) {
    status_ = 503;
    const auto rows = Run();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].Status, "warn");
    EXPECT_TRUE(rows[3].Detail.starts_with("Korvane responde por HTTPS (")) << rows[3].Detail;
}

TEST_F(ReleaseService, ARefusedPortIsAnError) {
    // localhost still resolves while nothing listens on the port, which separates a failed
    // connection from a failed resolution; the expected sentence says that DNS works.
    PointAt(kz::test::net::UnusedLoopbackPort());
    const auto rows = Run();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3], (AuditItem{"Conexión", "Servicio Korvane", "error",
                                  "DNS funciona, pero HTTPS no responde. Revisa proxy, firewall o servicio.", ""}));
}

TEST_F(ReleaseService, AServiceThatHangsIsGivenUpAfterSixSeconds) {
    hang_ = true;
    const auto start = std::chrono::steady_clock::now();
    const auto rows = Run();
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[3].Status, "error");
    // The margin over 6 seconds allows for the other steps and a slow machine, yet 15 stays below
    // the 20 seconds for which the service hangs.
    EXPECT_LT(waited, 15s) << "the request outlived its 6 s cancel by far";
}

// Uses no fixture and no local service, so the DNS and HTTPS rows depend on the surroundings and
// only their presence is checked.
TEST(DiagnoseNoAdapter, TheFirstTwoRowsAreErrors) {
    kz::sim::testing::FreshMachine machine;
    machine.Set("/adapters/0/status", "Disconnected");
    const auto rows = Network::Diagnose();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].Status, "error");
    EXPECT_EQ(rows[1].Status, "error");
}

}  // namespace
