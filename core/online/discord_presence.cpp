/*
 * Keeps the chat client's profile showing the current page and score. The public setters store a
 * value in the shared State and signal; the detached Run thread does all the pipe work: connect,
 * handshake and reply, then one activity frame and its reply at a time. Run wakes on a signal or a
 * timeout and reads the state again each round, so several quick changes collapse into the latest
 * one. State is held by shared pointer on both sides because the thread may outlive the object.
 */
#include "core/online/discord_presence.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "core/base/version.h"
#include "core/online/updates.h"
#include "core/platform/clock.h"
#include "core/platform/gcrypt_setup.h"
#include "core/platform/http.h"
#include "core/platform/local_ipc.h"
#include "core/platform/threads.h"
#include "core/storage/settings.h"

namespace kz {
namespace {

using namespace std::chrono_literals;
using Mono = Clock::MonoTime;

// Only a ceiling: SetEnabled signals, so switching on does not wait for it.
constexpr auto kIdleWait = 60s;
constexpr auto kRetryWait = 30s;
// Least time between two sent activities, however often the page changes.
constexpr auto kMinGap = 20s;
constexpr auto kResend = 60s;
constexpr auto kConnectTimeout = 300ms;
constexpr auto kReadTimeout = 5s;
// A client that stops reading (a stalled chat client) holds a write no
// longer than this.
constexpr auto kWriteTimeout = 5s;
constexpr std::size_t kLabelLength = 48;

std::string Setting(std::string_view key) {
    return Settings::Text("discord_presence", key);
}

// Splits on the space character only and rejoins the words with one space, so "  a   b " becomes
// "a b"; tabs and line breaks are kept.
std::string CollapseSpaces(std::string_view text) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == ' ') ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ') ++i;
        if (i > start) {
            if (!out.empty()) out += ' ';
            out.append(text.substr(start, i - start));
        }
    }
    return out;
}

bool IsDecimal(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Shifting gives the same little-endian bytes on any machine: 258 is written as 02 01 00 00.
void PutLe32(std::string& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xff);
}

// Each byte goes through unsigned char first; a signed char such as 0xff would otherwise widen to
// 0xffffffff and spoil the upper bytes.
std::uint32_t GetLe32(const char* p) {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= static_cast<std::uint32_t>(static_cast<unsigned char>(p[i])) << (8 * i);
    return v;
}

}  // namespace

struct DiscordPresence::State {
    std::mutex mutex;
    std::condition_variable wake;
    bool signalled = false;  // auto-reset event
    std::atomic<bool> enabled{true};
    std::stop_source stop;
    bool finished = false;
    std::condition_variable finishedCv;
    PresenceActivity activity;
    // Written once before the thread starts, so Run reads it without the mutex.
    std::int64_t startMs = 0;

    // The flag is set under the mutex so that a signal sent while the thread is busy, or just
    // about to sleep, is not lost.
    void Signal() {
        {
            std::lock_guard lock(mutex);
            signalled = true;
        }
        wake.notify_all();
    }
    // Returns at once if a signal came since the last wait. Several signals count as one, and the
    // flag is also cleared after a timeout.
    void Wait(Clock::MonoTime::duration d) {
        std::unique_lock lock(mutex);
        wake.wait_for(lock, d, [this] { return signalled; });
        signalled = false;
    }
};

