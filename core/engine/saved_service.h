#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/state_keys.h"

namespace kz::SavedService {

// The state key that holds the start-mode originals, slot name -> start mode.
inline constexpr std::string_view kStateKey = StateKeys::kServiceOriginals;

// The service's start mode as its registry key holds it: "boot", "system",
// "auto", "demand" or "disabled"; nothing when the service does not exist,
// has another value, or the name is not a plain service name.
std::optional<std::string> StartMode(std::string_view serviceName);

// Keeps the current start mode under `slot` unless the slot is taken (an
// automatic start with the delay flag is kept as "delayed-auto", so the
// revert brings the delay back too), then sets the new mode; a failed change
// takes a new slot back. A service that does not exist, or an original that
// could not be stored, fails without running anything.
bool Apply(std::string_view slot, std::string_view serviceName, std::string_view mode);

// Sets the saved start mode again ("demand" when no slot was saved) and
// forgets the slot. A saved mode that is not one of boot, system, auto,
// demand, disabled and delayed-auto, or a state file that cannot be read,
// fails without running anything and keeps the slot.
bool Revert(std::string_view slot, std::string_view serviceName);

}  // namespace kz::SavedService
