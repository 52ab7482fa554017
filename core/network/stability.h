#pragma once
// The stability test: one host pinged twice a second for a while, judged by
// loss, spikes and runs of lost echoes.
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>

#include "core/network/ping.h"

namespace kz {

struct StabilityResult {
    std::string Host;
    int Sent = 0;  // echoes attempted (fewer when cancelled; 0 when the host did not resolve)
    int Received = 0;
    double Loss = 0;  // per cent of Sent, 1 decimal
    std::optional<double> Avg;
    std::optional<double> Median;
    std::optional<double> Jitter;  // mean change between consecutive answers; 0 with one answer
    int Spikes = 0;                // answers above twice the median and 15 ms over it
    int LongestLoss = 0;           // longest run of consecutive lost echoes
    std::string Level;             // "ok", "warn" or "bad"
    std::string Summary;

    bool operator==(const StabilityResult&) const = default;
};

namespace Network {

inline constexpr int kStabilityPauseMs = 500;

// Called once per echo on the pinging thread: (index from 0, planned total, time or none).
using StabilityProgress = std::function<void(int index, int total, std::optional<double> time)>;

// Pings `host` max(10, 2 × seconds) times 500 ms apart and judges the run.
// Blocking. An invalid host throws Ping's ArgumentException ("Destino no
// válido"); a host that never answers (or does not resolve) gives the
// "Sin respuesta" result.
StabilityResult Stability(std::string_view host, int seconds, const StabilityProgress& progress = {},
                          std::stop_token cancel = {});
StabilityResult StabilityWith(const Pinger& ping, std::string_view host, int seconds, const StabilityProgress& progress,
                              std::stop_token cancel);

// The judgement of a run's samples (an answer's time, or none for a lost echo).
StabilityResult JudgeStability(std::string_view host, const std::vector<std::optional<double>>& samples);

}  // namespace Network
}  // namespace kz
