// The shared HTTP client against servers started on loopback: libcurl on
// Linux, WinHTTP on the Windows leg (under Wine).
#include <gtest/gtest.h>
#include <zlib.h>

#include <atomic>
#include <chrono>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "core/platform/http.h"
#include "tests/support/loopback_http_server.h"
#include "tests/support/loopback_socket.h"
#include "tests/support/wine_detect.h"

namespace {

using namespace std::chrono_literals;
using kz::HttpCompletion;
using kz::HttpErrorKind;
using kz::HttpRequest;
using kz::test::LoopbackHttpServer;

// gzip (windowBits 31) or zlib-wrapped deflate (15) of `text`.
std::string Compress(const std::string& text, int windowBits) {
    // The zeroed structure leaves the allocator pointers null, which makes zlib use its own
    // allocators.
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    // deflateBound gives the worst case for this input, so a single deflate call with Z_FINISH has
    // room for the whole stream and must return Z_STREAM_END.
    std::string out(deflateBound(&z, static_cast<uLong>(text.size())) + 32, '\0');
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    z.avail_in = static_cast<uInt>(text.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    // Cuts off the unused tail; left in, those zero bytes would be sent after the end of the
    // compressed stream.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// About 70 KB of nearly equal lines: repetitive enough to shrink well below a quarter, and too
// long for one 4096-byte read in ReadAll. The accented letter adds bytes outside ASCII.
std::string SampleText() {
    std::string text;
    for (int i = 0; i < 2000; ++i) text += "línea " + std::to_string(i) + " del manifiesto de prueba\n";
    return text;
}

// For the tests of the time-outs themselves: gives up quickly.
std::unique_ptr<kz::HttpClient> FastClient() {
    // The 500 ms must stay well under the 5 s that SlowHeadersTimeOut's server waits, and must
    // fall between the 400 ms and 800 ms pieces of the dripped body below.
    kz::HttpSettings s;
    s.connectTimeout = 2000ms;
    s.responseTimeout = 500ms;
    return kz::Api::CreateClient(s);
}

// For every other test: time-outs far beyond what a loaded machine (or Wine)
// needs to answer on loopback, so that they never decide a result.
std::unique_ptr<kz::HttpClient> Client() {
    kz::HttpSettings s;
    s.connectTimeout = 10000ms;
    s.responseTimeout = 30000ms;
    return kz::Api::CreateClient(s);
}

// Reads a streamed body to its end; the error of the first failed read.
kz::HttpError ReadAll(kz::HttpResponse& response, std::string& out) {
    char buffer[4096];
    for (;;) {
        kz::HttpRead r = response.Read(buffer, sizeof buffer);
        // The error is looked at before the size, because a failed read can also report size 0 and
        // would then pass for the end of the body. What was read before the failure stays in
        // `out`.
        if (r.error) return r.error;
        // Size 0 without an error marks the end; the empty HttpError returned here tests as false,
        // which callers take as success.
        if (r.size == 0) return {};
        out.append(buffer, r.size);
    }
}

TEST(HttpClient, ProgramSettings) {
    EXPECT_EQ(kz::Api::UserAgent(), "KORVANE-Zorariviv/18.4.1");
    const kz::HttpSettings& s = kz::Api::Http().Settings();
    EXPECT_EQ(s.connectTimeout, 10s);
    EXPECT_EQ(s.responseTimeout, 30s);
    EXPECT_EQ(s.userAgent, "KORVANE-Zorariviv/18.4.1");
    EXPECT_EQ(s.maxRedirects, 10);
    // Both calls must return the same object, since the shared client is one instance and not a
    // new one per call.
    EXPECT_EQ(&kz::Api::Http(), &kz::Api::Http());
}

TEST(HttpClient, SharedClientSendsUserAgentAndExtraHeaders) {
    LoopbackHttpServer server([](LoopbackHttpServer::Exchange& ex) { ex.Reply(200, "hola"); });
    ASSERT_TRUE(server.Listening());
    HttpRequest request;
    request.url = server.Url("/api/zorariviv/release?x=1");
    request.headers = {{"Accept", "application/json"}};
    kz::HttpResult r = kz::Api::Http().Send(request);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.response->Status(), 200);
    EXPECT_TRUE(r.response->IsSuccess());
    EXPECT_EQ(r.response->Body(), "hola");
    // Url() gives the address that finally answered; with no redirect it equals the requested one,
    // query included.
    EXPECT_EQ(r.response->Url(), request.url);
    auto requests = server.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/api/zorariviv/release?x=1");
    EXPECT_EQ(requests[0].Header("User-Agent"), "KORVANE-Zorariviv/18.4.1");
    EXPECT_EQ(requests[0].Header("Accept"), "application/json");
}

TEST(HttpClient, CompressedBodiesAreDecoded) {
    const std::string text = SampleText();
    struct Case {
        const char* encoding;
        int windowBits;
    };
    // HTTP's "deflate" coding means the zlib-wrapped format, hence window bits of 15 and not the
    // negative value that would produce a raw stream.
    for (Case c : {Case{"gzip", 31}, Case{"deflate", 15}}) {
        SCOPED_TRACE(c.encoding);
        const std::string packed = Compress(text, c.windowBits);
        // The EXPECT checks in Compress do not stop the test, so this makes sure that the packed
        // body is really compressed before anything is concluded from it.
        ASSERT_LT(packed.size(), text.size() / 4);
        // Declared before the server, whose handler writes to it by reference, so that it outlives
        // the server.
        std::string offered;
        LoopbackHttpServer server([&](LoopbackHttpServer::Exchange& ex) {
            offered = ex.request().Header("Accept-Encoding");
            ex.Reply(200, packed, {{"Content-Encoding", c.encoding}, {"Content-Type", "text/plain"}});
        });
        for (HttpCompletion completion : {HttpCompletion::ContentRead, HttpCompletion::HeadersRead}) {
            HttpRequest request;
            request.url = server.Url("/datos");
            request.completion = completion;
            // The temporary client is destroyed at the end of this statement, yet the body is read
            // afterwards: a streamed response has to remain readable without the client that made
            // it.
            kz::HttpResult r = Client()->Send(request);
            ASSERT_TRUE(r.ok()) << r.error.message;
            std::string body;
            ASSERT_FALSE(ReadAll(*r.response, body));
            // The skip needs both conditions: the bytes arrived exactly as packed, and this is
            // Wine. Elsewhere an undecoded body fails the comparison below. GTEST_SKIP returns
            // from the test, so the remaining cases do not run either.
            if (body == packed && kz::test::UnderWine()) {
                GTEST_SKIP() << "Wine's WinHTTP does not decompress (WINHTTP_OPTION_DECOMPRESSION) " << c.encoding
                             << " bodies; Accept-Encoding sent: \"" << offered << "\"";
            }
            EXPECT_EQ(body, text);
            // The handler compresses whatever the client offered, so a decoded body alone does not
            // show that the client announced the coding in Accept-Encoding.
            EXPECT_NE(offered.find(c.encoding), std::string::npos) << offered;
        }
    }
}

TEST(HttpClient, SlowHeadersTimeOut) {
    // The server answers after 5 s unless the client gives up first and
    // drops the connection.
    std::atomic<int> dropped{0};
    LoopbackHttpServer server([&](LoopbackHttpServer::Exchange& ex) {
        // The wait is ten times the client's 500 ms. A client that never gave up would receive
        // "tarde" and fail on r.ok() instead of hanging the test.
        if (ex.ClientClosed(5s)) {
            ++dropped;
        } else {
            ex.Reply(200, "tarde");
        }
    });
    for (HttpCompletion completion : {HttpCompletion::ContentRead, HttpCompletion::HeadersRead}) {
        HttpRequest request;
        request.url = server.Url("/lento");
        request.completion = completion;
        kz::HttpResult r = FastClient()->Send(request);
        EXPECT_FALSE(r.ok());
        EXPECT_EQ(r.error.kind, HttpErrorKind::Timeout) << r.error.message;
        EXPECT_STREQ(kz::HttpErrorName(r.error.kind), "TimeoutException");
    }
    // Send can return before the handler has noticed the closed connection, so the count is read
    // after Stop. One drop is expected for each completion mode.
    server.Stop();
    EXPECT_EQ(dropped.load(), 2);
}

// Headers at once, then the body in pieces spread over more than the
// response time-out: a streamed body has no limit of the client's own, a
// buffered one fails.
TEST(HttpClient, ResponseTimeOutCoversHeadersOnlyForStreamedBodies) {
    // The pieces leave at about 0, 400 and 800 ms, and three times 5 bytes fill the announced 15.
    // Each gap is shorter than the 500 ms time-out, so it is the total that runs out for a
    // buffered body, before the third piece. For a streamed one the limit has already been met
    // when the headers arrive.
    LoopbackHttpServer server([](LoopbackHttpServer::Exchange& ex) {
        if (!ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 15\r\nConnection: close\r\n\r\n")) return;
        for (const char* piece : {"trozo", "trozo", "trozo"}) {
            if (!ex.Send(piece) || ex.WaitStop(400ms)) return;
        }
    });
    HttpRequest request;
    request.url = server.Url("/goteo");
    request.completion = HttpCompletion::HeadersRead;
    kz::HttpResult r = FastClient()->Send(request);
    ASSERT_TRUE(r.ok()) << r.error.message;
    std::string body;
    kz::HttpError e = ReadAll(*r.response, body);
    EXPECT_FALSE(e) << e.message;
    EXPECT_EQ(body, "trozotrozotrozo");

    // The same request with nothing but the completion mode changed, so the different outcome
    // comes from buffering alone.
    request.completion = HttpCompletion::ContentRead;
    r = FastClient()->Send(request);
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error.kind, HttpErrorKind::Timeout) << r.error.message;
}

// Wine's WinHTTP goes on waiting in a synchronous call when another thread
// closes the request handle; Windows ends the call at once, which is how the
// client cancels there.
constexpr const char* kWineBlockedCall =
    "Wine's WinHTTP does not end a blocked synchronous call when another thread closes the request handle";

// A body the server starts and then stalls; the connection is watched for
// the client dropping it.
class StalledBody : public ::testing::Test {
protected:
    void SetUp() override {
        server_ = std::make_unique<LoopbackHttpServer>([this](LoopbackHttpServer::Exchange& ex) {
            // Announces a million bytes but sends 12, which leaves the client waiting for more
            // after the first piece.
            if (!ex.Send("HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\nprimer-trozo")) return;
            // If the client has not let go after 10 s, the late data gives its pending read a
            // normal result, and the test fails instead of blocking for good.
            if (ex.ClientClosed(10s)) {
                clientClosed_ = true;
            } else {
                ex.Send("datos-tardios");  // what a client that did not stop would read
            }
        });
        request_.url = server_->Url("/instalador");
        // With HeadersRead, Send returns once the headers are in; ContentRead would wait for the
        // full million bytes and the tests could never reach their own reads.
        request_.completion = HttpCompletion::HeadersRead;
        // The token belongs to cancel_, so a request_stop() there reaches the request at any later
        // stage, body reads included.
        request_.cancel = cancel_.get_token();
    }

    // Reads the first piece the server sent.
    void ReadFirstPiece(kz::HttpResponse& response) {
        std::string got;
        char buffer[256];
        while (got.size() < 12) {
            kz::HttpRead piece = response.Read(buffer, sizeof buffer);
            ASSERT_FALSE(piece.error) << piece.error.message;
            // Size 0 would mean the end of the body; without this check the loop would spin for
            // ever on a connection that ended early.
            ASSERT_GT(piece.size, 0u);
            got.append(buffer, piece.size);
        }
        EXPECT_EQ(got, "primer-trozo");
    }

    std::unique_ptr<LoopbackHttpServer> server_;
    // Atomic because the server's handler sets it while the test runs; the tests read it after
    // stopping the server.
    std::atomic<bool> clientClosed_{false};
    std::stop_source cancel_;
    HttpRequest request_;
};

TEST_F(StalledBody, CancellationBetweenReads) {
    kz::HttpResult r = Client()->Send(request_);
    ASSERT_TRUE(r.ok()) << r.error.message;
    ReadFirstPiece(*r.response);
    cancel_.request_stop();
    char buffer[256];
    // No read was in progress when the stop was requested, so the next one has to notice it by
    // itself. The second call checks that the cancelled state lasts and that no later read goes
    // back to waiting for data.
    EXPECT_EQ(r.response->Read(buffer, sizeof buffer).error.kind, HttpErrorKind::Cancelled);
    EXPECT_EQ(r.response->Read(buffer, sizeof buffer).error.kind, HttpErrorKind::Cancelled);
    // The response is released before the server is stopped, so that the handler sees the client
    // drop the connection and not the server's own shutdown.
    r.response.reset();
    server_->Stop();
    EXPECT_TRUE(clientClosed_.load()) << "the connection stayed open after the cancellation";
}

TEST_F(StalledBody, CancellationInterruptsABlockedRead) {
    if (kz::test::UnderWine()) GTEST_SKIP() << kWineBlockedCall;
    kz::HttpResult r = Client()->Send(request_);
    ASSERT_TRUE(r.ok()) << r.error.message;
    ReadFirstPiece(*r.response);
    // The next read blocks (the server sends nothing more) until cancelled
    // from another thread.
    std::thread canceller([this] {
        // Gives the main thread time to block in Read. Should it be slower than that, the read
        // still starts with a stop requested and reports Cancelled, so the delay cannot turn a
        // correct result into a failure.
        std::this_thread::sleep_for(150ms);
        cancel_.request_stop();
    });
    char buffer[256];
    kz::HttpRead stalled = r.response->Read(buffer, sizeof buffer);
    // Joined before the checks: leaving the scope with a joinable std::thread would terminate the
    // whole test program.
    canceller.join();
    EXPECT_EQ(stalled.error.kind, HttpErrorKind::Cancelled) << stalled.error.message;
    EXPECT_EQ(stalled.size, 0u);
    r.response.reset();
    server_->Stop();
    EXPECT_TRUE(clientClosed_.load()) << "the read was not interrupted";
}

TEST(HttpClient, CancelledBeforeSending) {
    LoopbackHttpServer server([](LoopbackHttpServer::Exchange& ex) { ex.Reply(200, "hola"); });
    std::stop_source already;
    already.request_stop();
    kz::HttpResult r = kz::Api::Http().Get(server.Url("/a"), already.get_token());
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error.kind, HttpErrorKind::Cancelled);
    EXPECT_STREQ(kz::HttpErrorName(r.error.kind), "OperationCanceledException");
    // The handler would answer at once, so Cancelled together with an empty request list shows
    // that the token is examined before a request goes out.
    EXPECT_TRUE(server.Requests().empty());
}

TEST(HttpClient, CancellationWhileWaitingForHeaders) {
    if (kz::test::UnderWine()) GTEST_SKIP() << kWineBlockedCall;
    std::atomic<int> dropped{0};
    LoopbackHttpServer server([&](LoopbackHttpServer::Exchange& ex) {
        // 10 s is less than the client's 30 s: if cancellation fails, the late answer arrives as a
        // success and the check on the error kind fails, without waiting for the response
        // time-out.
        if (ex.ClientClosed(10s)) {
            ++dropped;
        } else {
            ex.Reply(200, "tarde");
        }
    });
    auto client = kz::Api::CreateClient();  // the product's 30 s: only the cancellation can end these

    std::stop_source later;
    std::thread canceller([&] {
        std::this_thread::sleep_for(150ms);
        later.request_stop();
    });
    kz::HttpResult r = client->Get(server.Url("/b"), later.get_token());
    canceller.join();
    EXPECT_EQ(r.error.kind, HttpErrorKind::Cancelled) << r.error.message;

    HttpRequest timed;
    timed.url = server.Url("/c");
    // A limit set through cancelAfter is reported as Cancelled, like a stop request, whereas the
    // client's own response time-out is reported as Timeout.
    timed.cancelAfter = 200ms;
    r = client->Send(timed);
    EXPECT_EQ(r.error.kind, HttpErrorKind::Cancelled) << r.error.message;
    server.Stop();
    // One drop for /b, ended by the stop token, and one for /c, ended by cancelAfter.
    EXPECT_EQ(dropped.load(), 2);
}

TEST(HttpClient, RefusedConnectionAndBadAddresses) {
    // Nothing listens on this port, so loopback refuses the connection and the error is Connect
    // and not a time-out.
    int port = kz::test::net::UnusedLoopbackPort();
    ASSERT_GT(port, 0);
    kz::HttpResult r = Client()->Get("http://127.0.0.1:" + std::to_string(port) + "/");
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.error.kind, HttpErrorKind::Connect) << r.error.message;
    EXPECT_STREQ(kz::HttpErrorName(r.error.kind), "HttpRequestException");
    EXPECT_FALSE(r.error.message.empty());

