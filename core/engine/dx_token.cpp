/*
 * Edits single entries inside one shared registry text of "name=value;" pieces. Apply and Revert
 * each read the text anew, split it without the entries of their key, and write the rest back as a
 * whole; Check only searches the text. No state is kept between calls.
 */
#include "core/engine/dx_token.h"

#include <optional>

#include "core/platform/registry.h"

namespace kz::DxToken {
namespace {

std::string_view TrimSemicolons(std::string_view s) {
    while (!s.empty() && s.front() == ';') s.remove_prefix(1);
    while (!s.empty() && s.back() == ';') s.remove_suffix(1);
    return s;
}

// A missing value reads as empty text, like one of an unexpected type; a number is read as its
// digits.
std::string CurrentText() {
    auto v = Reg::Get(Hive::CurrentUser, kKeyPath, kValueName);
    if (!v) return "";
    if (auto* text = std::get_if<std::string>(&*v)) return *text;
    if (auto* number = std::get_if<std::int64_t>(&*v)) return std::to_string(*number);
    return "";
}

bool Write(const std::vector<std::string>& parts) {
    return Reg::Set(Hive::CurrentUser, kKeyPath, kValueName, RegKind::Sz, JsonValue(Join(parts)));
}

}  // namespace

std::vector<std::string> PartsOf(std::string_view current, std::string_view key) {
    // The "=" keeps a key from matching longer names: "A" drops "A=1" but not "AB=1".
    const std::string prefix = std::string(key) + "=";
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= current.size()) {
        std::size_t end = current.find(';', start);
        if (end == std::string_view::npos) end = current.size();
        std::string_view piece = current.substr(start, end - start);
        // Empty pieces are skipped, so the ";" that Join puts last adds no entry.
        if (!piece.empty() && piece.substr(0, prefix.size()) != prefix) parts.emplace_back(piece);
        start = end + 1;
    }
    return parts;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string out;
    for (const auto& p : parts) out += p + ";";
    return out;
}

std::vector<std::string> Parts(std::string_view key) {
    return PartsOf(CurrentText(), key);
}

bool Apply(std::string_view token, std::string_view key) {
    std::vector<std::string> parts = Parts(key);
    std::string_view entry = TrimSemicolons(token);
    // An empty token adds nothing, so Apply then only removes the key's entries.
    if (!entry.empty()) parts.emplace_back(entry);
    return Write(parts);
}

bool Revert(std::string_view key) {
    std::vector<std::string> parts = Parts(key);
    if (parts.empty()) return Reg::Delete(Hive::CurrentUser, kKeyPath, kValueName);
    return Write(parts);
}

bool Check(std::string_view token) {
    return CurrentText().find(TrimSemicolons(token)) != std::string::npos;
}

}  // namespace kz::DxToken
