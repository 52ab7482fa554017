/*
 * Reads members of JSON objects with a default in place of an error, parses decimal text, and
 * measures or cuts UTF-8 text in UTF-16 units. The readers share Member, which turns a failed
 * lookup into null, so they only have to test the type. Num also accepts a number held in a
 * string, by way of ParseNumber.
 */
#include "core/base/json.h"

#include <charconv>
#include <cmath>
#include <system_error>

#include "core/base/ascii.h"
#include "core/base/utf8.h"

namespace kz::Json {
namespace {

// The result points into the document, so it holds only while the node lives unchanged.
const JsonValue* Member(const JsonValue* node, std::string_view key) {
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

}  // namespace

std::string Str(const JsonValue* node, std::string_view key, std::string_view def) {
    const JsonValue* m = Member(node, key);
    if (m && m->is_string()) return m->get<std::string>();
    return std::string(def);
}

std::optional<std::string> StrOrNull(const JsonValue* node, std::string_view key) {
    const JsonValue* m = Member(node, key);
    if (m && m->is_string()) return m->get<std::string>();
    return std::nullopt;
}

std::optional<double> ParseNumber(std::string_view text) {
    std::string_view t = Ascii::Trim(text);
    // Check the grammar first, so that the library's extensions (hex,
    // "inf", "nan") never get a say.
    std::size_t i = 0;
    bool negative = false;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) negative = t[i++] == '-';
    // from_chars does not accept a plus sign, so it starts after the sign, which is put back at
    // the end.
    const std::size_t mantissa = i;
    std::size_t digits = 0;
    // Where the first significant digit stands against the decimal point,
    // to tell an underflow from an overflow below.
    long long magnitude = 0;
    // The count reads the number as 0.d times a power of ten: "123.4" gives 3 and "0.05" gives -1.
    bool significant = false;
    while (i < t.size() && IsDigit(t[i])) {
        if (t[i] != '0') significant = true;
        if (significant) ++magnitude;
        ++i, ++digits;
    }
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) {
            if (!significant) {
                if (t[i] != '0')
                    significant = true;
                else
                    --magnitude;
            }
            ++i, ++digits;
        }
    }
    // Refuses empty text, a lone sign and a lone point.
    if (digits == 0) return std::nullopt;
    long long exponent = 0;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        bool negExp = false;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) negExp = t[i++] == '-';
        std::size_t expDigits = 0;
        while (i < t.size() && IsDigit(t[i])) {
            // Further digits are read but not added, which keeps the exponent from overflowing; by
            // then it is far outside the double range.
            if (exponent < 100000000) exponent = exponent * 10 + (t[i] - '0');
            ++i, ++expDigits;
        }
        if (expDigits == 0) return std::nullopt;
        if (negExp) exponent = -exponent;
    }
    if (i != t.size()) return std::nullopt;
    // from_chars reads the classic form whatever the process locale says.
    double value = 0;
    auto [ptr, ec] = std::from_chars(t.data() + mantissa, t.data() + t.size(), value, std::chars_format::general);
    if (ec == std::errc::result_out_of_range) {
        // from_chars reports both extremes with the same error. "1e400" sums to 401 and is
        // refused, "1e-400" sums to -399 and becomes zero, and a mantissa of zeros is zero
        // whatever its exponent.
        if (significant && magnitude + exponent > 0) return std::nullopt;  // too large for a double
        return negative ? -0.0 : 0.0;                                      // too small: zero
    }
    if (ec != std::errc() || ptr != t.data() + t.size() || !std::isfinite(value)) return std::nullopt;
    return negative ? -value : value;
}

double Num(const JsonValue* node, std::string_view key, double def) {
    const JsonValue* m = Member(node, key);
    if (!m) return def;
    if (m->is_number()) return m->get<double>();
    if (m->is_string()) {
        if (auto v = ParseNumber(m->get_ref<const std::string&>())) return *v;
    }
    return def;
}

bool Bool(const JsonValue* node, std::string_view key, bool def) {
    const JsonValue* m = Member(node, key);
    if (m && m->is_boolean()) return m->get<bool>();
    return def;
}

}  // namespace kz::Json

namespace kz {

std::size_t Utf16Length(std::string_view text) {
    std::size_t units = 0;
    for (std::size_t i = 0; i < text.size();) {
        char32_t cp = 0;
        // A malformed byte counts one unit, as the U+FFFD it becomes.
        units += Utf8::Decode(text, i, cp) && cp >= 0x10000 ? 2 : 1;
    }
    return units;
}

std::string Utf16Prefix(std::string_view text, std::size_t limit) {
    std::size_t units = 0;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t next = i;
        char32_t cp = 0;
        const std::size_t width = Utf8::Decode(text, next, cp) && cp >= 0x10000 ? 2 : 1;
        // Decoding moved only the copy of the index, so the cut falls before the character that
        // does not fit: a letter and an emoji make three units, and a limit of 2 keeps just the
        // letter.
        if (units + width > limit) break;
        units += width;
        i = next;
    }
    return std::string(text.substr(0, i));
}

}  // namespace kz
