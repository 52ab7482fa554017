/*
 * Turns doubles into text by working on their decimal digits. Format sends a value to Shortest, to
 * a fixed-decimals letter or to a custom pattern; the digits are held in a Decimal, cut by RoundAt
 * where the pattern limits the decimals, and laid out by Render. Only the scientific form in
 * Shortest writes its text without Render. Round works on the double itself and runs before the
 * digits are taken when half-to-even is asked for. Separators are passed in by the caller, and
 * ForName supplies them for a culture name.
 */
#include "core/base/number_format.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include "core/base/ascii.h"

namespace kz {

double Round(double value, int decimals, Rounding rounding) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                        1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
    // The clamp keeps the index inside the table of powers.
    decimals = std::clamp(decimals, 0, 15);
    if (!std::isfinite(value)) return value;
    // Values this large have no fractional digits left to round.
    if (std::fabs(value) >= 1e16) return value;
    const double scale = kPow10[decimals];
    double scaled = value * scale;
    if (rounding == Rounding::HalfToEven) {
        // A half goes to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4.
        scaled = std::nearbyint(scaled);  // the default rounding mode: nearest, ties to even
    } else {
        double whole = 0;
        const double fraction = std::modf(scaled, &whole);
        // modf gives both parts the sign of the value, so -2.5 splits into -2 and -0.5 and moves
        // away from zero to -3.
        if (std::fabs(fraction) >= 0.5) whole += fraction > 0 ? 1.0 : -1.0;
        scaled = whole;
    }
    return scaled / scale;
}

namespace NumberFormat {
namespace {

// A non-negative decimal: value = 0.digits x 10^scale, no trailing zeros in
// `digits`; no digits means zero.
struct Decimal {
    // 1234.5 is "12345" with scale 4, and 0.05 is "5" with scale -1.
    std::string digits;
    int scale = 0;
    bool negative = false;
};

// Restores the form that Decimal promises. Leading zeros lower the scale as they go: "005" with
// scale 1 becomes "5" with scale -1. Zero ends up with no digits and scale 0.
void Trim(Decimal& n) {
    while (!n.digits.empty() && n.digits.back() == '0') n.digits.pop_back();
    std::size_t lead = 0;
    while (lead < n.digits.size() && n.digits[lead] == '0') ++lead;
    if (lead) {
        n.digits.erase(0, lead);
        n.scale -= static_cast<int>(lead);
    }
    if (n.digits.empty()) n.scale = 0;
}

// From a scientific-notation text of to_chars: "d.ddde+XX".
Decimal FromScientific(std::string_view text, bool negative) {
    Decimal n;
    n.negative = negative;
    const auto e = text.find('e');
    for (std::size_t i = 0; i < e; ++i)
        if (text[i] != '.') n.digits += text[i];
    int exponent = 0;
    std::string_view exp = text.substr(e + 1);
    // from_chars reads a minus sign but not a plus.
    if (!exp.empty() && exp[0] == '+') exp.remove_prefix(1);
    std::from_chars(exp.data(), exp.data() + exp.size(), exponent);
    // The point moves from after the first digit to before it, hence the 1: "1.5e+03" is "15" with
    // scale 4.
    n.scale = exponent + 1;
    Trim(n);
    return n;
}

// The value to 15 significant digits, as custom patterns see it.
Decimal Significant15(double v) {
    char buf[64];
    // One digit before the point and 14 after it make the 15.
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, 14);
    return FromScientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), std::signbit(v));
}

// The shortest digits that read back as the same double.
Decimal ShortestDigits(double v) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific);
    return FromScientific(std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)), std::signbit(v));
}

// The exact value with enough digits beyond `decimals` to tell a true half
// from a value just below or above it.
Decimal ExactDigits(double v, int decimals) {
    // The largest double has 309 whole digits, so 400 leaves room for them and the point besides
    // the decimals.
    std::string buf(400 + static_cast<std::size_t>(decimals) + 40, '\0');
    auto r = std::to_chars(buf.data(), buf.data() + buf.size(), std::fabs(v), std::chars_format::fixed, decimals + 40);
    std::string_view text(buf.data(), static_cast<std::size_t>(r.ptr - buf.data()));
    Decimal n;
    n.negative = std::signbit(v);
    const auto dot = text.find('.');
    const std::string_view whole = text.substr(0, dot);
    n.digits.assign(whole);
    n.scale = static_cast<int>(whole.size());
    if (dot != std::string_view::npos) n.digits.append(text.substr(dot + 1));
    Trim(n);
    return n;
}

