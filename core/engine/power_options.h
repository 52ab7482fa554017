#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/storage/state_keys.h"

namespace kz::PowerOptions {

// The state key that holds the AC originals, slot name -> {"scheme": scheme
// GUID in lower case, "value": the AC setting index before the change}.
inline constexpr std::string_view kStateKey = StateKeys::kPowerOptionOriginals;

// The active power scheme's GUID in lower case ("powercfg /getactivescheme"),
// or nothing when powercfg fails or prints no GUID.
std::optional<std::string> ActiveScheme();

// The AC setting index of a scheme's setting: the value Windows keeps in the
// registry when there is one, else what "powercfg /query" reports. Values of
// 0x80000000 and more come out negative. Nothing when neither source gives a
// number, or when an argument is not a GUID.
std::optional<std::int32_t> CurrentAcIndex(std::string_view scheme, std::string_view subgroup,
                                           std::string_view setting);

// Sets the active scheme's AC index of a setting and re-activates the scheme
// so that it takes effect; keeps the index it replaced under `slot` unless
// the slot is already taken (the first save wins). Fails without changing
// anything when the slot holds an original of another scheme. When the
// re-activation fails the old index is put back and nothing is kept.
bool Apply(std::string_view slot, std::string_view subgroup, std::string_view setting, std::int32_t value);

// Puts the saved index back into the scheme it was saved from (re-activating
// that scheme when it is the active one) and forgets the slot. Fails, keeping
// the slot, when there is no slot, its scheme is not a GUID or its value is
// not a 32-bit integer.
bool Revert(std::string_view slot, std::string_view subgroup, std::string_view setting);

// Whether the active scheme's AC index of the setting equals `value`.
bool Check(std::string_view subgroup, std::string_view setting, std::int32_t value);

// The first word-bounded GUID in a text, lower-cased.
std::optional<std::string> FirstGuid(std::string_view text);

// The text in canonical form (lower case) when the whole text is one bare
// GUID (8-4-4-4-12 hexadecimal digits); nothing otherwise.
std::optional<std::string> CanonicalGuid(std::string_view text);

// The AC index in the output of "powercfg /query SCHEME SUB SETTING": the
// second-to-last "0x" number with eight hexadecimal digits (the last one is
// the DC index); nothing with fewer than two such numbers.
std::optional<std::int32_t> ParseAcIndex(std::string_view queryOutput);

}  // namespace kz::PowerOptions
