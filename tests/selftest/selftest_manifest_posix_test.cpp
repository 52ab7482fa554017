// The self-test's manifest check against an HTTPS release service on
// loopback: the version and signature state of a good manifest, "sin
// conexión" when none comes, and a manifest whose version cannot be read as
// the check's error line.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "core/online/updates.h"
#include "core/platform/http.h"
#include "core/selftest/selftest.h"
#include "core/storage/settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_tls_proxy.h"

namespace kz {
namespace {

using test::LoopbackHttpServer;
using test::LoopbackTlsProxy;

// Chains a plain HTTP server, a TLS proxy in front of it, a client that trusts the proxy's root
// and seams that lead the update code through both. Members are destroyed in reverse order, so the
// seams go before the client they point at, and the proxy before the server it forwards to.
class SelfTestManifest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listening());
        ASSERT_TRUE(proxy_.Listening());
        HttpSettings settings;
        // Without this root the client would refuse the proxy's certificate and no manifest would
        // arrive.
        settings.trustedRootsPem = proxy_.CaPem();
        client_ = Api::CreateClient(settings);
        Updates::testing::Seams seams;
        seams.client = client_.get();
        seams.manifestPort = proxy_.Port();
        seams_ = std::make_unique<Updates::testing::ScopedSeams>(seams);
    }

    // The report line of the manifest check, run alone.
    std::string ManifestLine() {
        const std::vector<SelfTest::Check> checks = SelfTest::Checks({"--selftest", "informe.txt"});
        const auto check =
            std::find_if(checks.begin(), checks.end(), [](const SelfTest::Check& c) { return c.Name == "manifiesto"; });
        EXPECT_NE(check, checks.end());
        // EXPECT_NE does not stop the function, and an ASSERT cannot be used in one that returns a
        // value, so this keeps end() from being dereferenced.
        if (check == checks.end()) return {};
        return SelfTest::RunChecks({*check}).front();
    }

    Settings::ScopedOverride settings_{JsonValue::parse(
        R"({"updates": {"official_host": "localhost", "fallback_notes_url": "https://localhost/notas"}})")};
    int status_ = 200;
    std::string body_ = "{}";
    // Reads status_ and body_ at the time of the request, so a test may set them up to the moment
    // it runs the check.
    LoopbackHttpServer server_{[this](LoopbackHttpServer::Exchange& ex) {
        if (ex.request().target.starts_with("/api/zorariviv/release"))
            ex.Reply(status_, body_, {{"Content-Type", "application/json"}});
        else
            ex.Reply(404, "no");
    }};
    LoopbackTlsProxy proxy_{server_.Port()};
    std::unique_ptr<HttpClient> client_;
    std::unique_ptr<Updates::testing::ScopedSeams> seams_;
};

TEST_F(SelfTestManifest, AReadableManifestGivesItsVersionAndSignatureState) {
    body_ = R"({"version": "18.5.0", "download_url": "https://localhost/descargas"})";
    const std::string line = ManifestLine();
    EXPECT_TRUE(line.starts_with("[ok] manifiesto: 18.5.0 firma unsigned (")) << line;
}

TEST_F(SelfTestManifest, NoManifestIsNoConnection) {
    // An unavailable service is an ordinary answer for this check, hence still "[ok]".
    status_ = 503;
    const std::string line = ManifestLine();
    EXPECT_TRUE(line.starts_with("[ok] manifiesto: sin conexión (")) << line;
}

TEST_F(SelfTestManifest, AVersionThatCannotBeReadIsTheChecksErrorLine) {
    body_ = R"({"version": "dieciocho", "download_url": "https://localhost/descargas"})";
    const std::string line = ManifestLine();
    EXPECT_TRUE(line.starts_with("[!!] manifiesto: FormatException: ")) << line;
    // Error lines carry no elapsed time.
    EXPECT_EQ(line.find(" ms)"), std::string::npos) << line;
}

}  // namespace
}  // namespace kz
