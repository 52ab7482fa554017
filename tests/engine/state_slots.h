#pragma once
// What the saved-original stores keep in the state document, read and
// written directly by their tests.
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "core/base/json.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"

namespace kz::test {

// Starts from no state document at all.
inline void ForgetState() {
    std::error_code ec;
    std::filesystem::remove(Paths::StateFile(), ec);
}

// The object a store keeps under `key`, or null when there is none.
inline JsonValue StateSlots(std::string_view key) {
    JsonValue doc = State::Load();
    return doc.contains(key) ? doc[std::string(key)] : JsonValue();
}

// Plants one slot under `key`, as a store (or a hand-edited file) would.
inline void SetStateSlot(std::string_view key, const std::string& slot, const JsonValue& value) {
    State::Update([&](JsonValue& doc) { doc[std::string(key)][slot] = value; });
}

}  // namespace kz::test