// Keeps `decimals` places; a first dropped digit of 5 or more rounds the
// magnitude up (halves away from zero).
void RoundAt(Decimal& n, int decimals) {
    if (n.digits.empty()) return;
    // Index of the first digit to drop. It can be 0: 0.05 to one decimal drops its only digit, a
    // 5, and the carry below makes 0.1.
    const int pos = n.scale + decimals;
    // The first dropped place is a zero ahead of the digits, so the value rounds to nothing: 0.004
    // to one decimal gives -1 here.
    if (pos < 0) {
        n.digits.clear();
        n.scale = 0;
        return;
    }
    if (pos >= static_cast<int>(n.digits.size())) return;
    const bool up = n.digits[static_cast<std::size_t>(pos)] >= '5';
    n.digits.resize(static_cast<std::size_t>(pos));
    if (up) {
        int i = pos - 1;
        while (i >= 0 && n.digits[static_cast<std::size_t>(i)] == '9') n.digits[static_cast<std::size_t>(i--)] = '0';
        // The carry ran through every digit, so the number grows by one place: 9.99 to one decimal
        // goes from "99" to "100" with scale 2, which is 10.
        if (i < 0) {
            n.digits.insert(n.digits.begin(), '1');
            n.scale += 1;
        } else {
            n.digits[static_cast<std::size_t>(i)] += 1;
        }
    }
    Trim(n);
}

// Render produces maxDecimals places and then drops zeros down to minDecimals, so the minimum must
// not exceed the maximum.
struct Layout {
    int minWhole = 1;     // digits always shown before the separator
    int minDecimals = 0;  // decimals always shown
    int maxDecimals = 0;  // decimals shown at most
    bool grouped = false;
};

