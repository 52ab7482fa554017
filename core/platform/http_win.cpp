// The HTTP client's backend on Windows: WinHTTP in synchronous mode. One
// session per user agent for the whole process; one connection and request
// handle per hop. A watchdog thread per hop enforces the caller's
// cancellation and the response deadline by closing the request handle,
// which makes the blocked WinHTTP call return at once. Roots of a test's own
// (HttpSettings::trustedRootsPem) take the place of the system's: WinHTTP
// then leaves an unknown root to this backend, which accepts the server only
// when its chain ends at one of those roots and the SSL policy (name, use,
// dates) holds. WinHTTP hands out the server's certificate only once the
// request is sent, so a refused server has seen the request: such roots are
// for tests, never for the program's own requests.
// clang-format off
#include <windows.h>
#include <wincrypt.h>
#include <winhttp.h>
#include <winsock2.h>
// clang-format on

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "core/platform/http.h"
#include "core/platform/win/native.h"

namespace kz::detail {
namespace {

#ifndef WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY
// Carries out one HTTP hop at a time: OpenHop builds a transfer, and its Start sends the request
// on a shared session and waits for the status line and headers. The caller then takes the body in
// pieces through Read. Two threads meet here, the caller's, which blocks inside WinHTTP, and the
// watchdog, which can close the request under it. Their shared flags sit behind one mutex, and the
// first reason recorded for a close decides which error the caller gets. Start has to succeed
// before the other calls mean anything, and the destructor stops the watchdog before the handles
// go.
#define WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY 4
#endif
#ifndef WINHTTP_OPTION_DECOMPRESSION
#define WINHTTP_OPTION_DECOMPRESSION 118
#endif
#ifndef WINHTTP_DECOMPRESSION_FLAG_ALL
#define WINHTTP_DECOMPRESSION_FLAG_ALL 0x00000003
#endif

// Sessions live as long as the process, keyed by user agent (the program
// uses one; tests may build clients with another).
HINTERNET Session(const std::string& userAgent) {
    // The lock is held through WinHttpOpen as well, so two threads asking for the same new agent
    // cannot each open a session and lose one of them.
    static std::mutex mutex;
    // The map is allocated and not deleted, so no static destructor takes it away from a thread
    // still sending while the process exits.
    static auto* sessions = new std::map<std::string, HINTERNET>();
    std::lock_guard lock(mutex);
    auto it = sessions->find(userAgent);
    if (it != sessions->end()) return it->second;
    std::wstring agent = win::Widen(userAgent);
    // The system's proxy settings (WinINet's and the automatic configuration
    // script) where Windows offers that; the WinHTTP default proxy otherwise.
    HINTERNET s = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_AUTOMATIC_PROXY, WINHTTP_NO_PROXY_NAME,
                              WINHTTP_NO_PROXY_BYPASS, 0);
    // Windows versions that do not know the automatic proxy type refuse the first call; the second
    // asks for the older type.
    if (!s) {
        s = WinHttpOpen(agent.c_str(), WINHTTP_ACCESS_TYPE_DEFAULT_PROXY, WINHTTP_NO_PROXY_NAME,
                        WINHTTP_NO_PROXY_BYPASS, 0);
    }
    // A failed open is not stored, so the next hop with this agent tries again instead of finding
    // a null handle in the map.
    if (s) {
        DWORD decompress = WINHTTP_DECOMPRESSION_FLAG_ALL;
        // The result is ignored: where the option is unknown, the session still works, just
        // without WinHTTP unpacking bodies.
        WinHttpSetOption(s, WINHTTP_OPTION_DECOMPRESSION, &decompress, sizeof decompress);
        (*sessions)[userAgent] = s;
    }
    return s;
}

// Sorts a WinHTTP or Winsock code into the client's error kinds and keeps the number in the detail
// text, so ERROR_WINHTTP_TIMEOUT gives Timeout with "código 12002". Use Failure instead once the
// watchdog runs, since this function knows nothing of a deliberate close.
HttpError FromWinHttp(DWORD code) {
    std::string detail = "código " + std::to_string(code);
    switch (code) {
        case ERROR_WINHTTP_TIMEOUT:
        case WSAETIMEDOUT:
            return MakeError(HttpErrorKind::Timeout, detail);
        case ERROR_WINHTTP_NAME_NOT_RESOLVED:
        // A proxy script that could not be located is reported like a host name that did not
        // resolve.
        case ERROR_WINHTTP_AUTODETECTION_FAILED:
            return MakeError(HttpErrorKind::NameResolution, detail);
        case ERROR_WINHTTP_CANNOT_CONNECT:
            return MakeError(HttpErrorKind::Connect, detail);
        case ERROR_WINHTTP_SECURE_FAILURE:
        case ERROR_WINHTTP_SECURE_CHANNEL_ERROR:
        case ERROR_WINHTTP_SECURE_INVALID_CA:
        case ERROR_WINHTTP_SECURE_CERT_CN_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_DATE_INVALID:
        case ERROR_WINHTTP_SECURE_CERT_REVOKED:
        case ERROR_WINHTTP_SECURE_INVALID_CERT:
        case ERROR_WINHTTP_SECURE_CERT_WRONG_USAGE:
        case ERROR_WINHTTP_CLIENT_AUTH_CERT_NEEDED:
            return MakeError(HttpErrorKind::Tls, detail);
        case ERROR_WINHTTP_INVALID_URL:
        case ERROR_WINHTTP_UNRECOGNIZED_SCHEME:
            return MakeError(HttpErrorKind::InvalidUrl, detail);
        // Whatever has no case of its own lands here, including the code for an operation
        // cancelled by closing its handle. That is why Failure looks at the recorded reason first.
        default:
            return MakeError(HttpErrorKind::Protocol, detail);
    }
}

// The certificates of a PEM text, in a memory store; null when it holds none.
HCERTSTORE RootsStore(const std::string& pem) {
    HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, CERT_STORE_CREATE_NEW_FLAG, nullptr);
    if (!store) return nullptr;
    bool any = false;
    constexpr std::string_view kBegin = "-----BEGIN CERTIFICATE-----", kEnd = "-----END CERTIFICATE-----";
    // Each pass handles one BEGIN line and then searches from the next character, so text between
    // certificates is skipped. A last block without its END line stops the loop, and the
    // certificates added before it stay.
    for (std::size_t at = pem.find(kBegin); at != std::string::npos; at = pem.find(kBegin, at + 1)) {
        const std::size_t end = pem.find(kEnd, at);
        if (end == std::string::npos) break;
        // The block keeps both marker lines, because the base64-header format used below expects
        // them.
        const std::string block = pem.substr(at, end + kEnd.size() - at);
        DWORD size = 0;
        // The first call only measures the decoded size. A block that does not decode is passed
        // over and the next one is tried.
        if (!CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, nullptr,
                                  &size, nullptr, nullptr))
            continue;
        std::vector<BYTE> der(size);
        if (CryptStringToBinaryA(block.c_str(), static_cast<DWORD>(block.size()), CRYPT_STRING_BASE64HEADER, der.data(),
                                 &size, nullptr, nullptr) &&
            CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, der.data(), size, CERT_STORE_ADD_ALWAYS,
                                             nullptr))
            any = true;
    }
    // An empty store is turned into null, so a text without one usable certificate makes the
    // caller refuse the server.
    if (!any) {
        CertCloseStore(store, 0);
        return nullptr;
    }
    return store;
}

