#pragma once
// The two statistics the measurements share.
#include <span>

namespace kz::Stats {

// Linear interpolation over a list already sorted ascending; 0 when empty.
double Percentile(std::span<const double> sorted, double p);

// The same figure for a list in any order, found by selection in linear time
// instead of a sort; the list is reordered. 0 when empty.
double PercentileUnsorted(std::span<double> values, double p);

// Sample standard deviation (divides by n - 1); 0 for fewer than 2 values.
double StdDev(std::span<const double> values);

}  // namespace kz::Stats