    // Covers an empty address, foreign schemes, a missing scheme, missing hosts and a port above
    // 65535. The expected kind is InvalidUrl, which keeps a malformed address apart from a server
    // that cannot be reached.
    for (const char* url : {"", "ftp://127.0.0.1/x", "file:///etc/passwd", "127.0.0.1/x", "http://", "http:///x",
                            "http://127.0.0.1:99999/"}) {
        SCOPED_TRACE(url);
        r = Client()->Get(url);
        EXPECT_EQ(r.error.kind, HttpErrorKind::InvalidUrl) << r.error.message;
    }
}

TEST(HttpClient, PostSendsItsBody) {
    LoopbackHttpServer server(
        [](LoopbackHttpServer::Exchange& ex) { ex.Reply(200, std::to_string(ex.request().body.size())); });
    HttpRequest request;
    request.method = "POST";
    request.url = server.Url("/__up");
    // 4 * 1024 * 1024 is the 4194304 that the server echoes as the received length. The body is
    // made of zero bytes, so a client that measured it as a C string would send nothing.
    request.body.assign(4 * 1024 * 1024, '\0');
    request.headers = {{"Content-Type", "application/octet-stream"}};
    kz::HttpResult r = Client()->Send(request);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.response->Body(), "4194304");
    EXPECT_EQ(server.Requests().at(0).method, "POST");
}

