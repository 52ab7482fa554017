/*
 * Keeps original values as named slots inside one object of the state document, so that a change
 * can be undone later. An apply calls Keep first and hands its Claim to TakeBack when the change
 * fails; a revert calls Find, and Forget once the original is back. Nothing is held in memory
 * between calls.
 */
#include "core/engine/saved_slots.h"

#include "core/storage/log.h"
#include "core/storage/state.h"

namespace kz::SavedSlots {

Claim Keep(std::string_view keyIn, const std::string& slot, const JsonValue& original,
           const std::function<bool(const JsonValue&)>& accept) {
    const std::string key(keyIn);
    Claim claim;
    bool refused = false, created = false, createdKey = false;
    const bool written = State::Update([&](JsonValue& doc) {
        refused = created = false;  // an update that retried must not keep an earlier answer
        // Asked before doc[key] below, which creates a missing key.
        createdKey = !doc.contains(key);
        JsonValue& originals = doc[key];
        if (!originals.is_object()) originals = JsonValue::object();
        if (auto it = originals.find(slot); it != originals.end()) {
            refused = accept && !accept(*it);
            return;
        }
        originals[slot] = original;
        created = true;
    });
    // A failed write clears all four flags. When it succeeds, the first slot under a new key gives
    // Stored, Created and CreatedKey, a second slot Stored and Created, and a slot already there
    // only Stored.
    claim.Refused = written && refused;
    claim.Stored = written && !refused;
    claim.Created = written && created;
    claim.CreatedKey = claim.Created && createdKey;
    if (!written) Log::Write("No se pudo guardar el valor original de «" + slot + "»: el cambio no se hace.");
    return claim;
}

void TakeBack(std::string_view keyIn, const std::string& slot, const Claim& claim) {
    // A slot from an earlier apply still protects that apply's original, so only a slot this claim
    // wrote is removed.
    if (!claim.Created) return;
    const std::string key(keyIn);
    // Should this write fail, the slot holds the true original of an
    // unchanged setting: harmless, and the next apply keeps it.
    State::Update([&](JsonValue& doc) {
        auto it = doc.find(key);
        if (it == doc.end() || !it->is_object()) return;
        it->erase(slot);
        // A failed apply leaves the document as it found it.
        if (claim.CreatedKey && it->empty()) doc.erase(it);
    });
}

Lookup Find(std::string_view keyIn, const std::string& slot) {
    Lookup out;
    std::optional<JsonValue> doc = State::TryLoad();
    if (!doc) return out;
    out.Readable = true;
    auto originals = doc->find(std::string(keyIn));
    if (originals == doc->end() || !originals->is_object()) return out;
    if (auto it = originals->find(slot); it != originals->end()) out.Slot = *it;
    return out;
}

void LogUnreadable(const std::string& slot) {
    Log::Write("No se pudo leer el valor original de «" + slot + "» (archivo de estado ilegible): no se revierte.");
}

bool Forget(std::string_view keyIn, const std::string& slot) {
    const std::string key(keyIn);
    // Captured by value, unlike in Keep, so the update stays valid even if it runs after this
    // call. Erasing an absent slot does nothing, which lets a revert be repeated.
    return State::UpdateOrJoin([key, slot](JsonValue& doc) {
        auto it = doc.find(key);
        if (it != doc.end() && it->is_object()) it->erase(slot);
    });
}

}  // namespace kz::SavedSlots
