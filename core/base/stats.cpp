/*
 * Computes interpolated percentiles and the spread of a sample, holding no state between calls;
 * the two percentile functions share one position formula and differ in whether the input must
 * already be sorted.
 */
#include "core/base/stats.h"

#include <algorithm>
#include <cmath>

namespace kz::Stats {

double Percentile(std::span<const double> sorted, double p) {
    const std::size_t n = sorted.size();
    if (n == 0) return 0;
    // The position is a fractional index: with 4 values and p = 0.95 it is 2.85, so the result
    // lies 85% of the way from sorted[2] to sorted[3].
    const double pos = static_cast<double>(n - 1) * p;
    const auto lo = static_cast<std::size_t>(std::clamp(pos, 0.0, static_cast<double>(n - 1)));
    const std::size_t hi = std::min(lo + 1, n - 1);
    return sorted[lo] + (sorted[hi] - sorted[lo]) * (pos - static_cast<double>(lo));
}

double PercentileUnsorted(std::span<double> values, double p) {
    const std::size_t n = values.size();
    if (n == 0) return 0;
    const double pos = static_cast<double>(n - 1) * p;
    const auto lo = static_cast<std::size_t>(std::clamp(pos, 0.0, static_cast<double>(n - 1)));
    const auto at = values.begin() + static_cast<std::ptrdiff_t>(lo);
    std::nth_element(values.begin(), at, values.end());
    const double low = *at;
    // When lo is the last place no value follows, and min_element over an empty range would return
    // end(), which must not be dereferenced.
    if (lo + 1 >= n) return low;
    // Everything after the selected place is at least as large: the next
    // value in sorted order is the smallest of them.
    const double high = *std::min_element(at + 1, values.end());
    return low + (high - low) * (pos - static_cast<double>(lo));
}

double StdDev(std::span<const double> values) {
    const std::size_t n = values.size();
    if (n < 2) return 0;
    double mean = 0;
    for (double v : values) mean += v;
    mean /= static_cast<double>(n);
    double squares = 0;
    for (double v : values) squares += (v - mean) * (v - mean);
    return std::sqrt(squares / static_cast<double>(n - 1));
}

}  // namespace kz::Stats
