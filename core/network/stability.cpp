/*
 * Runs a series of pings against one host and turns the times into a verdict with a Spanish
 * summary. Stability passes the real Ping to StabilityWith, which collects one optional time per
 * echo through a callback and reports progress as it goes. Once the pinger has returned,
 * JudgeStability works on the collected list alone, so the same samples give the same result
 * without any network.
 */
#include "core/network/stability.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "core/base/rounding.h"
#include "core/base/stats.h"

namespace kz::Network {
namespace {

constexpr const char* kNoAnswer = "Sin respuesta: no hay conexión con ese destino o bloquea el ping.";

const char* SummaryOf(std::string_view level) {
    if (level == "ok") return "Conexión estable durante toda la prueba.";
    if (level == "warn") return "Conexión utilizable, con algunos picos o pérdidas sueltas.";
    return "Conexión inestable: hubo cortes o muchos picos. Prueba con cable, reinicia el router o comprueba si "
           "alguien descarga a la vez.";
}

}  // namespace

StabilityResult JudgeStability(std::string_view host, const std::vector<std::optional<double>>& samples) {
    StabilityResult r;
    r.Host = std::string(host);
    r.Sent = static_cast<int>(samples.size());
    std::vector<double> times;
    for (const auto& s : samples)
        if (s) times.push_back(*s);
    r.Received = static_cast<int>(times.size());
    // Covers an empty list as well as a run of lost echoes, and leaves before the divisions below.
    // Avg, Median and Jitter stay unset here.
    if (times.empty()) {
        r.Loss = 100;
        r.Level = "bad";
        r.Summary = kNoAnswer;
        return r;
    }

    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const double median = Stats::Percentile(sorted, 0.5);
    // Both limits must be passed: with a median of 10 ms the 15 ms margin decides (above 25), with
    // 40 ms the doubling does (above 80).
    for (double t : times)
        if (t > 2 * median && t > median + 15) ++r.Spikes;

    int run = 0;
    for (const auto& s : samples) {
        run = s ? 0 : run + 1;
        r.LongestLoss = std::max(r.LongestLoss, run);
    }

    r.Loss = RoundHalfEven(static_cast<double>(r.Sent - r.Received) * 100.0 / r.Sent, 1);
    double jitter = 0;
    // Lost echoes are absent from times, so answers on both sides of a gap count as neighbours:
    // 10, lost, 30, 20 gives (20 + 10) / 2 = 15.
    if (times.size() >= 2) {
        double sum = 0;
        for (std::size_t i = 1; i < times.size(); ++i) sum += std::fabs(times[i] - times[i - 1]);
        jitter = RoundHalfEven(sum / static_cast<double>(times.size() - 1), 1);
    }
    r.Jitter = jitter;

    // Integer division: 10 to 19 echoes allow one spike, fewer than 10 allow none. Loss is
    // compared after rounding, so one lost echo in 51 (1.96) counts as 2.0.
    if (r.Loss >= 2 || r.LongestLoss >= 3 || r.Spikes > r.Sent / 10)
        r.Level = "bad";
    else if (r.Loss > 0 || r.Spikes > 0 || jitter > 10)
        r.Level = "warn";
    else
        r.Level = "ok";
    r.Summary = SummaryOf(r.Level);

    double sum = 0;
    for (double t : times) sum += t;
    r.Avg = RoundHalfEven(sum / static_cast<double>(times.size()), 1);
    r.Median = RoundHalfEven(median, 1);
    return r;
}

StabilityResult StabilityWith(const Pinger& ping, std::string_view host, int seconds, const StabilityProgress& progress,
                              std::stop_token cancel) {
    // At two echoes per second, 3 seconds gives 6 and is raised to 10, while 30 gives 60.
    const int total = std::max(10, 2 * seconds);
    std::vector<std::optional<double>> samples;
    samples.reserve(static_cast<std::size_t>(total));
    ping(
        host, total, kStabilityPauseMs,
        [&](int index, std::optional<double> time) {
            samples.push_back(time);
            if (progress) progress(index, total, time);
        },
        cancel);
    return JudgeStability(host, samples);
}

StabilityResult Stability(std::string_view host, int seconds, const StabilityProgress& progress,
                          std::stop_token cancel) {
    return StabilityWith([](std::string_view target, int count, int pauseMs, const PingProgress& p,
                            std::stop_token c) { return Ping(target, count, pauseMs, p, c); },
                         host, seconds, progress, cancel);
}

}  // namespace kz::Network
