// The HTTP client's backend on Linux: libcurl, one easy handle per hop driven
// through its own multi handle, so that a hop can wait for its headers, be
// read as a stream and be interrupted at any moment (cancellation, the
// response deadline) without curl's coarse progress callback. Names resolve
// and sockets open only under the reach rule (core/platform/reach.h): curl
// is pinned to the address the rule resolved and asks before every socket,
// so it makes no DNS query and connects nowhere else.
#include <arpa/inet.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <mutex>
#include <optional>

#include "core/base/ascii.h"
#include "core/platform/curl_library_posix.h"
#include "core/platform/http.h"
#include "core/platform/reach.h"

namespace kz::detail {
namespace {

// Only reached once OpenHop has found the library.
const CurlLibrary& Lib() {
    std::string why;
    return *CurlLibrary::Get(why);
}

// Connections, DNS answers and TLS sessions are shared by every request of
// the process, as one client would.
class CurlGlobal {
public:
    CurlGlobal() {
        Lib().global_init(CURL_GLOBAL_DEFAULT);
        share_ = Lib().share_init();
        if (share_) {
            Lib().share_setopt(share_, CURLSHOPT_LOCKFUNC, &CurlGlobal::Lock);
            Lib().share_setopt(share_, CURLSHOPT_UNLOCKFUNC, &CurlGlobal::Unlock);
            Lib().share_setopt(share_, CURLSHOPT_USERDATA, this);
            Lib().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_DNS);
            Lib().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_SSL_SESSION);
            Lib().share_setopt(share_, CURLSHOPT_SHARE, CURL_LOCK_DATA_CONNECT);
        }
    }
    CURLSH* Share() const { return share_; }

private:
    static void Lock(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<CurlGlobal*>(user)->Mutex(data).lock();
    }
    static void Unlock(CURL*, curl_lock_data data, void* user) { static_cast<CurlGlobal*>(user)->Mutex(data).unlock(); }
    std::mutex& Mutex(curl_lock_data data) {
        auto i = static_cast<std::size_t>(data);
        return mutexes_[i < kSlots ? i : 0];
    }
    static constexpr std::size_t kSlots = CURL_LOCK_DATA_LAST;
    CURLSH* share_ = nullptr;
    std::mutex mutexes_[kSlots];
};

CurlGlobal& Global() {
    // Lives as long as the process: workers may still be in a request at exit.
    static CurlGlobal* global = new CurlGlobal();
    return *global;
}