// Decimals past the maximum are cut without rounding, so callers run RoundAt first.
std::string Render(const Decimal& n, const Layout& layout, const std::string& decimalSep, const std::string& groupSep) {
    std::string whole;
    // Places beyond the stored digits are zeros: "12" with scale 4 gives 1200. A scale of 0 or
    // less leaves the whole part empty until the minimum fills it.
    for (int i = 0; i < n.scale; ++i)
        whole += i < static_cast<int>(n.digits.size()) ? n.digits[static_cast<std::size_t>(i)] : '0';
    if (static_cast<int>(whole.size()) < layout.minWhole)
        whole.insert(0, static_cast<std::size_t>(layout.minWhole) - whole.size(), '0');
    if (layout.grouped && whole.size() > 3) {
        std::string grouped;
        // The first group takes what is left over from threes: seven digits start with one, as in
        // 1,234,567. Filled-in zeros are already there and are grouped as well.
        const std::size_t first = whole.size() % 3 == 0 ? 3 : whole.size() % 3;
        grouped.append(whole, 0, first);
        for (std::size_t i = first; i < whole.size(); i += 3) {
            grouped += groupSep;
            grouped.append(whole, i, 3);
        }
        whole = std::move(grouped);
    }
    std::string fraction;
    for (int i = 0; i < layout.maxDecimals; ++i) {
        // A negative index stands for a zero between the point and the first digit: 0.05 has scale
        // -1, so its first decimal is 0 and its second is digit 0, the 5.
        const int idx = n.scale + i;
        fraction +=
            (idx >= 0 && idx < static_cast<int>(n.digits.size())) ? n.digits[static_cast<std::size_t>(idx)] : '0';
    }
    while (static_cast<int>(fraction.size()) > layout.minDecimals && !fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out;
    // A value that rounded away loses its minus sign: -0.001 with "F2" gives 0.00.
    if (n.negative && !n.digits.empty()) out += '-';
    out += whole;
    if (!fraction.empty()) {
        out += decimalSep;
        out += fraction;
    }
    return out;
}

// "N2", "F0", "R"...: the letter and its digit count (-1 when none given).
bool StandardPattern(std::string_view pattern, char& letter, int& digits) {
    // One letter and up to two digits; anything longer is a custom pattern.
    if (pattern.empty() || pattern.size() > 3) return false;
    // Clearing this bit turns a lower-case ASCII letter into upper case.
    const char c = static_cast<char>(pattern[0] & ~0x20);
    if (c != 'N' && c != 'F' && c != 'R' && c != 'G') return false;
    digits = -1;
    if (pattern.size() > 1) {
        int d = 0;
        for (char ch : pattern.substr(1)) {
            if (ch < '0' || ch > '9') return false;
            d = d * 10 + (ch - '0');
        }
        digits = d;
    }
    // Set only once the whole pattern has passed, because Format takes a letter still at 0 to mean
    // a custom pattern.
    letter = c;
    return true;
}

struct CustomPattern {
    std::string prefix;
    std::string suffix;
    Layout layout;
    bool hasDigits = false;
};

// Traced on "#,##0.00 kg": four whole placeholders with the first '0' at index 3 give a minimum of
// one whole digit, the comma between placeholders turns grouping on, two zeros after the point fix
// two decimals, and " kg" becomes the suffix.
CustomPattern ParseCustom(std::string_view pattern) {
    CustomPattern p;
    // The state only moves forward, so a placeholder after the number has ended is plain text: in
    // "0 of 0" the second zero belongs to the suffix.
    enum { Before, Whole, Fraction, After } state = Before;
    int wholePlaceholders = 0, firstZeroWhole = -1;
    int fractionPlaceholders = 0, lastZeroFraction = -1;
    bool commaPending = false;
    auto literal = [&]() -> std::string& { return state == Before ? p.prefix : p.suffix; };
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = pattern[i];
        if (c == '\'' || c == '"') {
            const auto end = pattern.find(c, i + 1);
            const auto stop = end == std::string_view::npos ? pattern.size() : end;
            if (state == Whole || state == Fraction) state = After;
            literal().append(pattern.substr(i + 1, stop - i - 1));
            // The loop's own step then passes the closing quote.
            i = stop;
            continue;
        }
        if (c == '\\' && i + 1 < pattern.size()) {
            if (state == Whole || state == Fraction) state = After;
            literal() += pattern[++i];
            continue;
        }
        const bool placeholder = c == '0' || c == '#';
        if (state == Before || state == Whole) {
            if (placeholder) {
                state = Whole;
                if (commaPending) p.layout.grouped = true;
                commaPending = false;
                if (c == '0' && firstZeroWhole < 0) firstZeroWhole = wholePlaceholders;
                ++wholePlaceholders;
                continue;
            }
            if (c == ',' && state == Whole) {
                commaPending = true;  // a comma that ends the whole part does not group
                continue;
            }
            if (c == '.') {
                state = Fraction;
                continue;
            }
            if (state == Whole) state = After;
            literal() += c;
            continue;
        }
        if (state == Fraction) {
            if (placeholder) {
                if (c == '0') lastZeroFraction = fractionPlaceholders;
                ++fractionPlaceholders;
                continue;
            }
            state = After;
        }
        p.suffix += c;
    }
    p.hasDigits = wholePlaceholders + fractionPlaceholders > 0;
    // Each placeholder from the first '0' on is always shown, so "0##" needs three whole digits.
    // With no '0' the minimum is none, and 0.5 in "#.0" is written as .5.
    p.layout.minWhole = firstZeroWhole < 0 ? 0 : wholePlaceholders - firstZeroWhole;
    p.layout.maxDecimals = fractionPlaceholders;
    // Counts up to the last '0', so "0.#0" always shows two decimals; with no '0' the start value
    // of -1 gives none.
    p.layout.minDecimals = lastZeroFraction + 1;
    return p;
}

struct CultureFigures {
    std::string_view key;  // a full name or a language
    std::string_view decimal;
    std::string_view group;
};

// Separators of the cultures the program is likely to meet; on Windows the
// user's own locale figures are read instead.
constexpr CultureFigures kFigures[] = {
    {"es-mx", ".", ","}, {"es-us", ".", ","},   {"es-419", ".", ","}, {"es", ",", "."},         {"en", ".", ","},
    {"de", ",", "."},    {"fr", ",", "\u202F"}, {"it", ",", "."},     {"pt-pt", ",", "\u00A0"}, {"pt", ",", "."},
    {"ca", ",", "."},    {"gl", ",", "."},      {"eu", ",", "."},     {"nl", ",", "."},         {"tr", ",", "."},
};

