#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"

// The slot bookkeeping the saved-original stores share, in the order that
// keeps the first original through a crash at any moment:
//  - the original is stored before the change it protects (first save wins)
//    and taken back when the change then fails;
//  - a revert forgets its slot in the same write as the engine's applied flag
//    (State::UpdateOrJoin), so an interrupted revert can simply run again.
namespace kz::SavedSlots {

// What an apply's claim of its slot came to.
struct Claim {
    bool Stored = false;      // the slot holds an original (new or earlier); false: the state could not be written
    bool Created = false;     // this claim wrote it
    bool CreatedKey = false;  // ...and the object `key` with it
    bool Refused = false;     // the check turned the earlier slot down; nothing was written
};

// Stores `original` under `slot` of the object `key` (made an object when it
// is not one) unless the slot exists. `accept` (when set) looks at an existing
// slot first: false refuses the claim.
Claim Keep(std::string_view key, const std::string& slot, const JsonValue& original,
           const std::function<bool(const JsonValue& existing)>& accept = {});

// Takes back a slot this claim created, after the change it protected failed.
void TakeBack(std::string_view key, const std::string& slot, const Claim& claim);

// A slot as a revert reads it.
struct Lookup {
    bool Readable = false;          // false: the state file could not be read now (nothing is known)
    std::optional<JsonValue> Slot;  // the slot's value when present
};
Lookup Find(std::string_view key, const std::string& slot);

// Logs that a revert could not read its original and does nothing.
void LogUnreadable(const std::string& slot);

// Forgets the slot after a successful revert: with the engine's record when
// the engine runs the revert, else in an update of its own. False when that
// update could not be written (the slot then stays, which a repeated revert
// tolerates).
bool Forget(std::string_view key, const std::string& slot);

}  // namespace kz::SavedSlots
