#include "core/engine/saved_value.h"

#include <string>
#include <type_traits>
#include <variant>

#include "core/engine/saved_slots.h"
#include "core/engine/step_hooks.h"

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
    const std::string name(slot);
    JsonValue entry = JsonValue::object();
    entry["exists"] = before.has_value();
    entry["value"] = before ? Stored(*before) : JsonValue();
    const SavedSlots::Claim claim = SavedSlots::Keep(kStateKey, name, entry);
    if (!claim.Stored) return false;
    StepHooks::Reach(StepHooks::kOriginalSaved);
    if (!Reg::Set(hive, keyPath, valueName, kind, value)) {
        SavedSlots::TakeBack(kStateKey, name, claim);
        return false;
    }
    StepHooks::Reach(StepHooks::kSystemChanged);
    return true;
}

bool Revert(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind) {
    const std::string name(slot);
    const SavedSlots::Lookup found = SavedSlots::Find(kStateKey, name);
    if (!found.Readable) {
        SavedSlots::LogUnreadable(name);
        return false;
    }
    if (!found.Slot || !found.Slot->is_object()) return false;
    const JsonValue& entry = *found.Slot;

    bool ok;
    if (Json::Bool(entry, "exists", false)) {
        auto saved = entry.find("value");
        ok = Reg::Set(hive, keyPath, valueName, kind, saved == entry.end() ? JsonValue("") : ToWrite(*saved));
    } else {
        ok = Reg::Delete(hive, keyPath, valueName);
    }
    if (!ok) return false;
    StepHooks::Reach(StepHooks::kSystemRestored);
    return SavedSlots::Forget(kStateKey, name);
}

}  // namespace kz::SavedValue