// Whether the server of a request whose root WinHTTP left unchecked is
// vouched for by one of `pem`'s roots under the SSL policy for `host`.
bool TrustedByOwnRoots(HINTERNET request, const std::wstring& host, const std::string& pem) {
    PCCERT_CONTEXT server = nullptr;
    DWORD size = sizeof server;
    // On success the query hands over a certificate context that this function owns and frees at
    // the end.
    if (!WinHttpQueryOption(request, WINHTTP_OPTION_SERVER_CERT_CONTEXT, &server, &size) || !server) return false;
    HCERTSTORE roots = RootsStore(pem);
    bool trusted = false;
    CERT_CHAIN_PARA para{};
    para.cbSize = sizeof para;
    PCCERT_CHAIN_CONTEXT chain = nullptr;
    // The store is passed as an extra source of certificates for building the chain; being in it
    // does not make a root trusted. The chain therefore usually carries the untrusted-root mark,
    // which is dealt with below.
    if (roots && CertGetCertificateChain(nullptr, server, nullptr, roots, &para, 0, nullptr, &chain) && chain &&
        chain->cChain > 0 && chain->rgpChain[0]->cElement > 0) {
        const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[0];
        // Elements run from the server's certificate at index 0 up to the root, so the last one is
        // where the chain ends. It has to be found as an identical certificate in the caller's
        // store. Without this match, the tolerance for unknown roots below would let through a
        // chain from anybody's root.
        PCCERT_CONTEXT top = simple->rgpElement[simple->cElement - 1]->pCertContext;
        PCCERT_CONTEXT own = CertFindCertificateInStore(roots, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, top, nullptr);
        // Only the root's standing may be unknown to the system.
        const DWORD allowed =
            CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
        // Clearing the allowed bits must leave zero. An expired certificate, for instance, sets
        // CERT_TRUST_IS_NOT_TIME_VALID, which is not among them, so the chain is refused even if
        // its root matches.
        if (own && (chain->TrustStatus.dwErrorStatus & ~allowed) == 0) {
            SSL_EXTRA_CERT_CHAIN_POLICY_PARA ssl{};
            ssl.cbSize = sizeof ssl;
            ssl.dwAuthType = AUTHTYPE_SERVER;
            // The policy would otherwise fail on the unknown root, which the store lookup has
            // already settled.
            ssl.fdwChecks = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            ssl.pwszServerName = const_cast<wchar_t*>(host.c_str());
            CERT_CHAIN_POLICY_PARA policy{};
            policy.cbSize = sizeof policy;
            policy.pvExtraPolicyPara = &ssl;
            CERT_CHAIN_POLICY_STATUS status{};
            status.cbSize = sizeof status;
            // Two results count: the return value says that the check could be run, and dwError
            // holds its verdict.
            trusted =
                CertVerifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain, &policy, &status) && status.dwError == 0;
        }
        if (own) CertFreeCertificateContext(own);
    }
    if (chain) CertFreeCertificateChain(chain);
    if (roots) CertCloseStore(roots, 0);
    CertFreeCertificateContext(server);
    return trusted;
}

