/*
 * Times repeated short sleeps on the steady clock and reduces the durations to figures rounded to
 * three decimals. Measure decides about the timer: without a hold it goes straight to MeasureCore,
 * with one it takes the process-wide lock, holds the resolution, measures and releases.
 * MeasureCore collects the durations and passes them to Summarise, which only does arithmetic and
 * needs no sleeping of its own.
 */
#include "core/performance/sleep_test.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <sstream>
#include <thread>

#include "core/base/rounding.h"
#include "core/base/stats.h"
#include "core/engine/timer_resolution.h"

namespace kz {

std::string ToString(const SleepPrecision& p) {
    std::ostringstream out;
    out << "SleepPrecision { TargetMs = " << p.TargetMs << ", AvgMs = " << p.AvgMs << ", P99Ms = " << p.P99Ms
        << ", MaxMs = " << p.MaxMs << ", DeltaAvgMs = " << p.DeltaAvgMs << ", ResolutionMs = " << p.ResolutionMs
        << ", Samples = " << p.Samples << " }";
    return out.str();
}

namespace SleepTest {
namespace {

constexpr const char* kOwner = "sleeptest";

// The holder keeps owner names, not requests: two measurements under one name
// would share one entry, and the first to release would end the other's hold.
// So held measurements run one at a time in the process.
std::mutex& HeldRunLock() {
    static std::mutex lock;
    return lock;
}

void SleepMs(unsigned ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace

SleepPrecision Summarise(std::vector<double> durations, unsigned targetMs, double resolutionMs) {
    SleepPrecision p;
    p.TargetMs = targetMs;
    p.ResolutionMs = resolutionMs;
    p.Samples = static_cast<int>(durations.size());
    // The figures below need at least one duration: the mean would divide by zero, and max_element
    // would return an end iterator that must not be dereferenced.
    if (durations.empty()) return p;
    double sum = 0;
    for (double d : durations) sum += d;
    const double mean = sum / static_cast<double>(durations.size());
    p.AvgMs = RoundHalfEven(mean, 3);
    p.MaxMs = RoundHalfEven(*std::max_element(durations.begin(), durations.end()), 3);
    p.P99Ms = RoundHalfEven(Stats::PercentileUnsorted(durations, 0.99), 3);
    // Uses the unrounded mean, so rounding happens once. Sleeps of 1.5 and 2.5 ms against a target
    // of 1 give a mean of 2 and a delta of 1.
    p.DeltaAvgMs = RoundHalfEven(mean - targetMs, 3);
    return p;
}

SleepPrecision MeasureCore(int count, unsigned targetMs) {
    if (count < 1) return Summarise({}, targetMs, TimerResolution::Query().Current);
    std::vector<double> durations(static_cast<std::size_t>(count));
    SleepMs(1);  // warm-up, untimed
    for (double& d : durations) {
        const auto start = std::chrono::steady_clock::now();
        SleepMs(targetMs);
        d = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    return Summarise(std::move(durations), targetMs, TimerResolution::Query().Current);
}

SleepPrecision Measure(int count, unsigned targetMs, bool hold) {
    if (!hold) return MeasureCore(count, targetMs);
    // Taken before the hold and let go after the release, on the normal path and on the throwing
    // one.
    std::lock_guard oneAtATime(HeldRunLock());
    TimerResolution::Hold(kOwner, TimerResolution::kHalfMillisecond);
    try {
        SleepPrecision p = MeasureCore(count, targetMs);
        TimerResolution::Release(kOwner);
        return p;
    } catch (...) {
        TimerResolution::Release(kOwner);
        throw;
    }
}

}  // namespace SleepTest
}  // namespace kz
