#pragma once
#include <string_view>

#include "core/base/json.h"
#include "core/platform/registry.h"
#include "core/storage/state_keys.h"

namespace kz::SavedValue {

// The state key that holds the registry originals, slot name -> {"exists":
// bool, "value": integer, text or null}.
inline constexpr std::string_view kStateKey = StateKeys::kRegistryOriginals;

// Writes the value and, when the write succeeded and the slot is still
// free, keeps what was there before under `slot` (the first save wins, so a
// repeated apply never overwrites the true original). A failed write keeps
// nothing and returns false.
bool Apply(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind,
           const JsonValue& value);

// Puts the saved original back (or deletes the value when it was absent)
// and forgets the slot. Without a saved slot nothing is touched and the
// result is false; a failed write keeps the slot for the next attempt.
bool Revert(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind);

}  // namespace kz::SavedValue
