#pragma once
#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kz {

// Every JSON document of the program: objects keep their key order.
using JsonValue = nlohmann::ordered_json;

// Tolerant member readers. `node` is a JSON object or null; anything else,
// a missing member or a member of another JSON type gives the default.
namespace Json {

std::string Str(const JsonValue* node, std::string_view key, std::string_view def = "");
std::optional<std::string> StrOrNull(const JsonValue* node, std::string_view key);
double Num(const JsonValue* node, std::string_view key, double def);
bool Bool(const JsonValue* node, std::string_view key, bool def);

inline std::string Str(const JsonValue& node, std::string_view key, std::string_view def = "") {
    return Str(&node, key, def);
}
inline std::optional<std::string> StrOrNull(const JsonValue& node, std::string_view key) {
    return StrOrNull(&node, key);
}
inline double Num(const JsonValue& node, std::string_view key, double def) {
    return Num(&node, key, def);
}
inline bool Bool(const JsonValue& node, std::string_view key, bool def) {
    return Bool(&node, key, def);
}

// A number written as text, in the invariant culture whatever the process
// locale: optional blanks around (space, tab, CR, LF, VT, FF), an optional
// sign, digits with an optional decimal point (at least one digit, before or
// after it), an optional exponent "e"/"E" with optional sign and digits.
// "NaN", "Infinity", hexadecimal forms, thousands separators, a decimal comma
// and values beyond the double range do not parse; a value too small for a
// double reads as zero.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace Json

// The length of UTF-8 text in UTF-16 code units, as the program's stored
// files count their length limits: a character outside the basic plane counts
// two, and each byte that is not valid UTF-8 counts one (it would become one
// replacement character).
std::size_t Utf16Length(std::string_view text);

// The longest start of the text that is at most `limit` UTF-16 code units
// long, never cutting a character in two.
std::string Utf16Prefix(std::string_view text, std::size_t limit);

}  // namespace kz