// /hop/N answers with a redirect to /hop/N-1 (alternating relative and
// absolute forms) until /hop/0, which answers 200.
TEST(HttpClient, RedirectsAreFollowedUpToTen) {
    // The handler needs the server's own address for absolute redirects, but it is created before
    // the server exists. The pointer is therefore filled in afterwards, and must be set before the
    // first request.
    LoopbackHttpServer* self = nullptr;
    LoopbackHttpServer server([&](LoopbackHttpServer::Exchange& ex) {
        const std::string& t = ex.request().target;
        if (t.rfind("/hop/", 0) == 0) {
            int n = std::stoi(t.substr(5));
            if (n == 0) {
                ex.Reply(200, "destino");
                return;
            }
            // For example, /hop/10 answers with the relative "9", which resolves to /hop/9; that
            // one answers with the full address of /hop/8.
            std::string next = n % 2 ? self->Url("/hop/" + std::to_string(n - 1)) : std::to_string(n - 1);
            ex.Reply(302, "", {{"Location", next}});
        } else if (t == "/ftp") {
            ex.Reply(301, "", {{"Location", "ftp://127.0.0.1/archivo"}});
        } else if (t == "/post303") {
            ex.Reply(303, "", {{"Location", "/echo"}});
        } else if (t == "/post307") {
            ex.Reply(307, "", {{"Location", "/echo"}});
        } else if (t == "/echo") {
            ex.Reply(200, ex.request().method + ":" + ex.request().body);
        } else if (t == "/sin-destino") {
            ex.Reply(302, "cuerpo");
        } else {
            ex.Reply(404, "");
        }
    });
    self = &server;

    // /hop/10 needs exactly ten redirects to reach /hop/0, the limit in maxRedirects; /hop/11
    // needs one more and must fail.
    kz::HttpResult r = Client()->Get(server.Url("/hop/10"));
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.response->Body(), "destino");
    EXPECT_EQ(r.response->Url(), server.Url("/hop/0"));

    r = Client()->Get(server.Url("/hop/11"));
    EXPECT_EQ(r.error.kind, HttpErrorKind::Redirect) << r.error.message;

    // The scheme of a redirect target is refused as a Redirect error, not as InvalidUrl, because
    // the address that the caller gave was valid.
    r = Client()->Get(server.Url("/ftp"));
    EXPECT_EQ(r.error.kind, HttpErrorKind::Redirect) << r.error.message;

    HttpRequest post;
    post.method = "POST";
    post.body = "datos";
    post.url = server.Url("/post303");
    r = Client()->Send(post);
    ASSERT_TRUE(r.ok()) << r.error.message;
    // After a 303 the POST is repeated as a GET without its body, so nothing follows the colon. A
    // 307 repeats both method and body.
    EXPECT_EQ(r.response->Body(), "GET:");
    // The request is reused with a new address; the answer "POST:datos" also shows that following
    // the 303 left the caller's method and body as they were.
    post.url = server.Url("/post307");
    r = Client()->Send(post);
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.response->Body(), "POST:datos");

    // A redirect status without a Location is an answer like any other.
    r = Client()->Get(server.Url("/sin-destino"));
    ASSERT_TRUE(r.ok()) << r.error.message;
    EXPECT_EQ(r.response->Status(), 302);
    // r.ok() says that an answer arrived, while IsSuccess() judges its status; callers need both
    // checks.
    EXPECT_FALSE(r.response->IsSuccess());
}