namespace {

using State = DiscordPresence::State;

bool Write(LocalIpc::Connection& c, std::int32_t op, const std::string& json, std::stop_token stop) {
    const std::string frame = DiscordPresence::Frame(op, json);
    return c.Write(frame.data(), frame.size(), kWriteTimeout, stop);
}

// One complete reply frame, its content never looked at.
bool Read(LocalIpc::Connection& c, std::stop_token stop) {
    char header[8];
    if (!c.ReadExact(header, sizeof header, kReadTimeout, stop)) return false;
    // The length sits after the four opcode bytes, which are not checked. It is limited before it
    // sizes the buffer; a larger claim fails the read and makes the caller drop the connection.
    std::uint32_t length = GetLe32(header + 4);
    if (length > DiscordPresence::MaxReplyLength) return false;
    std::string body(length, '\0');
    return length == 0 || c.ReadExact(body.data(), length, kReadTimeout, stop);
}

// Tries the endpoints 0 to 9 in turn. An open one counts only when it takes the handshake and
// answers it; otherwise it is closed and the next is tried. Null means that none answered or a
// stop was requested.
std::unique_ptr<LocalIpc::Connection> Connect(const std::string& appId, std::stop_token stop) {
    const std::string hello = DiscordPresence::Handshake(appId).dump();
    for (int i = 0; i <= 9 && !stop.stop_requested(); ++i) {
        std::unique_ptr<LocalIpc::Connection> c = LocalIpc::Open(i, kConnectTimeout);
        if (c && Write(*c, DiscordPresence::OpHandshake, hello, stop) && Read(*c, stop)) return c;
    }
    return nullptr;
}

// The thread holds its own reference to the state: after a late Dispose it
// touches nothing the object owned.
void Run(std::shared_ptr<State> s) {
    Threads::NameCurrent("KorvaneDiscord");
    std::stop_token stop = s->stop.get_token();
    std::unique_ptr<LocalIpc::Connection> pipe;
    std::optional<std::string> lastSent;
    std::optional<Mono> lastSendAt;
    while (!stop.stop_requested()) {
        // Dropping the pipe and lastSent makes the next enabling connect and send afresh.
        // lastSendAt is kept, so a quick off and on still respects kMinGap.
        if (!s->enabled) {
            pipe.reset();
            lastSent.reset();
            s->Wait(kIdleWait);
            continue;
        }
        const std::string appId = Setting("application_id");
        if (!pipe) {
            // No application registered: nothing to talk to.
            if (IsDecimal(appId)) pipe = Connect(appId, stop);
            if (!pipe) {
                s->Wait(kRetryWait);
                continue;
            }
        }
        // Copied under the lock and used outside it, so SetActivity never waits for slow pipe
        // traffic.
        PresenceActivity activity;
        {
            std::lock_guard lock(s->mutex);
            activity = s->activity;
        }
        JsonValue command =
            DiscordPresence::Payload(activity, s->startMs, LocalIpc::ProcessId(), DiscordPresence::NewNonce());
        // Only the activity part is compared: the full command carries a new nonce each round and
        // would always look changed.
        const std::string text = command["args"]["activity"].dump();
        const Mono now = Clock::Monotonic();
        const bool due = text != lastSent || !lastSendAt || now - *lastSendAt > kResend;
        if (!due) {
            s->Wait(kRetryWait);
            continue;
        }
        // Too early to send. After the wait the loop starts over with the newest activity: sent at
        // 0 s and changed at 5 s, it waits 15 s and sends what is current at 20 s.
        if (lastSendAt && now - *lastSendAt < kMinGap) {
            s->Wait(kMinGap - (now - *lastSendAt));
            continue;
        }
        // The reply must be read even though its content is unused, or it would be taken for the
        // answer to the next frame. On failure lastSent is cleared so that the same activity goes
        // out again over a new pipe.
        if (!Write(*pipe, DiscordPresence::OpFrame, command.dump(), stop) || !Read(*pipe, stop)) {
            pipe.reset();
            lastSent.reset();
            s->Wait(kRetryWait);
            continue;
        }
        lastSent = text;
        lastSendAt = now;
        s->Wait(kRetryWait);
    }
    pipe.reset();
    {
        // Set under the mutex that Dispose waits with, so the wake-up cannot fall between its
        // check and its sleep.
        std::lock_guard lock(s->mutex);
        s->finished = true;
    }
    s->finishedCv.notify_all();
}

}  // namespace

// The state must be filled in before the thread starts. The thread is detached and gets its own
// copy of the pointer, so nothing joins it.
DiscordPresence::DiscordPresence(bool enabled) : state_(std::make_shared<State>()) {
    state_->enabled = enabled;
    state_->startMs = static_cast<std::int64_t>(Clock::UnixSeconds() * 1000.0);
    std::thread(Run, state_).detach();
}

DiscordPresence::~DiscordPresence() {
    Dispose();
}

void DiscordPresence::SetActivity(std::string_view pageLabel, std::optional<std::int32_t> score, std::int32_t applied,
                                  std::int32_t total) {
    {
        std::lock_guard lock(state_->mutex);
        state_->activity = PresenceActivity{std::string(pageLabel), score, applied, total};
    }
    state_->Signal();
}