std::string_view TrimLine(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

HttpError FromCurl(CURLcode code, const char* detail) {
    std::string text = detail && *detail ? detail : Lib().easy_strerror(code);
    switch (code) {
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return MakeError(HttpErrorKind::NameResolution, text);
        case CURLE_COULDNT_CONNECT:
            return MakeError(HttpErrorKind::Connect, text);
        case CURLE_OPERATION_TIMEDOUT:
            return MakeError(HttpErrorKind::Timeout, text);
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_CRL_BADFILE:
        case CURLE_SSL_INVALIDCERTSTATUS:
            return MakeError(HttpErrorKind::Tls, text);
        case CURLE_UNSUPPORTED_PROTOCOL:
        case CURLE_URL_MALFORMAT:
            return MakeError(HttpErrorKind::InvalidUrl, text);
        default:
            return MakeError(HttpErrorKind::Protocol, text);
    }
}

class CurlTransfer final : public HttpTransfer {
public:
    CurlTransfer(const HttpHop& hop, const HttpLimits& limits, curl_slist* pin) : limits_(limits), pin_(pin) {
        if (hop.sendBody && hop.body) body_ = *hop.body;
        errorText_[0] = '\0';
        easy_ = Lib().easy_init();
        multi_ = Lib().multi_init();
        if (!easy_ || !multi_) return;
        CURL* e = easy_;
        Lib().easy_setopt(e, CURLOPT_URL, hop.url.c_str());
        // No proxy: the Linux build reaches only loopback, and a proxy's name
        // would be looked up outside the reach rule.
        Lib().easy_setopt(e, CURLOPT_PROXY, "");
        Lib().easy_setopt(e, CURLOPT_OPENSOCKETFUNCTION, &CurlTransfer::OnOpenSocket);
        Lib().easy_setopt(e, CURLOPT_OPENSOCKETDATA, this);
        if (pin_) Lib().easy_setopt(e, CURLOPT_CONNECT_TO, pin_);
        Lib().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
        Lib().easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
        Lib().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);  // followed by the client, under its own rules
        Lib().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        Lib().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        Lib().easy_setopt(e, CURLOPT_ACCEPT_ENCODING, "");  // every encoding this libcurl decodes
        Lib().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
        Lib().easy_setopt(e, CURLOPT_USERAGENT, limits.userAgent.c_str());
        Lib().easy_setopt(e, CURLOPT_ERRORBUFFER, errorText_);
        // A proxy's own answer to CONNECT is no part of the response.
        Lib().easy_setopt(e, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
        Lib().easy_setopt(e, CURLOPT_HEADERFUNCTION, &CurlTransfer::OnHeader);
        Lib().easy_setopt(e, CURLOPT_HEADERDATA, this);
        Lib().easy_setopt(e, CURLOPT_WRITEFUNCTION, &CurlTransfer::OnBody);
        Lib().easy_setopt(e, CURLOPT_WRITEDATA, this);
        if (CURLSH* share = Global().Share()) Lib().easy_setopt(e, CURLOPT_SHARE, share);
        if (!limits.trustedRootsPem.empty()) {
            curl_blob roots{};
            roots.data = const_cast<char*>(limits.trustedRootsPem.data());
            roots.len = limits.trustedRootsPem.size();
            roots.flags = CURL_BLOB_COPY;
            Lib().easy_setopt(e, CURLOPT_CAINFO_BLOB, &roots);
        }

        // No "Expect: 100-continue" pause before large uploads.
        headers_ = Lib().slist_append(headers_, "Expect:");
        if (hop.headers) {
            for (const auto& [name, value] : *hop.headers) {
                std::string line = name + ": " + value;
                if (line.find_first_of("\r\n") != std::string::npos) continue;
                headers_ = Lib().slist_append(headers_, line.c_str());
            }
        }
        Lib().easy_setopt(e, CURLOPT_HTTPHEADER, headers_);

        const std::string method = Ascii::Upper(hop.method);
        if (method == "HEAD") {
            Lib().easy_setopt(e, CURLOPT_NOBODY, 1L);
        } else if (method != "GET" || hop.sendBody) {
            if (method != "POST") Lib().easy_setopt(e, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
            if (hop.sendBody) {
                Lib().easy_setopt(e, CURLOPT_POSTFIELDS, body_.data());
                Lib().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body_.size()));
            }
        }
        if (Lib().multi_add_handle(multi_, easy_) == CURLM_OK) added_ = true;
    }

    ~CurlTransfer() override {
        stopWake_.reset();  // waits for a wake-up running on another thread
        if (added_) Lib().multi_remove_handle(multi_, easy_);
        if (easy_) Lib().easy_cleanup(easy_);
        if (multi_) Lib().multi_cleanup(multi_);
        if (headers_) Lib().slist_free_all(headers_);
        if (pin_) Lib().slist_free_all(pin_);
    }

    // Waits for the response headers; false with `error` set on failure.
    bool Start(HttpError& error) {
        if (!added_) {
            error = MakeError(HttpErrorKind::Protocol, "no se pudo preparar la solicitud");
            return false;
        }
        stopWake_.emplace(limits_.cancel, Wake{this});
        Pump([this] { return headersDone_; });
        if (failure_) {
            error = *failure_;
            return false;
        }
        if (!headersDone_) {
            error = MakeError(HttpErrorKind::Protocol, "el servidor no envió una respuesta");
            return false;
        }
        return true;
    }

    int Status() const override { return status_; }
    std::string Location() const override { return location_; }
    void HeadersDelivered() override { deadlineActive_ = limits_.deadlineCoversBody; }

    HttpRead Read(char* buffer, std::size_t size) override {
        if (size == 0) return {};
        if (!failure_ && (stopRequested_ || limits_.cancel.stop_requested())) {
            failure_ = MakeError(HttpErrorKind::Cancelled);
        }
        if (failure_) return {0, *failure_};
        if (pendingPos_ >= pending_.size()) {
            pending_.clear();
            pendingPos_ = 0;
            if (paused_) {
                paused_ = false;
                Lib().easy_pause(easy_, CURLPAUSE_CONT);
            }
            if (pending_.empty() && !done_) Pump([this] { return !pending_.empty(); });
        }
        if (pendingPos_ < pending_.size()) {
            std::size_t n = std::min(size, pending_.size() - pendingPos_);
            std::memcpy(buffer, pending_.data() + pendingPos_, n);
            pendingPos_ += n;
            return {n, {}};
        }
        if (failure_) return {0, *failure_};
        return {};
    }

private:
    struct Wake {
        CurlTransfer* self;
        void operator()() const noexcept {
            self->stopRequested_ = true;
            Lib().multi_wakeup(self->multi_);
        }
    };

    // Drives the transfer until `ready` holds, the transfer ends, fails or
    // one of its limits strikes.
    template <class Ready>
    void Pump(Ready ready) {
        using namespace std::chrono;
        while (!ready() && !done_ && !failure_) {
            auto now = HttpClock::now();
            if (stopRequested_ || limits_.cancel.stop_requested() || (limits_.cancelAt && now >= *limits_.cancelAt)) {
                failure_ = MakeError(HttpErrorKind::Cancelled);
                return;
            }
            if (deadlineActive_ && now >= limits_.responseDeadline) {
                failure_ = MakeError(HttpErrorKind::Timeout);
                return;
            }
            int running = 0;
            if (Lib().multi_perform(multi_, &running) != CURLM_OK) {
                failure_ = MakeError(HttpErrorKind::Protocol, "fallo interno del cliente HTTP");
                return;
            }
            int left = 0;
            while (CURLMsg* msg = Lib().multi_info_read(multi_, &left)) {
                if (msg->msg == CURLMSG_DONE && msg->easy_handle == easy_) {
                    done_ = true;
                    if (msg->data.result != CURLE_OK) failure_ = FromCurl(msg->data.result, errorText_);
                }
            }
            if (ready() || done_ || failure_) break;
            auto wait = milliseconds(1000);
            if (deadlineActive_)
                wait = std::min(wait, duration_cast<milliseconds>(limits_.responseDeadline - now) + milliseconds(1));
            if (limits_.cancelAt)
                wait = std::min(wait, duration_cast<milliseconds>(*limits_.cancelAt - now) + milliseconds(1));
            if (wait.count() < 1) wait = milliseconds(1);
            Lib().multi_poll(multi_, nullptr, 0, static_cast<int>(wait.count()), nullptr);
        }
    }

    // Every socket curl opens (to the server, for each address it tries).
    static curl_socket_t OnOpenSocket(void*, curlsocktype, curl_sockaddr* address) {
        if (!address || !Reach::MaySendTo(&address->addr, address->addrlen)) return CURL_SOCKET_BAD;
        return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlTransfer*>(user);
        size_t n = size * count;
        std::string_view line(data, n);
        if (Ascii::StartsWithIgnoreCase(line, "HTTP/")) {
            self->location_.clear();  // a new response (after a 1xx)
        } else if (Ascii::StartsWithIgnoreCase(line, "location:")) {
            self->location_ = std::string(TrimLine(line.substr(9)));
        } else if (TrimLine(line).empty()) {
            long code = 0;
            Lib().easy_getinfo(self->easy_, CURLINFO_RESPONSE_CODE, &code);
            if (code >= 200) {
                self->status_ = static_cast<int>(code);
                self->headersDone_ = true;
            }
        }
        return n;
    }

    static size_t OnBody(char* data, size_t size, size_t count, void* user) {
        auto* self = static_cast<CurlTransfer*>(user);
        size_t n = size * count;
        // Keep at most about a megabyte waiting; curl holds the rest until
        // the reader catches up.
        if (self->pending_.size() - self->pendingPos_ > kMaxPending) {
            self->paused_ = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        self->pending_.append(data, n);
        return n;
    }

    static constexpr std::size_t kMaxPending = 1024 * 1024;

    HttpLimits limits_;
    curl_slist* pin_ = nullptr;  // owned: the address curl connects to, under the reach rule
    std::string body_;
    CURL* easy_ = nullptr;
    CURLM* multi_ = nullptr;
    curl_slist* headers_ = nullptr;
    bool added_ = false;
    char errorText_[CURL_ERROR_SIZE];

    bool headersDone_ = false;
    int status_ = 0;
    std::string location_;
    bool deadlineActive_ = true;

    std::string pending_;
    std::size_t pendingPos_ = 0;
    bool paused_ = false;
    bool done_ = false;
    std::optional<HttpError> failure_;

    std::atomic<bool> stopRequested_{false};
    std::optional<std::stop_callback<Wake>> stopWake_;
};

// Looks the hop's host up under the reach rule and pins curl's connection
// to that address with a connect-to entry that matches any host and port,
// so that curl itself never resolves a name, whatever it reads from the
// address. False with `error` set when the host does not resolve.
bool PinAddress(const std::string& url, curl_slist*& pin, HttpError& error) {
    const std::optional<HttpUrl> parsed = ParseHttpUrl(url);
    if (!parsed) {
        error = MakeError(HttpErrorKind::InvalidUrl);
        return false;
    }
    const std::string& host = parsed->host;
    std::string target;
    unsigned char scratch[sizeof(in6_addr)];
    if (::inet_pton(AF_INET6, host.c_str(), scratch) == 1) {
        target = "[" + host + "]";
    } else if (const std::optional<std::uint32_t> address = Reach::Resolve(host)) {
        in_addr a{};
        a.s_addr = htonl(*address);
        char text[INET_ADDRSTRLEN] = {};
        ::inet_ntop(AF_INET, &a, text, sizeof text);
        target = text;
    } else {
        error = MakeError(HttpErrorKind::NameResolution, host);
        return false;
    }
    const std::string entry = "::" + target + ":" + std::to_string(parsed->port);
    pin = Lib().slist_append(nullptr, entry.c_str());
    return true;
}

}  // namespace

std::unique_ptr<HttpTransfer> OpenHop(const HttpHop& hop, const HttpLimits& limits, HttpError& error) {
    std::string why;
    if (!CurlLibrary::Get(why)) {
        error = MakeError(HttpErrorKind::Protocol, why);
        return nullptr;
    }
    curl_slist* pin = nullptr;
    if (!PinAddress(hop.url, pin, error)) return nullptr;
    auto transfer = std::make_unique<CurlTransfer>(hop, limits, pin);
    if (!transfer->Start(error)) return nullptr;
    return transfer;
}

}  // namespace kz::detail