TEST(HttpClient, SeveralWorkersShareTheClient) {
    // Echoing the target lets each worker recognise its own answer, so a response handed to the
    // wrong thread would lower the count.
    LoopbackHttpServer server([](LoopbackHttpServer::Exchange& ex) { ex.Reply(200, ex.request().target); });
    auto client = Client();
    std::atomic<int> good{0};
    std::vector<std::thread> workers;
    for (int w = 0; w < 4; ++w) {
        // `w` is captured by value because the loop goes on changing it while the worker runs; the
        // client, server and counter are shared by reference.
        workers.emplace_back([&, w] {
            for (int i = 0; i < 5; ++i) {
                std::string path = "/w" + std::to_string(w) + "/" + std::to_string(i);
                kz::HttpResult r = client->Get(server.Url(path));
                if (r.ok() && r.response->Body() == path) ++good;
            }
        });
    }
    // All workers must finish before the count is read and before the client and server they refer
    // to are destroyed.
    for (auto& t : workers) t.join();
    EXPECT_EQ(good.load(), 20);
}

TEST(HttpRedirectRules, WhereARedirectMayGo) {
    struct Case {
        const char* from;
        const char* to;
        bool allowed;
    };
    // Moving from http to https is allowed, but https must not fall back to http, and a target
    // that is neither is refused. The mixed-case row checks that schemes are compared without
    // regard to case.
    for (Case c : {Case{"http://a.example/x", "https://b.example/y", true},
                   Case{"https://a.example/x", "https://b.example/y", true},
                   Case{"http://a.example/x", "http://b.example/y", true},
                   Case{"https://a.example/x", "http://a.example/y", false},
                   Case{"HTTPS://a.example/x", "Http://a.example/y", false},
                   Case{"https://a.example/x", "ftp://a.example/y", false},
                   Case{"http://a.example/x", "file:///C:/Windows/win.ini", false},
                   Case{"http://a.example/x", "javascript:alert(1)", false}}) {
        SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
        kz::HttpError e = kz::detail::CheckRedirect(c.from, c.to);
        // An empty error means that the redirect may be followed, hence the negation.
        EXPECT_EQ(!e, c.allowed) << e.message;
        if (!c.allowed) {
            EXPECT_EQ(e.kind, HttpErrorKind::Redirect);
        }
    }
    // A 303 becomes GET unless the method was HEAD. A 302 turns POST into GET, a 301 leaves PUT
    // alone, and a 308 keeps the POST.
    EXPECT_EQ(kz::detail::RedirectMethod(303, "POST"), "GET");
    EXPECT_EQ(kz::detail::RedirectMethod(303, "HEAD"), "HEAD");
    EXPECT_EQ(kz::detail::RedirectMethod(302, "POST"), "GET");
    EXPECT_EQ(kz::detail::RedirectMethod(301, "PUT"), "PUT");
    EXPECT_EQ(kz::detail::RedirectMethod(308, "POST"), "POST");
}

