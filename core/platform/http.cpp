/*
 * Sends HTTP requests and follows redirects itself, one hop at a time, over transfers that
 * detail::OpenHop provides. Send checks the address, fixes the time limits once for the whole
 * chain, then repeats hops until an answer is no redirect to follow. Each new target is resolved
 * against the current address and checked before it is used. The body is either gathered in memory
 * or left in the transfer for the caller to read, and HttpResponse::Read serves both cases. A
 * result carries a response or an error, not both.
 */
#include "core/platform/http.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/base/ascii.h"
#include "core/base/version.h"

namespace kz {
namespace {

std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// "scheme:" at the start of a reference (RFC 3986: a letter, then letters,
// digits, "+", "-" or ".").
std::optional<std::string_view> SchemeOf(std::string_view ref) {
    // The cast matters: isalpha and its kin are undefined for negative char values, which bytes
    // above 127 can be.
    if (ref.empty() || !std::isalpha(static_cast<unsigned char>(ref[0]))) return std::nullopt;
    for (std::size_t i = 1; i < ref.size(); ++i) {
        char c = ref[i];
        // Only a colon reached through allowed characters ends a scheme; in "a/b:c" the slash
        // comes first, so it is a relative path.
        if (c == ':') return ref.substr(0, i);
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::nullopt;
    }
    return std::nullopt;
}

// RFC 3986 section 5.2.4 on a path without query.
std::string RemoveDotSegments(std::string_view in) {
    // Moves segments from `in` to `out`, and ".." takes the last one back. "/a/b/../c" first gives
    // "/a/b", then drops "/b", then adds "/c": "/a/c".
    std::string out;
    while (!in.empty()) {
        if (in.substr(0, 3) == "../") {
            in.remove_prefix(3);
        } else if (in.substr(0, 2) == "./") {
            in.remove_prefix(2);
        } else if (in.substr(0, 3) == "/./") {
            in.remove_prefix(2);
        } else if (in == "/.") {
            in = "/";
        } else if (in.substr(0, 4) == "/../" || in == "/..") {
            in = in.size() == 3 ? std::string_view("/") : in.substr(3);
            // With nothing left to take back, `out` just stays empty, so "/../a" gives "/a" and
            // cannot climb above the root.
            auto slash = out.rfind('/');
            out.erase(slash == std::string::npos ? 0 : slash);
        } else if (in == "." || in == "..") {
            in = {};
        } else {
            // The leading slash belongs to its segment, so the search starts behind it; otherwise
            // nothing would be moved and the loop would not end.
            std::size_t next = in.find('/', in[0] == '/' ? 1 : 0);
            if (next == std::string_view::npos) next = in.size();
            out.append(in.substr(0, next));
            in.remove_prefix(next);
        }
    }
    return out;
}

// A fragment is for the client alone and is not sent to a server.
std::string DropFragment(std::string_view s) {
    auto hash = s.find('#');
    return std::string(hash == std::string_view::npos ? s : s.substr(0, hash));
}

}  // namespace

// The names are those of .NET exceptions. Kinds without a name of their own, such as Connect, Tls
// or TooLarge, share the general one.
const char* HttpErrorName(HttpErrorKind kind) {
    switch (kind) {
        case HttpErrorKind::None:
            return "";
        case HttpErrorKind::Cancelled:
            return "OperationCanceledException";
        case HttpErrorKind::Timeout:
            return "TimeoutException";
        case HttpErrorKind::InvalidUrl:
            return "UriFormatException";
        default:
            return "HttpRequestException";
    }
}

namespace detail {

HttpError MakeError(HttpErrorKind kind, std::string_view detail) {
    const char* text = "";
    switch (kind) {
        case HttpErrorKind::None:
            return {};
        case HttpErrorKind::Cancelled:
            text = "La solicitud se canceló.";
            break;
        case HttpErrorKind::Timeout:
            text = "Se agotó el tiempo de espera de la respuesta.";
            break;
        case HttpErrorKind::InvalidUrl:
            text = "La dirección no es válida.";
            break;
        case HttpErrorKind::NameResolution:
            text = "No se encontró el servidor.";
            break;
        case HttpErrorKind::Connect:
            text = "No se pudo conectar con el servidor.";
            break;
        case HttpErrorKind::Tls:
            text = "No se pudo establecer una conexión segura.";
            break;
        case HttpErrorKind::Redirect:
            text = "No se siguió la redirección.";
            break;
        case HttpErrorKind::TooLarge:
            text = "La respuesta es demasiado grande.";
            break;
        case HttpErrorKind::Protocol:
            text = "Error de red.";
            break;
    }
    HttpError e{kind, text};
    if (!detail.empty()) {
        // Puts the detail inside the sentence: "No se siguió la redirección." becomes "No se
        // siguió la redirección (de https a http)." Every text above must therefore end in a
        // period.
        e.message.pop_back();  // the final "."
        e.message += " (";
        e.message += detail;
        e.message += ").";
    }
    return e;
}

// Splits an absolute http or https address, giving nothing for any other. The scheme comes out in
// lower case, the port is filled in, and `path` keeps the query but not the fragment.
std::optional<HttpUrl> ParseHttpUrl(std::string_view url) {
    auto scheme = SchemeOf(url);
    if (!scheme) return std::nullopt;
    HttpUrl u;
    if (Ascii::EqualsIgnoreCase(*scheme, "http")) {
        u.scheme = "http";
        u.port = 80;
    } else if (Ascii::EqualsIgnoreCase(*scheme, "https")) {
        u.scheme = "https";
        u.port = 443;
    } else {
        return std::nullopt;
    }
    std::string_view rest = url.substr(scheme->size() + 1);
    if (rest.substr(0, 2) != "//") return std::nullopt;
    rest.remove_prefix(2);
    // The authority ends at the first of these, since a query may follow the host without a path.
    std::size_t end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, end);
    std::string_view tail = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    // User name and password are dropped, so they reach neither `authority` nor an address built
    // from it. The last "@" counts, as the user part may contain one.
    if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
    if (authority.empty()) return std::nullopt;
    // Spaces and control characters could break the request's lines, and some parsers read a
    // backslash as a slash and so see another host.
    for (char c : authority) {
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return std::nullopt;
    }
    std::string_view host = authority;
    std::string_view port;
    if (authority[0] == '[') {
        auto close = authority.find(']');
        // Position 1 means "[]", a literal with nothing in it.
        if (close == std::string_view::npos || close == 1) return std::nullopt;
        // An IPv6 literal: `host` loses the brackets, `authority` keeps them. Its own colons must
        // not be taken for the one before the port.
        host = authority.substr(1, close - 1);
        std::string_view after = authority.substr(close + 1);
        if (!after.empty()) {
            if (after[0] != ':') return std::nullopt;
            port = after.substr(1);
        }
    } else if (auto colon = authority.find(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    if (host.empty()) return std::nullopt;
    // A colon with nothing behind it keeps the scheme's default port.
    if (!port.empty()) {
        // Five digits at most, so the sum below cannot overflow; 65536 still passes here and is
        // refused by the range test.
        if (port.size() > 5) return std::nullopt;
        int p = 0;
        for (char c : port) {
            if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
            p = p * 10 + (c - '0');
        }
        if (p < 1 || p > 65535) return std::nullopt;
        u.port = p;
    }
    u.authority = std::string(authority);
    u.host = std::string(host);
    std::string path = DropFragment(tail);
    // The path always starts with a slash: an empty one becomes "/", and "?x=1" becomes "/?x=1".
    if (path.empty() || path[0] == '?') path.insert(0, "/");
    for (char c : path) {
        // Nothing is percent-encoded here, so an address with a raw space is refused.
        if (static_cast<unsigned char>(c) <= 0x20) return std::nullopt;
    }
    u.path = std::move(path);
    return u;
}

// Makes a Location value absolute, with `base` as the address that answered. The result may still
// have a foreign scheme; CheckRedirect decides on that.
std::optional<std::string> ResolveLocation(std::string_view base, std::string_view location) {
    auto b = ParseHttpUrl(base);
    if (!b) return std::nullopt;
    std::string ref = DropFragment(Trim(location));
    if (ref.empty()) return std::nullopt;
    for (char c : ref) {
        if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
    }
    if (SchemeOf(ref)) return ref;
    std::string origin = b->scheme + "://" + b->authority;
    // Two slashes name a new host and take only the scheme from the base.
    if (ref.substr(0, 2) == "//") return b->scheme + ":" + ref;
    std::string basePath = b->path.substr(0, b->path.find('?'));
    if (ref[0] == '?') return origin + basePath + ref;
    std::string refPath = ref.substr(0, ref.find('?'));
    // The query is set aside, so that dots and slashes in it survive the clean-up of the path.
    std::string query = ref.substr(refPath.size());
    std::string merged;
    if (!refPath.empty() && refPath[0] == '/') {
        merged = refPath;
    } else {
        // A relative path replaces what follows the base's last slash: base "/a/b" with "c?x=1"
        // gives "/a/c?x=1".
        merged = basePath.substr(0, basePath.rfind('/') + 1) + refPath;
    }
    std::string path = RemoveDotSegments(merged);
    if (path.empty() || path[0] != '/') path.insert(0, "/");
    return origin + path + query;
}

bool IsRedirectStatus(int status) {
    // Other 3xx answers, such as 304, are no redirects to follow and go to the caller as they are.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// An empty error means that the redirect may be followed. From http to https is allowed; the way
// back would continue a protected request in the clear.
HttpError CheckRedirect(std::string_view from, std::string_view to) {
    auto target = ParseHttpUrl(to);
    if (!target) return MakeError(HttpErrorKind::Redirect, "la dirección de destino no es http ni https");
    auto source = ParseHttpUrl(from);
    if (source && source->scheme == "https" && target->scheme == "http") {
        return MakeError(HttpErrorKind::Redirect, "de https a http");
    }
    return {};
}

// 303 asks for a GET whatever was sent, except that HEAD stays HEAD. 301 and 302 turn only POST
// into GET, as browsers do; 307 and 308 keep the method.
std::string RedirectMethod(int status, const std::string& method) {
    if (status == 303) return Ascii::EqualsIgnoreCase(method, "HEAD") ? method : "GET";
    if ((status == 301 || status == 302) && Ascii::EqualsIgnoreCase(method, "POST")) return "GET";
    return method;
}

}  // namespace detail

HttpResponse::~HttpResponse() = default;

HttpRead HttpResponse::Read(char* buffer, std::size_t size) {
    // With a transfer the bytes come from the connection, otherwise from the gathered body. In the
    // second case a size of 0 without an error marks the end, for any buffer that is not empty.
    if (transfer_) return transfer_->Read(buffer, size);
    std::size_t n = std::min(size, body_.size() - bodyPos_);
    if (n > 0) std::memcpy(buffer, body_.data() + bodyPos_, n);
    bodyPos_ += n;
    return {n, {}};
}

HttpClient::HttpClient(HttpSettings settings) : settings_(std::move(settings)) {
    if (settings_.userAgent.empty()) settings_.userAgent = Api::UserAgent();
    // A negative limit counts as 0, which refuses the first redirect.
    if (settings_.maxRedirects < 0) settings_.maxRedirects = 0;
}

HttpClient::~HttpClient() = default;

HttpResult HttpClient::Get(std::string url, std::stop_token cancel) const {
    HttpRequest request;
    request.url = std::move(url);
    request.cancel = std::move(cancel);
    return Send(request);
}

HttpResult HttpClient::Send(const HttpRequest& request) const {
    using detail::HttpClock;
    HttpResult result;
    // Checked before the cancellation, so a bad address is reported as such even for a cancelled
    // request.
    if (!detail::ParseHttpUrl(request.url)) {
        result.error = detail::MakeError(HttpErrorKind::InvalidUrl);
        return result;
    }
    if (request.cancel.stop_requested()) {
        result.error = detail::MakeError(HttpErrorKind::Cancelled);
        return result;
    }
    auto start = HttpClock::now();
    detail::HttpLimits limits;
    limits.connectTimeout = settings_.connectTimeout;
    // One instant for the whole chain: redirects share the response time and do not start it anew.
    limits.responseDeadline = start + settings_.responseTimeout;
    // When the caller reads the body at its own pace, the response deadline must not cut it off.
    limits.deadlineCoversBody = request.completion == HttpCompletion::ContentRead;
    // Zero or less sets no such limit.
    if (request.cancelAfter.count() > 0) limits.cancelAt = start + request.cancelAfter;
    limits.cancel = request.cancel;
    limits.userAgent = settings_.userAgent;
    limits.trustedRootsPem = settings_.trustedRootsPem;

    detail::HttpHop hop;
    hop.method = request.method.empty() ? std::string("GET") : request.method;
    hop.url = request.url;
    hop.headers = &request.headers;
    hop.body = &request.body;
    // POST and PUT are marked as sending a body even when it is empty; other methods only when
    // there is one.
    hop.sendBody = !request.body.empty() || Ascii::EqualsIgnoreCase(hop.method, "POST") ||
                   Ascii::EqualsIgnoreCase(hop.method, "PUT");

    for (int redirects = 0;; ++redirects) {
        HttpError error;
        auto transfer = detail::OpenHop(hop, limits, error);
        if (!transfer) {
            // A failed hop without a reason still gets an error, so the result never lacks both
            // response and error.
            result.error = error ? error : detail::MakeError(HttpErrorKind::Protocol);
            return result;
        }
        int status = transfer->Status();
        // A redirect status without a Location cannot be followed and is handed over as an
        // ordinary response.
        std::string location = detail::IsRedirectStatus(status) ? transfer->Location() : std::string();
        if (!location.empty()) {
            // With a limit of 5, five redirects are followed, which makes six requests, and the
            // sixth redirect is an error.
            if (redirects >= settings_.maxRedirects) {
                result.error = detail::MakeError(HttpErrorKind::Redirect,
                                                 "más de " + std::to_string(settings_.maxRedirects) + " redirecciones");
                return result;
            }
            // Resolved against the hop that answered, not the first address, since an earlier
            // redirect may have changed the host.
            auto target = detail::ResolveLocation(hop.url, location);
            if (!target) {
                result.error = detail::MakeError(HttpErrorKind::Redirect, "la dirección de destino no es válida");
                return result;
            }
            if (HttpError e = detail::CheckRedirect(hop.url, *target)) {
                result.error = e;
                return result;
            }
            std::string method = detail::RedirectMethod(status, hop.method);
            // A changed method, such as POST to GET, leaves the body behind, and nothing in the
            // loop turns it on again. After 307 or 308 the method stays and the body is sent
            // again.
            if (!Ascii::EqualsIgnoreCase(method, hop.method)) hop.sendBody = false;
            hop.method = std::move(method);
            hop.url = std::move(*target);
            continue;
        }

        std::unique_ptr<HttpResponse> response(new HttpResponse());
        response->status_ = status;
        // The address that finally answered, which after redirects differs from the requested one.
        response->url_ = hop.url;
        if (request.completion == HttpCompletion::HeadersRead) {
            transfer->HeadersDelivered();
            response->transfer_ = std::move(transfer);
        } else {
            std::string body;
            std::vector<char> chunk(64 * 1024);
            for (;;) {
                HttpRead r = transfer->Read(chunk.data(), chunk.size());
                if (r.error) {
                    // What was read so far is dropped: in this mode the caller gets the whole body
                    // or an error.
                    result.error = r.error;
                    return result;
                }
                if (r.size == 0) break;
                // Tested before the bytes are added, so the body never exceeds the limit but may
                // reach it exactly. With a limit of 100,000, a second full chunk of 65,536 would
                // make 131,072 and ends the request.
                if (body.size() + r.size > settings_.maxBufferedBody) {
                    result.error = detail::MakeError(HttpErrorKind::TooLarge);
                    return result;
                }
                body.append(chunk.data(), r.size);
            }
            response->body_ = std::move(body);
        }
        result.response = std::move(response);
        return result;
    }
}

namespace Api {

std::string UserAgent() {
    return std::string("KORVANE-Zorariviv/") + AppVersion;
}

std::unique_ptr<HttpClient> CreateClient(HttpSettings settings) {
    return std::make_unique<HttpClient>(std::move(settings));
}

HttpClient& Http() {
    // Built once, thread-safely, and never destroyed: requests may still be
    // running on workers while the process exits.
    static HttpClient* client = CreateClient().release();
    return *client;
}

}  // namespace Api
}  // namespace kz
