/*
 * Measures latency with ICMP echoes, turns the times into figures, and keeps a history of
 * measurements on disk. Ping supplies the real resolver, echo sender and sleep as PingParts, and
 * PingWith runs the series over them, so the same rules hold for injected parts. The outcome is a
 * LatencyResult that holds just the answered times plus the number asked for; loss, average,
 * jitter and the rest are computed from those on request. Record and History share one JSON array
 * file, written by the first and filtered by the second.
 */
#include "core/network/ping.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/base/ascii.h"
#include "core/base/error_types.h"
#include "core/base/rounding.h"
#include "core/base/stats.h"
#include "core/platform/clock.h"
#include "core/platform/icmp.h"
#include "core/platform/net_interfaces.h"
#include "core/platform/reach.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/settings.h"

namespace kz {

// Loss is derived from the gap between echoes asked for and times held: 3 sent and 2 received
// gives 33.3. A series of no echoes counts as 0, which also avoids dividing by zero.
double LatencyResult::Loss() const {
    if (sent_ < 1) return 0;
    return RoundHalfEven(static_cast<double>(sent_ - Received()) * 100.0 / sent_, 1);
}

std::optional<double> LatencyResult::Avg() const {
    if (times_.empty()) return std::nullopt;
    double sum = 0;
    for (double t : times_) sum += t;
    return RoundHalfEven(sum / static_cast<double>(times_.size()), 1);
}

std::optional<double> LatencyResult::Min() const {
    if (times_.empty()) return std::nullopt;
    return *std::min_element(times_.begin(), times_.end());
}

std::optional<double> LatencyResult::Max() const {
    if (times_.empty()) return std::nullopt;
    return *std::max_element(times_.begin(), times_.end());
}

// The mean absolute difference between neighbouring times, so it depends on times_ staying in
// sending order: 10, 14, 11 gives (4 + 3) / 2 = 3.5. Lost echoes leave no gap, so the answers on
// either side of one are compared directly. A single time has no neighbour and yields nothing.
std::optional<double> LatencyResult::Jitter() const {
    if (times_.size() < 2) return std::nullopt;
    double sum = 0;
    for (std::size_t i = 1; i < times_.size(); ++i) sum += std::fabs(times_[i] - times_[i - 1]);
    return RoundHalfEven(sum / static_cast<double>(times_.size() - 1), 1);
}

std::optional<double> LatencyResult::P95() const {
    if (times_.empty()) return std::nullopt;
    // The percentile is taken from a copy, so times_ keeps the sending order that Jitter needs.
    std::vector<double> values = times_;
    return RoundHalfEven(Stats::PercentileUnsorted(values, 0.95), 1);
}

namespace Network {

// Hosts given as IPv4 literals go straight to the echoes in PingWith; the named ones pass through
// the resolver once per series.
const std::array<Target, 7> Targets{{
    {"cloudflare", "Cloudflare (1.1.1.1)", "1.1.1.1"},
    {"google", "Google DNS (8.8.8.8)", "8.8.8.8"},
    {"riot_na", "Riot (Norteamérica)", "104.160.131.3"},
    {"steam", "Steam (Valve)", "store.steampowered.com"},
    {"fortnite", "Epic Games", "www.epicgames.com"},
    {"aws_mia", "AWS Miami (us-east-1)", "dynamodb.us-east-1.amazonaws.com"},
    {"aws_sao", "AWS São Paulo (sa-east-1)", "dynamodb.sa-east-1.amazonaws.com"},
}};

std::string DefaultTarget() {
    return Settings::Text("network", "ping_target", "1.1.1.1");
}

// Checks length and characters, not form: "..." passes here, fails ParseIpv4 and is then left to
// the resolver.
bool IsValidHost(std::string_view target) {
    if (target.size() < 3 || target.size() > 253) return false;
    for (char c : target) {
        const bool ok =
            (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::optional<std::uint32_t> ParseIpv4(std::string_view text) {
    std::uint32_t address = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return std::nullopt;
        std::uint32_t value = 0;
        std::size_t digits = 0;
        // Reading stops after a fourth digit, which is enough to reject the part below and keeps
        // value at 9999 or less, so it cannot overflow.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
            value = value * 10 + static_cast<std::uint32_t>(text[i] - '0');
            ++i;
            ++digits;
        }
        if (digits > 3 || value > 255) return std::nullopt;
        address = (address << 8) | value;
        ++parts;
        if (parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    // Anything left after the fourth part, such as "1.2.3.4.5" or a trailing space, rejects the
    // whole text.
    if (i != text.size()) return std::nullopt;
    return address;
}

double EchoTime(double measuredMs, std::uint32_t roundTripMs) {
    // With a system round trip of 14 ms, a measured 16.3 is capped at 14.99 and recorded as 15.0,
    // while 14.3 is kept. A round trip of 0 gives no usable cap, so the measured time stands.
    const double time = roundTripMs > 0 ? std::min(measuredMs, roundTripMs + 0.99) : measuredMs;
    return RoundHalfEven(time, 1);
}

LatencyResult PingWith(const PingParts& parts, std::string_view target, int count, int pauseMs,
                       const PingProgress& progress, std::stop_token cancel) {
    if (!IsValidHost(target)) throw ArgumentException("Destino no válido");
    std::vector<double> times;
    std::optional<std::uint32_t> address = ParseIpv4(target);
    if (!address) address = parts.resolve(target);
    // An unresolved name returns at once as full loss: no echo is sent and progress is not called.
    if (!address) return LatencyResult(std::string(target), count, {});
    for (int i = 0; i < count; ++i) {
        // Cancellation is looked at before each echo, so an echo or pause already under way runs
        // to its end first.
        if (cancel.stop_requested()) break;
        const Echo echo = parts.echo(*address);
        std::optional<double> time;
        if (echo.answered) {
            time = EchoTime(echo.measuredMs, echo.roundTripMs);
            times.push_back(*time);
        }
        if (progress) progress(i, time);
        // No pause follows the last echo, so the result is not held back.
        if (i < count - 1) parts.pause(pauseMs);
    }
    return LatencyResult(std::string(target), count, std::move(times));
}

LatencyResult Ping(std::string_view target, int count, int pauseMs, const PingProgress& progress,
                   std::stop_token cancel) {
    // Checked here as well as in PingWith so that a bad target throws before the echo sender is
    // created.
    if (!IsValidHost(target)) throw ArgumentException("Destino no válido");
    Icmp::EchoSender sender;
    PingParts parts;
    parts.resolve = [](std::string_view host) { return Reach::Resolve(host); };
    // Captures the sender by reference, which holds because PingWith finishes before Ping returns.
    // The steady clock keeps system time changes out of the measurement.
    parts.echo = [&](std::uint32_t address) {
        const auto start = std::chrono::steady_clock::now();
        const Icmp::Reply reply = sender.Send(address, kEchoTimeoutMs);
        const double measured =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        return Echo{reply.answered, reply.roundTripMs, measured};
    };
    parts.pause = [](int ms) {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    };
    return PingWith(parts, target, count, pauseMs, progress, cancel);
}

namespace {

std::filesystem::path HistoryPath() {
    return Paths::DataDir() / kHistoryFile;
}

// A figure that does not exist, such as the average of a fully lost series, is stored as JSON
// null, so the key is still present.
JsonValue OrNull(const std::optional<double>& v) {
    return v ? JsonValue(*v) : JsonValue();
}

}  // namespace

JsonValue Record(std::string_view target, std::string_view host, const LatencyResult& result, std::string_view note) {
    JsonValue entry = JsonValue::object();
    entry["when"] = Clock::UnixSeconds();
    entry["target"] = Utf16Prefix(target, 80);
    entry["host"] = std::string(host);
    entry["avg"] = OrNull(result.Avg());
    entry["jitter"] = OrNull(result.Jitter());
    entry["loss"] = result.Loss();
    entry["min"] = OrNull(result.Min());
    entry["max"] = OrNull(result.Max());
    entry["sent"] = result.Sent();
    entry["received"] = result.Received();
    entry["note"] = Utf16Prefix(note, 80);

    const JsonValue old = JsonFile::LoadArray(HistoryPath());
    JsonValue all = JsonValue::array();
    for (const JsonValue& e : old) all.push_back(e);
    all.push_back(entry);
    JsonValue kept = JsonValue::array();
    // Index of the first entry to keep: with 201 entries and a limit of 200 it is 1, which drops
    // the oldest.
    const std::size_t from = all.size() > kHistoryLimit ? all.size() - kHistoryLimit : 0;
    for (std::size_t i = from; i < all.size(); ++i) kept.push_back(std::move(all[i]));
    JsonFile::Save(HistoryPath(), kept, true);
    return entry;
}

std::vector<JsonValue> History(std::string_view target, int n) {
    std::vector<JsonValue> matching;
    for (const JsonValue& e : JsonFile::LoadArray(HistoryPath()))
        if (Json::Str(e, "target") == target) matching.push_back(e);
    // Must come before the cast below: a negative n would turn into a huge size and let every
    // match through.
    if (n < 0) n = 0;
    // Drops from the front, so the newest n stay in order: 5 matches with n = 2 lose the first 3,
    // and n = 0 leaves none.
    if (matching.size() > static_cast<std::size_t>(n)) matching.erase(matching.begin(), matching.end() - n);
    return matching;
}

std::optional<bool> OnWifi() {
    const auto list = NetInterfaces::List();
    if (!list) return std::nullopt;
    bool wifi = false, ethernet = false;
    for (const NetInterfaces::Interface& i : *list) {
        if (!i.Up || i.Type == NetInterfaces::Kind::Loopback) continue;
        // Virtual adapters can present themselves as Ethernet and would otherwise pass for a
        // cable.
        if (Ascii::ContainsIgnoreCase(i.Description, "Virtual") || i.Name.starts_with("vEthernet")) continue;
        wifi = wifi || i.Type == NetInterfaces::Kind::Wifi;
        ethernet = ethernet || i.Type == NetInterfaces::Kind::Ethernet;
    }
    // True needs an active Wi-Fi interface and no active Ethernet one; with neither the answer is
    // false, not nothing.
    if (!wifi || ethernet) return false;
    return true;
}

}  // namespace Network
}  // namespace kz