TEST(HttpRedirectRules, LocationsResolveAgainstTheAnsweringAddress) {
    // The port differs from the https default, so losing it would show, and the query must not
    // leak into resolved addresses.
    const char* base = "https://h.example:8443/a/b/c?q=1";
    struct Case {
        const char* location;
        const char* expected;
    };
    // A relative path replaces the last segment: "d" turns /a/b/c into /a/b/d, and "../d" gives
    // /a/d. Surplus ".." steps stop at the root. "?y=3" keeps the path and replaces the query,
    // "//" keeps just the scheme, and fragments and surrounding spaces are dropped.
    for (Case c : {Case{"https://other.example/z", "https://other.example/z"},
                   Case{"//cdn.example/f.exe", "https://cdn.example/f.exe"},
                   Case{"/root?x=2", "https://h.example:8443/root?x=2"}, Case{"d", "https://h.example:8443/a/b/d"},
                   Case{"../d", "https://h.example:8443/a/d"}, Case{"../../../../d", "https://h.example:8443/d"},
                   Case{"./d/./e", "https://h.example:8443/a/b/d/e"}, Case{"?y=3", "https://h.example:8443/a/b/c?y=3"},
                   Case{"  /espacios  ", "https://h.example:8443/espacios"},
                   Case{"/frag#parte", "https://h.example:8443/frag"}}) {
        SCOPED_TRACE(c.location);
        auto resolved = kz::detail::ResolveLocation(base, c.location);
        ASSERT_TRUE(resolved.has_value());
        EXPECT_EQ(*resolved, c.expected);
    }
    EXPECT_FALSE(kz::detail::ResolveLocation(base, "").has_value());
    // A line break has to be refused, because it would end the line it is written on when the
    // address goes into the next request.
    EXPECT_FALSE(kz::detail::ResolveLocation(base, "/a\r\nSet-Cookie: x").has_value());
    EXPECT_FALSE(kz::detail::ResolveLocation("not a url", "/x").has_value());
}

