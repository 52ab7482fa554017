#pragma once
#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kz {

// What went wrong with a request. The kinds are stable: callers log them by
// name (HttpErrorName) and turn some of them into their own messages.
enum class HttpErrorKind {
    None,
    Cancelled,       // the caller's cancellation (its stop token or cancelAfter)
    Timeout,         // the client's own limits: connecting, or waiting for the response
    InvalidUrl,      // not an absolute http:// or https:// address
    NameResolution,  // the host name could not be resolved
    Connect,         // no connection (refused, unreachable)
    Tls,             // the secure channel failed or the certificate was not trusted
    Redirect,        // a redirect that is not followed (scheme, downgrade, too many)
    TooLarge,        // a buffered body above the client's buffering limit
    Protocol,        // anything else the HTTP stack reported
};

struct HttpError {
    HttpErrorKind kind = HttpErrorKind::None;
    std::string message;  // Spanish, for logs and the user
    explicit operator bool() const { return kind != HttpErrorKind::None; }
};

// The stable name of an error kind, in the style of the program's error type
// names: "OperationCanceledException", "TimeoutException", "UriFormatException",
// "HttpRequestException"; "" for None.
const char* HttpErrorName(HttpErrorKind kind);

// When a request completes: after the whole body has been read (the time-out
// covers everything), or as soon as the response headers arrived (the body is
// then read as a stream with no limit of the client's own; callers cancel).
enum class HttpCompletion { ContentRead, HeadersRead };

struct HttpRequest {
    std::string method = "GET";
    std::string url;
    // Extra headers of this request ("Accept", "Content-Type", ...).
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;  // sent when not empty (and always for POST and PUT)
    HttpCompletion completion = HttpCompletion::ContentRead;
    // The caller's cancellation; it also interrupts a read of the body in flight.
    std::stop_token cancel;
    // A cancellation of the caller's own after this long (zero: none). It
    // ends the request as Cancelled, like the stop token.
    std::chrono::milliseconds cancelAfter{0};
};

// One piece of a streamed body. size 0 without an error is the end.
struct HttpRead {
    std::size_t size = 0;
    HttpError error;
};

namespace detail {
class HttpTransfer;
}

class HttpResponse {
public:
    ~HttpResponse();
    HttpResponse(const HttpResponse&) = delete;
    HttpResponse& operator=(const HttpResponse&) = delete;

    int Status() const { return status_; }
    bool IsSuccess() const { return status_ >= 200 && status_ <= 299; }
    // The address that answered, after redirects.
    const std::string& Url() const { return url_; }
    // The decoded body of a ContentRead request; empty for HeadersRead.
    const std::string& Body() const { return body_; }
    // The next decoded bytes of a HeadersRead body (blocks until some arrive,
    // the body ends, the request is cancelled or fails). Reading a
    // ContentRead response hands out Body() in pieces.
    HttpRead Read(char* buffer, std::size_t size);

private:
    friend class HttpClient;
    HttpResponse() = default;
    int status_ = 0;
    std::string url_;
    std::string body_;
    std::size_t bodyPos_ = 0;
    std::unique_ptr<detail::HttpTransfer> transfer_;
};

struct HttpResult {
    std::unique_ptr<HttpResponse> response;  // set when error is None
    HttpError error;
    bool ok() const { return response != nullptr; }
};

struct HttpSettings {
    std::chrono::milliseconds connectTimeout{10'000};
    // From the start of the request to the response headers; for a
    // ContentRead request, to the end of the body.
    std::chrono::milliseconds responseTimeout{30'000};
    std::string userAgent;  // defaults to the program's agent
    int maxRedirects = 10;
    // A ContentRead body larger than this fails (TooLarge) instead of
    // filling memory.
    std::size_t maxBufferedBody = 64u * 1024 * 1024;
    // Tests: PEM certificates trusted in place of the system's roots, so that
    // a loopback HTTPS server with a certificate of their own CA is accepted
    // (and one of another CA is not), on both backends.
    std::string trustedRootsPem;
};

// An HTTP client: automatic decompression of every encoding the stack knows,
// TLS with peer and host verification always on, the system's proxy
// settings, redirects followed only to http/https addresses, never from
// https down to http, at most maxRedirects. Safe to use from several threads
// at once; nothing here throws.
class HttpClient {
public:
    explicit HttpClient(HttpSettings settings);
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    HttpResult Send(const HttpRequest& request) const;
    HttpResult Get(std::string url, std::stop_token cancel = {}) const;

    const HttpSettings& Settings() const { return settings_; }

private:
    HttpSettings settings_;
};

namespace Api {

// "KORVANE-Zorariviv/" + the program version.
std::string UserAgent();

// A client with the program's settings (10 s to connect, 30 s to the
// response, the program's user agent); tests pass shorter limits.
std::unique_ptr<HttpClient> CreateClient(HttpSettings settings = {});

// The process-wide client, created on first use and never destroyed.
HttpClient& Http();

}  // namespace Api

namespace detail {

// A parsed absolute http(s) address.
struct HttpUrl {
    std::string scheme;     // "http" or "https", lower case
    std::string authority;  // host[:port] as written (userinfo dropped)
    std::string host;       // without brackets for IPv6 literals
    int port = 0;           // the explicit or default port
    std::string path;       // path and query, starting with "/"
};
std::optional<HttpUrl> ParseHttpUrl(std::string_view url);

// The absolute address a Location header points to, resolved against the
// address that answered; none when it cannot be resolved.
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location);

// Whether a response status is a redirect the client follows.
bool IsRedirectStatus(int status);

// The verdict on following one redirect from `from` to `to`: no error when
// allowed.
HttpError CheckRedirect(std::string_view from, std::string_view to);

// The method of the next hop: 303 turns everything but HEAD into GET, 301
// and 302 turn POST into GET, 307 and 308 keep it.
std::string RedirectMethod(int status, const std::string& method);

// One hop as the platform backend sees it.
struct HttpHop {
    std::string method;
    std::string url;
    const std::vector<std::pair<std::string, std::string>>* headers = nullptr;
    const std::string* body = nullptr;
    bool sendBody = false;
};

using HttpClock = std::chrono::steady_clock;

// The limits of one request, shared by all its hops.
struct HttpLimits {
    std::chrono::milliseconds connectTimeout{0};
    HttpClock::time_point responseDeadline;         // Timeout after this
    bool deadlineCoversBody = false;                // ContentRead
    std::optional<HttpClock::time_point> cancelAt;  // Cancelled after this
    std::stop_token cancel;
    std::string userAgent;
    std::string trustedRootsPem;
};

// A transfer in progress, after its response headers arrived.
class HttpTransfer {
public:
    virtual ~HttpTransfer() = default;
    virtual int Status() const = 0;
    virtual std::string Location() const = 0;  // the Location header, "" when none
    // Drops the header deadline when the body is streamed.
    virtual void HeadersDelivered() = 0;
    virtual HttpRead Read(char* buffer, std::size_t size) = 0;
};

// The platform backend: sends one hop (redirects are never followed there)
// and waits for its response headers.
std::unique_ptr<HttpTransfer> OpenHop(const HttpHop& hop, const HttpLimits& limits, HttpError& error);

// Spanish messages shared by both backends.
HttpError MakeError(HttpErrorKind kind, std::string_view detail = {});

}  // namespace detail
}  // namespace kz
