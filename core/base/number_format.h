#pragma once
#include <string>
#include <string_view>

namespace kz {

// How a value exactly half-way between two results is rounded.
enum class Rounding {
    HalfAwayFromZero,  // 2.5 -> 3, -2.5 -> -3: what number patterns do
    HalfToEven,        // 2.5 -> 2, 3.5 -> 4: memory percentages, scores, font sizes
};

// `value` rounded to `decimals` places (0 to 15). The value is scaled by a
// power of ten, rounded to a whole number and scaled back, so a decimal that
// has no exact binary form rounds as its stored value says.
double Round(double value, int decimals, Rounding rounding);

// Numbers written with a culture's separators (Culture holds them).
namespace NumberFormat {

struct Separators {
    std::string decimal;
    std::string group;
};

// The separators of a locale name such as "es-ES" or "en-US"; a name we have
// no figures for gets the invariant ones ("." and ",").
Separators ForName(std::string_view name);

// Patterns as Culture::Format describes them. `invariant`: the culture
// without a name, which writes infinity as "Infinity" rather than "\u221E".
std::string Format(double value, std::string_view pattern, const Separators& separators, bool invariant,
                   Rounding rounding);
// The shortest round-trip form ("R").
std::string Shortest(double value, const Separators& separators, bool invariant);

}  // namespace NumberFormat
}  // namespace kz
