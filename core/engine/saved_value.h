#pragma once
#include <string_view>

#include "core/base/json.h"
#include "core/platform/registry.h"
#include "core/storage/state_keys.h"

namespace kz::SavedValue {

// The state key that holds the registry originals, slot name -> {"exists":
// bool, "value": integer, text or null}.
inline constexpr std::string_view kStateKey = StateKeys::kRegistryOriginals;

// Keeps what is there now under `slot` unless the slot is taken (the first
// save wins, so a repeated apply never overwrites the true original), then
// writes the value. The original is stored before the write, so a crash in
// between cannot lose it; a failed write takes a new slot back again. False,
// without writing, when the original could not be stored.
bool Apply(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind,
           const JsonValue& value);

// Puts the saved original back (or deletes the value when it was absent)
// and forgets the slot (with the engine's record, when the engine runs it).
// Without a saved slot, or when the state file cannot be read, nothing is
// touched and the result is false; a failed write keeps the slot for the
// next attempt.
bool Revert(std::string_view slot, Hive hive, std::string_view keyPath, std::string_view valueName, RegKind kind);

}  // namespace kz::SavedValue
