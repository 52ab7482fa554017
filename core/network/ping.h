#pragma once
// ICMP ping, its figures, the per-user ping history and the Wi-Fi check.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz {

class LatencyResult {
public:
    LatencyResult(std::string target, int sent, std::vector<double> times)
        : target_(std::move(target)), sent_(sent), times_(std::move(times)) {}

    const std::string& Target() const { return target_; }
    int Sent() const { return sent_; }
    // Round-trip times in ms of the answered echoes, in the order sent, 1 decimal.
    const std::vector<double>& Times() const { return times_; }

    int Received() const { return static_cast<int>(times_.size()); }
    double Loss() const;
    std::optional<double> Avg() const;
    std::optional<double> Min() const;
    std::optional<double> Max() const;
    std::optional<double> Jitter() const;
    std::optional<double> P95() const;

    bool operator==(const LatencyResult&) const = default;

private:
    std::string target_;
    int sent_ = 0;
    std::vector<double> times_;
};

namespace Network {

inline constexpr int kEchoTimeoutMs = 1500;
inline constexpr std::size_t kHistoryLimit = 200;
inline constexpr std::string_view kHistoryFile = "ping_history.json";

struct Target {
    std::string_view Key;
    std::string_view Label;
    std::string_view Host;
};
extern const std::array<Target, 7> Targets;

// The address the background tick, the quick fixes and the self-test ping:
// the "network"."ping_target" setting (loopback in the Linux build).
std::string DefaultTarget();

// "^[A-Za-z0-9.-]{3,253}$".
bool IsValidHost(std::string_view target);

// Called on the pinging thread with (index, time) or (index, none) for a lost echo.
using PingProgress = std::function<void(int index, std::optional<double> time)>;

// An echo series with Ping's signature: the tests built on Ping take one so
// that their rules can be run over injected echoes.
using Pinger = std::function<LatencyResult(std::string_view target, int count, int pauseMs,
                                           const PingProgress& progress, std::stop_token cancel)>;

// Sends `count` echoes `pauseMs` apart. Throws InvalidArgument
// ("Destino no válido") for a target that is not a host name or address;
// everything else (no address, time-outs, send errors) shows as loss.
LatencyResult Ping(std::string_view target, int count, int pauseMs, const PingProgress& progress = {},
                   std::stop_token cancel = {});

// The rules of Ping over injected parts (tests): `resolve` gives the IPv4
// address, `echo` one echo's (answered, system round trip ms, measured ms),
// `pause` waits between echoes.
struct Echo {
    bool answered = false;
    std::uint32_t roundTripMs = 0;
    double measuredMs = 0;
};
struct PingParts {
    std::function<std::optional<std::uint32_t>(std::string_view)> resolve;
    std::function<Echo(std::uint32_t address)> echo;
    std::function<void(int ms)> pause;
};
LatencyResult PingWith(const PingParts& parts, std::string_view target, int count, int pauseMs,
                       const PingProgress& progress, std::stop_token cancel);

// The time recorded for an answered echo: the measured time, capped at the
// system's whole-ms round trip + 0.99 when it reports one; 1 decimal.
double EchoTime(double measuredMs, std::uint32_t roundTripMs);

// An IPv4 literal ("a.b.c.d", each 0-255), most significant byte first.
std::optional<std::uint32_t> ParseIpv4(std::string_view text);

// Appends a measurement to ping_history.json (the last 200 kept) and returns
// the entry.
JsonValue Record(std::string_view target, std::string_view host, const LatencyResult& result, std::string_view note);
// The last `n` entries recorded under `target`, oldest first.
std::vector<JsonValue> History(std::string_view target, int n);

// Whether the PC reaches the network over Wi-Fi (a cable wins); nothing
// when the interfaces cannot be listed.
std::optional<bool> OnWifi();

}  // namespace Network
}  // namespace kz
