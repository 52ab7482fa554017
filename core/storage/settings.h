#pragma once
// Settings that are not preferences: the addresses and identifiers the
// program talks to (the pinged address, hosts, pages), from the embedded
// settings document. The Linux build overlays its loopback endpoints.
#include <string>
#include <string_view>

#include "core/base/json.h"

namespace kz::Settings {

inline constexpr std::string_view kPingTarget = "ping_target";

// The member's text; `fallback` when it is missing or not a text.
std::string Text(std::string_view key, std::string_view fallback = "");

// The whole document, overlay and test overrides applied.
JsonValue Document();

// Tests point a setting elsewhere (a loopback server); null forgets every
// override.
void OverrideForTests(std::string_view key, const JsonValue& value);
void ResetForTests();

}  // namespace kz::Settings
