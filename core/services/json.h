#pragma once
#include <nlohmann/json.hpp>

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

inline std::string Str(const JsonValue& node, std::string_view key, std::string_view def = "") { return Str(&node, key, def); }
inline std::optional<std::string> StrOrNull(const JsonValue& node, std::string_view key) { return StrOrNull(&node, key); }
inline double Num(const JsonValue& node, std::string_view key, double def) { return Num(&node, key, def); }
inline bool Bool(const JsonValue& node, std::string_view key, bool def) { return Bool(&node, key, def); }

// A number written as text, in the invariant culture: optional blanks around,
// a sign, digits with an optional decimal point, an optional exponent.
// "NaN", "Infinity", hexadecimal forms, thousands separators and values out
// of the double range do not parse.
std::optional<double> ParseNumber(std::string_view text);

// Seconds since 1970-01-01 UTC, to the whole millisecond.
double Unix();

}  // namespace Json
}  // namespace kz
