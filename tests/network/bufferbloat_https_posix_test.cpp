// The loaded phases against a speed-test server on loopback behind an HTTPS
// front whose CA the test made: four streams at once, throughput, the
// workers' end at the cancel, a closed port and an idle phase without answers.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "core/network/bufferbloat.h"
#include "core/platform/http.h"
#include "core/platform/icmp.h"
#include "core/storage/settings.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_tls_proxy.h"

namespace {

using namespace std::chrono_literals;
using kz::JsonValue;
using kz::LatencyResult;
using kz::test::LoopbackHttpServer;
using kz::test::LoopbackTlsProxy;
namespace Network = kz::Network;

// Drives LoadedWith and Bufferbloat with real HTTPS transfers that go from the client through a
// TLS proxy to a local HTTP server. SetUp makes the client trust the proxy's CA and points the
// speedtest_host setting at the proxy's port, so both must be listening first. Answer runs for
// each exchange and tracks how many are open at once under lock_, while the tests read the peak
// and the recorded requests. Several tests also check that no transfer worker is left once the
// call has returned.
class SpeedTestServer : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server_.Listening());
        ASSERT_TRUE(proxy_.Listening());
        kz::HttpSettings s;
        s.trustedRootsPem = proxy_.CaPem();
        s.connectTimeout = 5s;
        client_ = kz::Api::CreateClient(s);
        PointAt("localhost:" + std::to_string(proxy_.Port()));
    }

    void PointAt(const std::string& host) {
        // The old override is dropped before the new one is built. A plain assignment would
        // construct the new one first and destroy the old one after it, so the two would overlap
        // and end in the wrong order.
        settings_.reset();
        settings_ =
            std::make_unique<kz::Settings::ScopedOverride>(JsonValue{{"network", JsonValue{{"speedtest_host", host}}}});
    }

    // Downloads stream without end (64 KiB every few ms) until the client
    // goes; uploads are read whole and answered.
    void Answer(LoopbackHttpServer::Exchange& ex) {
        const std::string& t = ex.request().target;
        {
            std::lock_guard guard(lock_);
            // Counts this exchange as open and keeps the highest count seen. Exchanges run at the
            // same time, so the increment and the comparison share one lock, which is released
            // before the long transfer; holding it longer would let only one stream run.
            const int now = ++open_;
            maxOpen_ = std::max(maxOpen_, now);
        }
        if (t == "/__down?bytes=50000000" && ex.request().method == "GET") {
            const std::string chunk(65'536, 'x');
            // The body is announced as 50,000,000 bytes, about 763 chunks. With 5 ms between
            // chunks it takes nearly 4 seconds, so a short phase ends by its cancel and not
            // because the download is complete. A failed Send means that the client has gone and
            // ends the loop.
            if (ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 50000000\r\n\r\n"))
                while (ex.Send(chunk) && !ex.WaitStop(5ms)) {
                }
        } else if (t == "/__up" && ex.request().method == "POST") {
            uploadedBytes_ += ex.request().body.size();
            ex.Reply(200, "");
        } else {
            ex.Reply(404, "");
        }
        // Reached on every branch, also after a cut download, so open_ falls again and maxOpen_
        // reflects streams that really overlapped.
        std::lock_guard guard(lock_);
        --open_;
    }

    // Stands in for the ping series with a fixed 3.0 ms per echo, which makes the phase's latency
    // predictable. It still has to take time, because the transfers run alongside it: a count of 5
    // sleeps 800 ms.
    static LatencyResult QuietPing(std::string_view target, int count, int, const Network::PingProgress&,
                                   std::stop_token) {
        // The echoes' time, as the real series would spend it (4 × 200 ms).
        std::this_thread::sleep_for(std::chrono::milliseconds(200 * (count - 1)));
        return LatencyResult(std::string(target), count, std::vector<double>(static_cast<std::size_t>(count), 3.0));
    }

    int MaxOpen() {
        std::lock_guard guard(lock_);
        return maxOpen_;
    }

    // The counters and the lock are declared before server_, so they are destroyed after it and
    // outlive the handler that uses them. server_ in turn precedes proxy_, whose initializer needs
    // the server's port.
    std::mutex lock_;
    int open_ = 0, maxOpen_ = 0;
    std::atomic<std::size_t> uploadedBytes_{0};
    LoopbackHttpServer server_{[this](LoopbackHttpServer::Exchange& ex) { Answer(ex); }};
    LoopbackTlsProxy proxy_{server_.Port()};
    std::unique_ptr<kz::HttpClient> client_;
    std::unique_ptr<kz::Settings::ScopedOverride> settings_;
};

TEST_F(SpeedTestServer, ADownloadPhaseRunsFourStreamsAndEndsThemAtTheCancel) {
    const Network::LoadedFigures f = Network::LoadedWith(QuietPing, "127.0.0.1", 1, true, {}, client_.get());
    EXPECT_EQ(Network::testing::LiveTransferWorkers(), 0) << "a worker outlived the phase";
    EXPECT_EQ(f.Ms, 3.0);
    EXPECT_GT(f.Mbps, 0);
    // This is the peak of overlapping exchanges, not the number of requests; four requests made
    // one after another would leave it at 1.
    EXPECT_EQ(MaxOpen(), 4);
    const auto requests = server_.Requests();
    ASSERT_GE(requests.size(), 4u);
    for (const auto& r : requests) EXPECT_EQ(r.target, "/__down?bytes=50000000");
}

// The workers may post again when an upload finishes, so the number of requests is only bounded
// from below. 4194304 is 4 × 1024 × 1024, announced in full even when the cancel stops the body
// early.
TEST_F(SpeedTestServer, AnUploadPhasePostsFourMebibytesOfZeros) {
    const Network::LoadedFigures f = Network::LoadedWith(QuietPing, "127.0.0.1", 2, false, {}, client_.get());
    EXPECT_EQ(Network::testing::LiveTransferWorkers(), 0);
    EXPECT_GT(f.Mbps, 0);
    const auto requests = server_.Requests();
    ASSERT_GE(requests.size(), 4u);
    int whole = 0;
    for (const auto& r : requests) {
        EXPECT_EQ(r.method, "POST");
        EXPECT_EQ(r.target, "/__up");
        EXPECT_EQ(r.Header("Content-Length"), "4194304");
        // A body the cancel cut short arrives in part.
        EXPECT_LE(r.body.size(), Network::kUploadBytes);
        EXPECT_EQ(r.body.find_first_not_of('\0'), std::string::npos);
        if (r.body.size() == Network::kUploadBytes) ++whole;
    }
    // At least one upload must arrive complete; otherwise the checks above could all pass on
    // bodies that were cut short.
    EXPECT_GE(whole, 1);
}

// The phase is asked to last 60 seconds, and the ping series ends only when its token is stopped.
// Returning sooner therefore proves that the caller's stop request reaches the series as well as
// the workers.
TEST_F(SpeedTestServer, TheCallersCancelEndsThePhaseEarly) {
    std::stop_source source;
    std::thread canceller([&] {
        // Once the four streams are open.
        while (MaxOpen() < 4) std::this_thread::sleep_for(5ms);
        source.request_stop();
    });
    const auto start = std::chrono::steady_clock::now();
    Network::LoadedWith(
        [](std::string_view t, int n, int, const Network::PingProgress&, std::stop_token cancel) {
            // A series that lasts until cancelled.
            while (!cancel.stop_requested()) std::this_thread::sleep_for(5ms);
            return LatencyResult(std::string(t), n, {});
        },
        "127.0.0.1", 60, true, source.get_token(), client_.get());
    // Joined before the fixture goes away, since the thread reads maxOpen_ through MaxOpen and the
    // local source by reference.
    canceller.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_EQ(Network::testing::LiveTransferWorkers(), 0);
}

// The idle ping comes first, and its failure ends the test before any transfer starts; the empty
// request list on the server shows that no bandwidth was spent.
TEST_F(SpeedTestServer, AnIdlePhaseWithoutAnswersMakesNoRequest) {
    // A name that does not resolve: no echo is answered.
    const kz::BufferbloatResult r = Network::Bufferbloat("sin-respuesta.example", 1, {}, {}, client_.get());
    EXPECT_EQ(r.Error, "No hay respuesta al ping; revisa la conexión.");
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(SpeedTestServer, AClosedPortGivesNoThroughputAndAGradeFromThePings) {
    if (!kz::Icmp::EchoSender().CanSend()) GTEST_SKIP() << "this machine lets the program open no ICMP socket";
    // SetUp has already pointed the setting at the proxy, so this moves it to a port where nobody
    // listens. The pings go to loopback and are still answered, which leaves latencies to grade
    // although both transfers give 0 Mbps.
    PointAt("localhost:" + std::to_string(kz::test::net::UnusedLoopbackPort()));
    const kz::BufferbloatResult r = Network::Bufferbloat("127.0.0.1", 1, {}, {}, client_.get());
    // The error is dereferenced only when the assertion fails, that is, when it holds a text.
    ASSERT_FALSE(r.Error) << *r.Error;
    EXPECT_DOUBLE_EQ(r.DownMbps, 0);
    EXPECT_DOUBLE_EQ(r.UpMbps, 0);
    EXPECT_NE(r.Grade, "—");
    EXPECT_FALSE(r.Summary.empty());
    EXPECT_EQ(Network::testing::LiveTransferWorkers(), 0);
}

TEST_F(SpeedTestServer, AWholeRunAgainstTheServerGrades) {
    if (!kz::Icmp::EchoSender().CanSend()) GTEST_SKIP() << "this machine lets the program open no ICMP socket";
    std::vector<std::string> stages;
    const kz::BufferbloatResult r = Network::Bufferbloat(
        "127.0.0.1", 1, [&](std::string_view text, double) { stages.emplace_back(text); }, {}, client_.get());
    ASSERT_FALSE(r.Error) << *r.Error;
    EXPECT_GT(r.DownMbps, 0);
    EXPECT_GT(r.UpMbps, 0);
    EXPECT_NE(r.Grade, "—");
    // One report for the idle phase, one for each loaded phase and one for the end.
    EXPECT_EQ(stages.size(), 4u);
}

}  // namespace
