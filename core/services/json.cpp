/*
 * Reads single members of JSON objects without throwing on a wrong shape. The readers look the key
 * up through Member and check the type before converting, so a null node, a missing key and a
 * wrong type all end in the caller's default, or in nothing for StrOrNull. ParseNumber serves Num
 * for numbers kept as text.
 */
#include "core/services/json.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

namespace kz::Json {
namespace {

// The pointer leads into the node itself and holds only while that node lives unchanged.
const JsonValue* Member(const JsonValue* node, std::string_view key) {
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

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
    std::size_t b = 0, e = text.size();
    while (b < e && IsBlank(text[b])) ++b;
    while (e > b && IsBlank(text[e - 1])) --e;
    std::string_view t = text.substr(b, e - b);
    // Check the grammar first, so that the C library's extensions (hex,
    // "inf", "nan") never get a say.
    std::size_t i = 0;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    // Counts digits on both sides of the point together, so ".5" and "5." pass while "." and "+"
    // do not.
    std::size_t digits = 0;
    while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    if (i < t.size() && t[i] == '.') {
        ++i;
        while (i < t.size() && IsDigit(t[i])) ++i, ++digits;
    }
    if (digits == 0) return std::nullopt;
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        ++i;
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        std::size_t exp = 0;
        while (i < t.size() && IsDigit(t[i])) ++i, ++exp;
        // An exponent mark needs digits after it: "1e" is refused, "-1.5e3" gives -1500.
        if (exp == 0) return std::nullopt;
    }
    if (i != t.size()) return std::nullopt;
    // Parse with the classic locale whatever the process locale says.
    std::istringstream in{std::string(t)};
    in.imbue(std::locale::classic());
    double value = 0;
    in >> value;
    // "1e999" fits the grammar but not a double, and is dropped here.
    if (in.fail() || !std::isfinite(value)) return std::nullopt;
    return value;
}

double Num(const JsonValue* node, std::string_view key, double def) {
    const JsonValue* m = Member(node, key);
    if (!m) return def;
    if (m->is_number()) return m->get<double>();
    // Text counts when all of it is a number: "12" gives 12, "12x" the default.
    if (m->is_string()) {
        if (auto v = ParseNumber(m->get_ref<const std::string&>())) return *v;
    }
    return def;
}

bool Bool(const JsonValue* node, std::string_view key, bool def) {
    const JsonValue* m = Member(node, key);
    // No conversion here: 1 and "true" give the default.
    if (m && m->is_boolean()) return m->get<bool>();
    return def;
}

double Unix() {
    using namespace std::chrono;
    auto ms = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    return static_cast<double>(ms) / 1000.0;
}

}  // namespace kz::Json
