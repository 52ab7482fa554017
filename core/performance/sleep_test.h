#pragma once
// How precisely the system wakes a thread that sleeps a few milliseconds,
// optionally while the program holds the finest timer resolution.
#include <string>
#include <vector>

namespace kz {

struct SleepPrecision {
    double TargetMs = 0;
    double AvgMs = 0;
    double P99Ms = 0;
    double MaxMs = 0;
    double DeltaAvgMs = 0;  // how late the average sleep returns
    double ResolutionMs = 0;
    int Samples = 0;
    bool operator==(const SleepPrecision&) const = default;
};

std::string ToString(const SleepPrecision& p);

namespace SleepTest {

// `count` timed sleeps of `targetMs`; with `hold`, under the timer owner
// "sleeptest" (released also when the measurement fails); held measurements
// run one at a time in the process, a second one waiting for the first. A count below 1
// measures nothing: zero figures, Samples 0, the current resolution.
SleepPrecision Measure(int count, unsigned targetMs, bool hold);
SleepPrecision MeasureCore(int count, unsigned targetMs);

// The figures of a set of measured durations (ms), as MeasureCore reports them.
SleepPrecision Summarise(std::vector<double> durationsMs, unsigned targetMs, double resolutionMs);

}  // namespace SleepTest
}  // namespace kz
