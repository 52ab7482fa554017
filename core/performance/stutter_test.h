#pragma once
// A timed test of the processor's DPC and interrupt load while a
// highest-priority probe thread measures how late 1 ms sleeps return; it
// grades the machine "good", "warn" or "bad".
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

namespace kz {

struct StutterResult {
    int Samples = 0;
    double DpcAvg = 0;
    double DpcMax = 0;
    double IrqAvg = 0;
    double IrqMax = 0;
    double DpcRate = 0;
    double IrqRate = 0;
    double JitterP99Us = 0;
    double JitterMaxUs = 0;
    int Hitches = 0;
    std::string Level = "unknown";
    std::string Summary;
    std::vector<std::string> Tips;
    bool operator==(const StutterResult&) const = default;
};

std::string ToString(const StutterResult& r);

namespace StutterTest {

inline constexpr const char* kProbeThreadName = "KorvaneStutterProbe";
inline constexpr double kHitchUs = 4000;
inline constexpr std::size_t kWarmUpSamples = 20;

// `seconds` of sampling at a 500 ms pace (at least one step). `progress`
// gets a fraction 0..1 after each step; cancellation ends sampling early and
// the result is computed from what was gathered. Runs take turns in the
// process: sampling starts once this run's probe holds the timer owner
// "stutter", which waits for an earlier run's probe to release it.
StutterResult Run(int seconds, const std::function<void(double)>& progress = {}, std::stop_token cancel = {});

// (level, summary) for the averages and maxima (percent of processor time)
// and the 99th-percentile lateness (µs).
std::pair<std::string, std::string> Classify(double dpcAvg, double dpcMax, double irqAvg, double irqMax,
                                             double jitterP99Us);

std::vector<std::string> Tips(const std::string& level, std::optional<bool> onWifi, bool hasBattery);

// Everything after the sampling: the counters' readings, the probe's
// lateness values (µs, in order, warm-up included) and its hitch count.
struct Readings {
    std::vector<double> dpc, irq, dpcRate, irqRate;
};
StutterResult Grade(const Readings& readings, std::vector<double> lateness, int hitches, std::optional<bool> onWifi,
                    bool hasBattery);

}  // namespace StutterTest
}  // namespace kz