std::string LanguageOf(std::string_view name) {
    return Ascii::Lower(name.substr(0, name.find_first_of("-_")));
}

}  // namespace

Separators ForName(std::string_view name) {
    const std::string lower = Ascii::Lower(name);
    const std::string language = LanguageOf(name);
    // The first match wins, so a full name such as "es-mx" has to stand before its bare language
    // in the table, or the language would answer for it.
    for (const auto& f : kFigures) {
        if (f.key == lower || (f.key == language && f.key.find('-') == std::string_view::npos))
            return Separators{std::string(f.decimal), std::string(f.group)};
    }
    return Separators{".", ","};
}

std::string Shortest(double value, const Separators& separators, bool invariant) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) {
        const std::string symbol = invariant ? "Infinity" : "\u221E";
        return value < 0 ? "-" + symbol : symbol;
    }
    Decimal n = ShortestDigits(value);
    // Negative zero also ends here, so it is written without a sign.
    if (n.digits.empty()) return "0";
    const int count = static_cast<int>(n.digits.size());
    const int maxDigits = std::max(count, 15);
    // Plain notation reaches up to 15 whole digits, or more when the value has more digits of its
    // own: 1e14 is written out and 1e15 becomes "1E+15". At the small end 0.0001 has scale -3 and
    // stays plain, while 0.00001 becomes "1E-05".
    if (n.scale > maxDigits || n.scale < -3) {
        // Scientific form: one digit, the rest as decimals, "E+15" / "E-05".
        std::string out = n.negative ? "-" : "";
        out += n.digits[0];
        if (count > 1) out += separators.decimal + n.digits.substr(1);
        const int exponent = n.scale - 1;
        out += exponent < 0 ? "E-" : "E+";
        const std::string e = std::to_string(std::abs(exponent));
        if (e.size() < 2) out += '0';
        out += e;
        return out;
    }
    Layout layout;
    // Exactly the decimals that the digits need: 1.25 has three digits and scale 1, so two.
    layout.maxDecimals = layout.minDecimals = std::max(0, count - n.scale);
    return Render(n, layout, separators.decimal, separators.group);
}

std::string Format(double value, std::string_view pattern, const Separators& separators, bool invariant,
                   Rounding rounding) {
    char letter = 0;
    int digits = -1;
    if (pattern.empty() || (StandardPattern(pattern, letter, digits) && (letter == 'R' || letter == 'G')))
        return Shortest(value, separators, invariant);
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return Shortest(value, separators, invariant);

    if (letter == 'N' || letter == 'F') {
        const int decimals = digits < 0 ? 2 : std::min(digits, 99);
        // Settles halves before RoundAt sees them: 0.125 with two decimals becomes 0.12 here, and
        // the exact digits of that then round to 0.12 again.
        if (rounding == Rounding::HalfToEven) value = Round(value, decimals, Rounding::HalfToEven);
        // Exact digits decide by the stored value: 2.675 is held slightly below the half, so
        // without half-to-even "F2" gives 2.67.
        Decimal n = ExactDigits(value, decimals);
        RoundAt(n, decimals);
        Layout layout;
        layout.minDecimals = layout.maxDecimals = decimals;
        layout.grouped = letter == 'N';
        return Render(n, layout, separators.decimal, separators.group);
    }

    const CustomPattern p = ParseCustom(pattern);
    // A pattern without placeholders writes only its literal text, and the value does not appear.
    if (!p.hasDigits) return p.prefix + p.suffix;
    if (rounding == Rounding::HalfToEven) value = Round(value, p.layout.maxDecimals, Rounding::HalfToEven);
    // At 15 digits the tiny error of the stored value is gone, so 2.675 counts as a true half and
    // "0.00" gives 2.68.
    Decimal n = Significant15(value);
    RoundAt(n, p.layout.maxDecimals);
    return p.prefix + Render(n, p.layout, separators.decimal, separators.group) + p.suffix;
}

}  // namespace NumberFormat
}  // namespace kz
