#pragma once
// Rounding of measured figures: to the nearest value at a number of
// decimals, ties to the even one (2.25 -> 2.2, 2.35 -> 2.4 at one decimal).
// Values of 1e16 and above are left as they are: they have no fraction left.
#include <cmath>

namespace kz {

inline double RoundHalfEven(double value, int decimals) {
    if (!std::isfinite(value) || std::fabs(value) >= 1e16) return value;
    const double scale = std::pow(10.0, decimals);
    const double scaled = value * scale;
    // nearbyint rounds ties to even in the default floating-point mode.
    const double r = std::nearbyint(scaled);
    return r / scale;
}

}  // namespace kz