// The flag is atomic and is stored before the signal, so the woken thread sees the new value.
void DiscordPresence::SetEnabled(bool enabled) {
    state_->enabled = enabled;
    state_->Signal();
}

bool DiscordPresence::Enabled() const {
    return state_->enabled;
}

// A second call returns at once, which lets the destructor follow an explicit Dispose. The stop is
// requested before the signal so the woken loop ends, and Signal comes before the lock because it
// takes the same mutex.
void DiscordPresence::Dispose() {
    if (state_->stop.stop_requested()) return;
    state_->stop.request_stop();
    state_->Signal();
    std::unique_lock lock(state_->mutex);
    state_->finishedCv.wait_for(lock, 250ms, [this] { return state_->finished; });
}

// An 8-byte header, opcode then byte length of the text, both little-endian, followed by the JSON
// without a terminator.
std::string DiscordPresence::Frame(std::int32_t opcode, std::string_view json) {
    std::string out;
    PutLe32(out, static_cast<std::uint32_t>(opcode));
    PutLe32(out, static_cast<std::uint32_t>(json.size()));
    out.append(json);
    return out;
}

JsonValue DiscordPresence::Handshake(std::string_view applicationId) {
    JsonValue j = JsonValue::object();
    j["v"] = 1;
    j["client_id"] = std::string(applicationId);
    return j;
}

// Values are forced into range for display: a score of 130 shows as 100 and a negative count as 0.
// Without a score the counts are ignored and the texts say that analysis is under way.
JsonValue DiscordPresence::Activity(const PresenceActivity& a, std::int64_t startUnixMs) {
    const std::string label = Utf16Prefix(CollapseSpaces(a.pageLabel), kLabelLength);
    std::string details, state;
    if (a.score) {
        details = label + " · " + std::to_string(std::clamp(*a.score, 0, 100)) + "% optimizado";
        state = std::to_string(std::max(a.applied, 0)) + "/" + std::to_string(std::max(a.total, 0)) +
                " ajustes recomendados";
    } else {
        details = label + " · preparando equipo";
        state = "Analizando ajustes recomendados";
    }
    const std::string site = Setting("site_url");
    // Stays empty when the configured site does not parse as a URL; the texts are still built.
    std::string siteHost;
    if (auto url = detail::ParseHttpUrl(site)) siteHost = url->host;
    JsonValue j = JsonValue::object();
    j["name"] = "KORVANE Zorariviv";
    j["type"] = 0;
    j["status_display_type"] = 0;
    j["details"] = details;
    j["state"] = state;
    j["timestamps"] = {{"start", startUnixMs}};
    JsonValue assets = JsonValue::object();
    assets["large_image"] = Setting("image_url");
    assets["large_text"] = std::string("KORVANE Zorariviv ") + AppVersion + " · " + siteHost;
    assets["large_url"] = site;
    j["assets"] = assets;
    JsonValue b1 = JsonValue::object(), b2 = JsonValue::object();
    b1["label"] = "Visitar la tienda";
    b1["url"] = site;
    b2["label"] = "Descargar KORVANE Zorariviv";
    b2["url"] = Setting("download_url");
    j["buttons"] = JsonValue::array({b1, b2});
    return j;
}

JsonValue DiscordPresence::Payload(const PresenceActivity& activity, std::int64_t startUnixMs, long pid,
                                   std::string_view nonce) {
    JsonValue j = JsonValue::object();
    j["cmd"] = "SET_ACTIVITY";
    j["nonce"] = std::string(nonce);
    JsonValue args = JsonValue::object();
    args["pid"] = pid;
    args["activity"] = Activity(activity, startUnixMs);
    j["args"] = args;
    return j;
}

// Random bytes in the form of a version 4 UUID. The masks fix the version and variant bits, so
// 0xa7 in byte 6 becomes 0x47, and the dashes give groups of 8-4-4-4-12 digits.
std::string DiscordPresence::NewNonce() {
    ::kz::detail::EnsureGcrypt();
    unsigned char b[16];
    gcry_create_nonce(b, sizeof b);
    b[6] = static_cast<unsigned char>((b[6] & 0x0f) | 0x40);
    b[8] = static_cast<unsigned char>((b[8] & 0x3f) | 0x80);
    static const char* d = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) out += '-';
        out += d[b[i] >> 4];
        out += d[b[i] & 15];
    }
    return out;
}

}  // namespace kz
