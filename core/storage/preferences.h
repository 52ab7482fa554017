#pragma once
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz::Preferences {

// The preferences document: Paths::DataDir() / "preferences.json", one JSON
// object written indented. Reading it is always
//     Preferences::Clean(JsonFile::LoadObject(Preferences::Path()))
// and a cleaned document holds the 38 keys below, each with a valid value,
// in the order of Defaults(), then "design_version" (always 18), and nothing
// else.
std::filesystem::path Path();

inline constexpr int DesignVersion = 18;

// The keys whose value is one of a fixed set of texts (exact, case-sensitive).
struct Choice {
    std::string_view key;
    std::vector<std::string_view> values;
};
const std::vector<Choice>& Choices();

// The eighteen keys that hold a flag.
inline constexpr std::array<std::string_view, 18> BoolKeys = {
    "high_contrast",    "inspector_open",  "minimize_to_tray",     "reduce_motion", "power_auto",
    "onboarded",        "splash",          "game_watcher_enabled", "mini_monitor",  "alerts",
    "discord_presence", "sidebar_compact", "notify_tray",          "glow",          "scanlines",
    "overlay_auto",     "auto_game_boost", "always_admin",
};

// A new object with the 38 keys and their defaults (no "design_version").
JsonValue Defaults();

// A new cleaned document from the defaults and the valid values of `stored`
// (any JSON; a non-object gives the defaults). `stored` is not changed.
// A document from before design version 18 gets the neon style and loses the
// "iris" accent.
JsonValue Clean(const JsonValue& stored);

// Cleans the document, writes it to Path() (indented; a failed write is not
// reported) and returns the cleaned document, which the caller keeps.
JsonValue Save(const JsonValue& document);

}  // namespace kz::Preferences
