/*
 * Converts JSON values into the form the registry stores and compares values read from it with
 * expected JSON. Convert is lenient: through ToInteger and ToBytes it accepts numbers, flags and
 * texts where their meaning is clear, and gives nothing when they do not fit. ValueEquals is
 * strict and applies none of those conversions. No state is kept, so calls may come in any order.
 */
#include "core/platform/registry.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>

#include "core/base/ascii.h"

namespace kz::Reg {
namespace {

// The whole trimmed text must be one decimal integer: "12a", an empty text and an overflowing
// number all give nothing. from_chars takes no leading plus, so it is removed first; the second
// sign check keeps "+-5" from passing as -5.
std::optional<std::int64_t> ParseInteger(std::string_view text) {
    text = Ascii::Trim(text);
    if (!text.empty() && text.front() == '+') {
        text.remove_prefix(1);
        if (!text.empty() && (text.front() == '-' || text.front() == '+')) return std::nullopt;
    }
    if (text.empty()) return std::nullopt;
    std::int64_t v = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return v;
}

// 2^63 as a double: the first value outside the signed 64-bit range.
constexpr double kTwo63 = 9223372036854775808.0;

// An exact half goes to the even neighbour: 2.5 has floor 2, already even, and stays 2; 3.5 has
// floor 3, odd, and becomes 4; -2.5 has floor -3 and becomes -2.
std::optional<std::int64_t> RoundHalfEven(double d) {
    if (!std::isfinite(d)) return std::nullopt;
    double r = std::floor(d);
    double diff = d - r;
    if (diff > 0.5 || (diff == 0.5 && std::fmod(r, 2.0) != 0.0)) r += 1.0;
    // Casting a double outside the 64-bit range is undefined, so the check comes first. -2^63
    // itself still fits, 2^63 does not.
    if (r < -kTwo63 || r >= kTwo63) return std::nullopt;
    return static_cast<std::int64_t>(r);
}

std::optional<std::int64_t> ToInteger(const JsonValue& v) {
    if (v.is_boolean()) return v.get<bool>() ? 1 : 0;
    // Unsigned comes before the integer test, which is true for unsigned numbers as well and would
    // let those above INT64_MAX wrap to negative.
    if (v.is_number_unsigned()) {
        auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) return v.get<std::int64_t>();
    if (v.is_number_float()) return RoundHalfEven(v.get<double>());
    if (v.is_string()) return ParseInteger(v.get_ref<const std::string&>());
    return std::nullopt;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<RegBytes> ToBytes(const JsonValue& v) {
    RegBytes out;
    if (v.is_array()) {
        for (const auto& b : v) {
            if (!b.is_number_integer() && !b.is_number_unsigned()) return std::nullopt;
            // An unsigned number above the signed range turns negative here, so the range check
            // refuses it too.
            auto n = b.get<std::int64_t>();
            if (n < 0 || n > 255) return std::nullopt;
            out.push_back(static_cast<std::uint8_t>(n));
        }
        return out;
    }
    if (v.is_string()) {
        // Hex digits in pairs, optionally separated by blanks or commas
        // ("01,ff,00" as reg.exe writes it, or "01ff00").
        const auto& s = v.get_ref<const std::string&>();
        // Holds the first digit of a pair until the second arrives; -1 means none is waiting.
        // "01,ff" gives 1 and 15 * 16 + 15 = 255.
        int high = -1;
        for (char c : s) {
            if (c == ',' || Ascii::IsSpace(c)) {
                // A separator may not split a pair, so "0 1" is refused.
                if (high >= 0) return std::nullopt;
                continue;
            }
            int d = HexDigit(c);
            if (d < 0) return std::nullopt;
            if (high < 0) {
                high = d;
            } else {
                out.push_back(static_cast<std::uint8_t>(high * 16 + d));
                high = -1;
            }
        }
        // An odd digit is left over. A text without digits ends with none waiting and gives an
        // empty byte list, which is a valid value.
        if (high >= 0) return std::nullopt;
        return out;
    }
    return std::nullopt;
}

}  // namespace

Hive ParseHive(std::string_view text) {
    std::string u = Ascii::Upper(text);
    if (u == "HKLM") return Hive::LocalMachine;
    if (u == "HKCU") return Hive::CurrentUser;
    if (u == "HKCR") return Hive::ClassesRoot;
    return Hive::Users;
}

RegKind Kind(std::string_view text) {
    std::string u = Ascii::Upper(text);
    if (u == "DWORD") return RegKind::Dword;
    if (u == "QWORD") return RegKind::Qword;
    if (u == "BINARY") return RegKind::Binary;
    if (u == "EXPAND_SZ") return RegKind::ExpandSz;
    if (u == "MULTI_SZ") return RegKind::MultiSz;
    return RegKind::Sz;
}

namespace detail {

std::optional<RegValue> Convert(RegKind kind, const JsonValue& value) {
    switch (kind) {
        case RegKind::Dword: {
            auto n = ToInteger(value);
            // A value outside what 32 bits can mean (signed or unsigned) is
            // refused rather than stored cut.
            if (!n || *n < -2147483648LL || *n > 4294967295LL) return std::nullopt;
            // The inner cast keeps the low 32 bits and the outer one widens them without a sign:
            // -1 becomes 4294967295.
            return RegValue(static_cast<std::int64_t>(static_cast<std::uint32_t>(*n)));
        }
        case RegKind::Qword: {
            auto n = ToInteger(value);
            if (!n) return std::nullopt;
            return RegValue(*n);
        }
        case RegKind::MultiSz: {
            if (!value.is_array()) return std::nullopt;
            std::vector<std::string> list;
            for (const auto& item : value) {
                // One item that is not text refuses the whole list; an empty list is accepted.
                if (!item.is_string()) return std::nullopt;
                list.push_back(item.get<std::string>());
            }
            return RegValue(std::move(list));
        }
        case RegKind::Binary: {
            auto bytes = ToBytes(value);
            if (!bytes) return std::nullopt;
            return RegValue(std::move(*bytes));
        }
        case RegKind::Sz:
        case RegKind::ExpandSz:
            break;
    }
    if (value.is_null()) return std::nullopt;
    if (value.is_string()) return RegValue(value.get<std::string>());
    // Other values are stored as their JSON text: 5 as "5", true as "true".
    return RegValue(value.dump());
}

}  // namespace detail

bool ValueEquals(const std::optional<RegValue>& value, const JsonValue* expected) {
    // A missing value matches a null or absent expectation, and nothing else does.
    bool expectedNull = expected == nullptr || expected->is_null();
    if (!value) return expectedNull;
    if (expectedNull) return false;
    const JsonValue& e = *expected;
    // A value held as a list of texts or as bytes therefore equals no expected node, since the
    // cases below compare only integers and text.
    if (e.is_object() || e.is_array()) return false;
    const auto* integer = std::get_if<std::int64_t>(&*value);
    if (e.is_number_unsigned()) {
        auto u = e.get<std::uint64_t>();
        return integer && *integer >= 0 && static_cast<std::uint64_t>(*integer) == u;
    }
    if (e.is_number_integer()) return integer && *integer == e.get<std::int64_t>();
    if (e.is_number_float()) {
        double d = e.get<double>();
        // No rounding here, unlike in Convert: 1.0 matches a stored 1, but 1.5 matches nothing.
        // The range test keeps the cast below defined.
        if (!std::isfinite(d) || d != std::floor(d) || d < -kTwo63 || d >= kTwo63) return false;
        return integer && *integer == static_cast<std::int64_t>(d);
    }
    if (e.is_string()) {
        const auto* text = std::get_if<std::string>(&*value);
        // Text matches only text, with letter case counting: "1" does not equal a stored integer
        // 1.
        return text && *text == e.get_ref<const std::string&>();
    }
    if (e.is_boolean()) return integer && *integer == (e.get<bool>() ? 1 : 0);
    return false;
}

}  // namespace kz::Reg
