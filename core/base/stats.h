#pragma once
// The two statistics the measurements share.
#include <span>

namespace kz::Stats {

// Linear interpolation over a list already sorted ascending; 0 when empty.
double Percentile(std::span<const double> sorted, double p);

// Sample standard deviation (divides by n - 1); 0 for fewer than 2 values.
double StdDev(std::span<const double> values);

}  // namespace kz::Stats