TEST(HttpRedirectRules, AddressParsing) {
    // The scheme is lowered, the user part and the fragment are dropped, the IPv6 brackets are
    // removed from the host, and the query stays part of the path.
    auto u = kz::detail::ParseHttpUrl("HTTPS://user@[::1]:8443/p?q#f");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->scheme, "https");
    EXPECT_EQ(u->host, "::1");
    EXPECT_EQ(u->port, 8443);
    EXPECT_EQ(u->path, "/p?q");
    u = kz::detail::ParseHttpUrl("http://example.org");
    ASSERT_TRUE(u.has_value());
    EXPECT_EQ(u->port, 80);
    EXPECT_EQ(u->path, "/");
    // Without a path a "/" is put before the query, since a request target has to start with one.
    EXPECT_EQ(kz::detail::ParseHttpUrl("https://example.org?x")->path, "/?x");
    // In order: a space in the host, no host, an unclosed bracket, port 0, a port with a letter, a
    // single slash and a foreign scheme.
    for (const char* bad : {"http://exa mple.org/", "http://:80/", "http://[::1/", "http://h:0/", "http://h:8a/",
                            "http:/h/", "mailto:a@b"}) {
        EXPECT_FALSE(kz::detail::ParseHttpUrl(bad).has_value()) << bad;
    }
}

}  // namespace