// Start and Read run on the caller's thread, Watch on its own, and Wake on whichever thread
// requests the stop. mutex_ guards the flags and the recorded reason; limits_ is not changed after
// construction, so both sides read it without the lock.
class WinHttpTransfer final : public HttpTransfer {
public:
    explicit WinHttpTransfer(const HttpLimits& limits) : limits_(limits) {}

    // The order matters. ending_ tells Watch to leave, and resetting stopWake_ waits for a
    // callback running on another thread, so none can touch this object later. Only after the join
    // are the handles closed, the request before its connection. This also cleans up after a Start
    // that failed halfway, as null handles and an unstarted thread are skipped.
    ~WinHttpTransfer() override {
        {
            std::lock_guard lock(mutex_);
            ending_ = true;
        }
        cv_.notify_all();
        stopWake_.reset();
        if (watchdog_.joinable()) watchdog_.join();
        CloseRequest(Reason::None);
        if (connect_) WinHttpCloseHandle(connect_);
    }

    // Opens the connection and request, sets the options, starts the watchdog, sends, and waits
    // for the headers. On false, `error` is set and the handles opened so far are left to the
    // destructor.
    bool Start(const HttpHop& hop, HttpError& error) {
        HINTERNET session = Session(limits_.userAgent);
        if (!session) {
            error = FromWinHttp(GetLastError());
            return false;
        }
        std::wstring url = win::Widen(hop.url);
        URL_COMPONENTS parts{};
        parts.dwStructSize = sizeof parts;
        // A length of -1 with a null pointer asks WinHTTP for pointers into `url` itself. These
        // parts are not zero-terminated, so they are copied below by their lengths, and `url` has
        // to outlive those copies.
        parts.dwHostNameLength = static_cast<DWORD>(-1);
        parts.dwUrlPathLength = static_cast<DWORD>(-1);
        parts.dwExtraInfoLength = static_cast<DWORD>(-1);
        parts.dwSchemeLength = static_cast<DWORD>(-1);
        if (!WinHttpCrackUrl(url.c_str(), 0, 0, &parts) ||
            (parts.nScheme != INTERNET_SCHEME_HTTP && parts.nScheme != INTERNET_SCHEME_HTTPS)) {
            error = MakeError(HttpErrorKind::InvalidUrl);
            return false;
        }
        std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
        std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
        path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
        if (auto hash = path.find(L'#'); hash != std::wstring::npos) path.erase(hash);
        if (path.empty()) path = L"/";

        connect_ = WinHttpConnect(session, host.c_str(), parts.nPort, 0);
        if (!connect_) {
            error = FromWinHttp(GetLastError());
            return false;
        }
        std::wstring method = win::Widen(hop.method);
        request_ = WinHttpOpenRequest(connect_, method.c_str(), path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                      WINHTTP_DEFAULT_ACCEPT_TYPES,
                                      parts.nScheme == INTERNET_SCHEME_HTTPS ? WINHTTP_FLAG_SECURE : 0);
        if (!request_) {
            error = FromWinHttp(GetLastError());
            return false;
        }
        const bool ownRoots = parts.nScheme == INTERNET_SCHEME_HTTPS && !limits_.trustedRootsPem.empty();
        if (ownRoots) {
            // Lifts only the unknown-root check, which TrustedByOwnRoots makes up for after
            // sending. It applies to this request and not to the shared session.
            DWORD security = SECURITY_FLAG_IGNORE_UNKNOWN_CA;
            WinHttpSetOption(request_, WINHTTP_OPTION_SECURITY_FLAGS, &security, sizeof security);
        }
        // Redirects are followed by the client under its own rules.
        DWORD policy = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
        WinHttpSetOption(request_, WINHTTP_OPTION_REDIRECT_POLICY, &policy, sizeof policy);
        DWORD decompress = WINHTTP_DECOMPRESSION_FLAG_ALL;
        WinHttpSetOption(request_, WINHTTP_OPTION_DECOMPRESSION, &decompress, sizeof decompress);
        // WinHTTP reads 0 as no limit, so a zero or negative time-out becomes 1 ms, and a huge one
        // is cut to the largest int.
        int connectMs = static_cast<int>(std::clamp<long long>(limits_.connectTimeout.count(), 1, 0x7fffffff));
        int responseMs = RemainingMs(limits_.responseDeadline);
        // The 0 leaves name resolution without a limit of WinHTTP's own; the watchdog's deadline
        // still ends it. Sending and receiving each get the whole remaining time, so it is again
        // the watchdog that bounds their sum.
        WinHttpSetTimeouts(request_, 0, connectMs, responseMs, responseMs);
        DWORD headersMs = static_cast<DWORD>(responseMs);
        WinHttpSetOption(request_, WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &headersMs, sizeof headersMs);

        std::wstring headers;
        if (hop.headers) {
            for (const auto& [name, value] : *hop.headers) {
                std::string line = name + ": " + value;
                // A line break inside a name or value would start a further header line, so such a
                // header is left out and the rest are sent.
                if (line.find_first_of("\r\n") != std::string::npos) continue;
                headers += win::Widen(line) + L"\r\n";
            }
        }
        // With both flags a header replaces one of the same name, or is added if there is none.
        if (!headers.empty()) {
            WinHttpAddRequestHeaders(request_, headers.c_str(), static_cast<DWORD>(-1),
                                     WINHTTP_ADDREQ_FLAG_ADD | WINHTTP_ADDREQ_FLAG_REPLACE);
        }

        try {
            // The thread starts after request_ is set, because CloseRequest does nothing without a
            // handle and Watch ends after firing once; an earlier cancellation would be lost.
            watchdog_ = std::thread([this] { Watch(); });
        } catch (const std::exception&) {
            error = MakeError(HttpErrorKind::Protocol, "no se pudo vigilar la solicitud");
            return false;
        }
        // If the stop was already requested, Wake runs right here on this thread, and the watchdog
        // then closes the request.
        stopWake_.emplace(limits_.cancel, Wake{this});

        // The copy is a member, so the bytes WinHTTP sends from stay in place for the life of the
        // transfer.
        if (hop.sendBody && hop.body) body_ = *hop.body;
        DWORD length = static_cast<DWORD>(body_.size());
        BOOL ok = WinHttpSendRequest(request_, WINHTTP_NO_ADDITIONAL_HEADERS, 0,
                                     body_.empty() ? WINHTTP_NO_REQUEST_DATA : body_.data(), length, length, 0);
        // The code is saved at once, since later calls may overwrite the thread's last error.
        DWORD code = ok ? 0 : GetLastError();
        // This has to sit between sending and receiving: the certificate is not available earlier,
        // and nothing of the response should be taken from a refused server.
        if (ok && ownRoots && !TrustedByOwnRoots(Handle(), host, limits_.trustedRootsPem)) {
            error = MakeError(HttpErrorKind::Tls, "el certificado del servidor no viene de una raíz de confianza");
            return false;
        }
        if (ok) {
            ok = WinHttpReceiveResponse(Handle(), nullptr);
            if (!ok) code = GetLastError();
        }
        if (!ok) {
            error = Failure(code);
            return false;
        }
        DWORD status = 0;
        DWORD size = sizeof status;
        if (!WinHttpQueryHeaders(Handle(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                                 WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX)) {
            error = Failure(GetLastError());
            return false;
        }
        status_ = static_cast<int>(status);
        // Copied now, so Location still answers after the request handle is closed.
        location_ = QueryText(WINHTTP_QUERY_LOCATION);
        return true;
    }

    int Status() const override { return status_; }
    std::string Location() const override { return location_; }

    // For a streamed body, switches off the response deadline once the headers are in;
    // cancellation stays in force because Watch keeps running. A buffered body keeps its deadline,
    // so nothing changes for it.
    void HeadersDelivered() override {
        if (limits_.deadlineCoversBody) return;
        {
            std::lock_guard lock(mutex_);
            deadlineActive_ = false;
        }
        // Wakes Watch so it works out its next wake-up without the deadline.
        cv_.notify_all();
        // A streamed body has no limit of the client's own.
        if (HINTERNET h = Handle()) {
            int connectMs = static_cast<int>(std::clamp<long long>(limits_.connectTimeout.count(), 1, 0x7fffffff));
            WinHttpSetTimeouts(h, 0, connectMs, -1, -1);
        }
    }

    // Hands out up to `size` bytes; a zero count without an error marks the end of the body. A
    // failure is kept in failure_, so later reads repeat it rather than use the handle again.
    HttpRead Read(char* buffer, std::size_t size) override {
        if (size == 0) return {};
        // Catches a stop that the watchdog has not acted on yet, before the call below can block.
        if (!failure_ && limits_.cancel.stop_requested()) {
            CloseRequest(Reason::Cancel);
            failure_ = MakeError(HttpErrorKind::Cancelled);
        }
        if (failure_) return {0, *failure_};
        HINTERNET h = Handle();
        if (!h) {
            failure_ = Failure(ERROR_WINHTTP_OPERATION_CANCELLED);
            return {0, *failure_};
        }
        if (limits_.deadlineCoversBody) {
            // A buffered body must end within the response time-out.
            int left = RemainingMs(limits_.responseDeadline);
            int connectMs = static_cast<int>(std::clamp<long long>(limits_.connectTimeout.count(), 1, 0x7fffffff));
            WinHttpSetTimeouts(h, 0, connectMs, left, left);
        }
        // Wait until some of the body is there (or its end), then take no
        // more than that, so a stream hands out what arrived.
        DWORD available = 0;
        if (!WinHttpQueryDataAvailable(h, &available)) {
            failure_ = Failure(GetLastError());
            return {0, *failure_};
        }
        DWORD got = 0;
        if (available > 0) {
            // Takes the smallest of the three: room for 65536 bytes with 1200 waiting reads 1200.
            // The fixed cap keeps the count within a DWORD.
            DWORD want = static_cast<DWORD>(std::min<std::size_t>({size, available, 1u << 30}));
            if (!WinHttpReadData(h, buffer, want, &got)) {
                failure_ = Failure(GetLastError());
                return {0, *failure_};
            }
        }
        if (got == 0) {
            // The end, unless the watchdog closed the handle meanwhile.
            std::lock_guard lock(mutex_);
            // Without this check, a body cut off by a cancellation or the deadline could pass for
            // a complete one.
            if (reason_ != Reason::None) failure_ = ReasonError(reason_);
        }
        if (failure_) return {0, *failure_};
        return {got, {}};
    }

private:
    enum class Reason { None, Cancel, Timeout };

    // Only sets the flag and wakes Watch, which does the closing, so the thread that requests the
    // stop makes no WinHTTP call.
    struct Wake {
        WinHttpTransfer* self;
        void operator()() const noexcept {
            {
                std::lock_guard lock(self->mutex_);
                self->stopRequested_ = true;
            }
            self->cv_.notify_all();
        }
    };

    // Never returns 0, which WinHTTP would take as unlimited: 2.5 s left gives 2500, and a
    // deadline 40 ms past gives 1.
    static int RemainingMs(HttpClock::time_point when) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - HttpClock::now()).count();
        return static_cast<int>(std::clamp<long long>(left, 1, 0x7fffffff));
    }

    // The request handle, or null once the watchdog closed it.
    HINTERNET Handle() {
        std::lock_guard lock(mutex_);
        return closed_ ? nullptr : request_;
    }

    // Closes the request at most once, whoever comes first. closed_ is set under the lock, and the
    // close itself happens outside it, so threads needing the mutex do not wait on WinHTTP.
    // request_ keeps its old value afterwards, which is why other code should go through Handle.
    void CloseRequest(Reason why) {
        HINTERNET h = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (closed_ || !request_) return;
            closed_ = true;
            if (reason_ == Reason::None) reason_ = why;
            h = request_;
        }
        WinHttpCloseHandle(h);
    }

    static HttpError ReasonError(Reason reason) {
        return MakeError(reason == Reason::Timeout ? HttpErrorKind::Timeout : HttpErrorKind::Cancelled);
    }

    // The error of a failed call: the watchdog's reason when it closed the
    // handle, else what WinHTTP said.
    HttpError Failure(DWORD code) {
        {
            std::lock_guard lock(mutex_);
            if (reason_ != Reason::None) return ReasonError(reason_);
        }
        return FromWinHttp(code);
    }

    // Fires once and ends. Cancellation is tested before the deadline, so when both are due the
    // caller sees Cancelled.
    void Watch() {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (ending_ || closed_) return;
            auto now = HttpClock::now();
            Reason fire = Reason::None;
            if (stopRequested_ || limits_.cancel.stop_requested() || (limits_.cancelAt && now >= *limits_.cancelAt)) {
                fire = Reason::Cancel;
            } else if (deadlineActive_ && now >= limits_.responseDeadline) {
                fire = Reason::Timeout;
            }
            if (fire != Reason::None) {
                // CloseRequest takes the same mutex, which is not recursive; calling it with the
                // lock held would deadlock.
                lock.unlock();
                CloseRequest(fire);
                return;
            }
            // Sleeps until the nearest limit, but no longer than a second: with the deadline 300
            // ms away it wakes after 300 ms. Spurious wake-ups just go round the loop again.
            auto until = now + std::chrono::seconds(1);
            if (deadlineActive_) until = std::min(until, limits_.responseDeadline);
            if (limits_.cancelAt) until = std::min(until, *limits_.cancelAt);
            cv_.wait_until(lock, until);
        }
    }

    // Asks twice, first for the size in bytes and then for the text; a missing header gives an
    // empty string. For "/login" the first call reports 14 bytes with the terminator, the second
    // 12 without it, so the text is cut to 6 characters.
    std::string QueryText(DWORD info) {
        HINTERNET h = Handle();
        if (!h) return {};
        DWORD size = 0;
        WinHttpQueryHeaders(h, info, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER, &size,
                            WINHTTP_NO_HEADER_INDEX);
        if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || size == 0) return {};
        std::wstring text(size / sizeof(wchar_t) + 1, L'\0');
        if (!WinHttpQueryHeaders(h, info, WINHTTP_HEADER_NAME_BY_INDEX, text.data(), &size, WINHTTP_NO_HEADER_INDEX)) {
            return {};
        }
        text.resize(size / sizeof(wchar_t));
        return win::Narrow(text);
    }

    HttpLimits limits_;
    HINTERNET connect_ = nullptr;
    HINTERNET request_ = nullptr;
    std::string body_;
    int status_ = 0;
    std::string location_;
    // Touched by Read alone, on the caller's thread, so it needs no lock.
    std::optional<HttpError> failure_;

    std::mutex mutex_;
    std::condition_variable cv_;
    bool closed_ = false;
    bool ending_ = false;
    bool stopRequested_ = false;
    bool deadlineActive_ = true;
    Reason reason_ = Reason::None;
    std::thread watchdog_;
    std::optional<std::stop_callback<Wake>> stopWake_;
};

}  // namespace

// Returns null with `error` set when Start fails; dropping the transfer then joins its watchdog
// and closes its handles.
std::unique_ptr<HttpTransfer> OpenHop(const HttpHop& hop, const HttpLimits& limits, HttpError& error) {
    auto transfer = std::make_unique<WinHttpTransfer>(limits);
    if (!transfer->Start(hop, error)) return nullptr;
    return transfer;
}

}  // namespace kz::detail
