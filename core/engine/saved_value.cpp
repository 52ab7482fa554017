#include "core/engine/saved_value.h"

#include <string>
#include <type_traits>
#include <variant>

#include "core/storage/state.h"

namespace kz::SavedValue {
namespace {

// What Reg::Get read, as the slot keeps it: integers as JSON integers, texts
// as they are, lists of texts as a JSON array (so that a REG_MULTI_SZ can be
// written back whole), bytes as their lower-case hex text.
JsonValue Stored(const RegValue& value) {
    return std::visit(
        [](const auto& v) -> JsonValue {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, std::int64_t>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::string>) {
                return v;
            } else if constexpr (std::is_same_v<T, std::vector<std::string>>) {
                JsonValue list = JsonValue::array();
                for (const auto& s : v) list.push_back(s);
                return list;
            } else {
                static const char* kDigits = "0123456789abcdef";
                std::string hex;
                for (auto b : v) {
                    hex.push_back(kDigits[b >> 4]);
                    hex.push_back(kDigits[b & 15]);
                }
                return hex;
            }
        },
        value);
}

// What the revert writes for a saved "value": an integer as it is, a list
// as it is (only a REG_MULTI_SZ takes it), anything else as its text ("" for
// null); the kind's own conversion then decides whether it fits.
JsonValue ToWrite(const JsonValue& saved) {
    if (saved.is_number_integer() || saved.is_number_unsigned() || saved.is_array()) return saved;
    if (saved.is_string()) return saved;
    if (saved.is_null()) return "";
    return saved.dump();
}

}  // namespace

bool Apply(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind,
           const JsonValue& value) {
    std::optional<RegValue> before = Reg::Get(hive, keyPath, valueName);
    if (!Reg::Set(hive, keyPath, valueName, kind, value)) return false;
    const std::string name(slot);
    State::Update([&](JsonValue& doc) {
        JsonValue& originals = doc[std::string(kStateKey)];
        if (!originals.is_object()) originals = JsonValue::object();
        if (originals.contains(name)) return;
        JsonValue entry = JsonValue::object();
        entry["exists"] = before.has_value();
        entry["value"] = before ? Stored(*before) : JsonValue();
        originals[name] = std::move(entry);
    });
    return true;
}

bool Revert(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind) {
    const std::string name(slot);
    JsonValue doc = State::Load();
    auto originals = doc.find(std::string(kStateKey));
    if (originals == doc.end() || !originals->is_object()) return false;
    auto entry = originals->find(name);
    if (entry == originals->end() || !entry->is_object()) return false;

    bool ok;
    if (Json::Bool(*entry, "exists", false)) {
        auto saved = entry->find("value");
        ok = Reg::Set(hive, keyPath, valueName, kind, saved == entry->end() ? JsonValue("") : ToWrite(*saved));
    } else {
        ok = Reg::Delete(hive, keyPath, valueName);
    }
    if (!ok) return false;
    State::Update([&](JsonValue& d) {
        auto it = d.find(std::string(kStateKey));
        if (it != d.end() && it->is_object()) it->erase(name);
    });
    return true;
}

}  // namespace kz::SavedValue
