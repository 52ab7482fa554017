#pragma once
// Game profiles: how the program treats one game executable while it runs,
// stored in "game_profiles.json" in the roaming data folder, and the tables
// of games and background apps the whole games subsystem shares.
//
// Every reader loads the file afresh (the watcher on each tick), so the
// functions here hold no state beyond their constant tables. Duplicate
// profiles for one executable stay in the file; callers act on the first
// match (FindProfile).
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/base/program_names.h"
#include "core/games/exe_set.h"

namespace kz {

class GameProfile {
public:
    static constexpr std::string_view kDefaultPriority = "Por encima de lo normal";
    static constexpr std::size_t kMaxAppsToClose = 20;

    std::string Exe;                         // the profile's identity, matched ignoring case
    std::string Name;                        // display name
    std::string Priority{kDefaultPriority};  // one of Processes::PriorityLabels
    bool HighPerformancePlan = true;
    bool Enabled = true;
    std::vector<std::string> AppsToClose;  // each passes GameProfiles::CanClose
    std::string ExePath;                   // full path of the executable; empty when unknown
    bool OnlyOnAc = true;
    std::uint64_t Affinity = 0;  // processor mask; 0 means all processors
    bool UseTimerResolution = true;
    bool EcoBackground = false;
    bool TrimOnStart = false;
    bool PersistentPriority = false;
    bool GpuHighPerformance = false;
    bool DisableFso = false;
    bool Auto = false;  // made on the fly from a template; never stored

    // A profile for another executable made from this one as a template.
    // The persistent Windows settings and the affinity are never copied.
    GameProfile Clone(std::string_view exe, std::string_view name, std::string_view path) const;

    // The fifteen stored keys, in their order.
    JsonValue ToJson() const;
    // Nothing when "exe" is not a valid program name; any other missing or
    // mistyped member takes its default.
    static std::optional<GameProfile> FromJson(const JsonValue& node);

    bool operator==(const GameProfile&) const = default;
};

namespace GameProfiles {

inline constexpr std::string_view kFileName = "game_profiles.json";

// Executable -> display name of the known games, launcher-less clients and
// Android emulators, in table order.
extern const std::array<std::pair<std::string_view, std::string_view>, 99> KnownGames;
// The background apps a profile can offer to close: executable -> friendly name.
extern const std::array<std::pair<std::string_view, std::string_view>, 15> AppNames;
// Background apps put into efficiency mode while a game with EcoBackground runs.
extern const std::array<std::string_view, 19> EcoTargets;

// The display name of a known game (any letter case), or nothing.
std::optional<std::string_view> KnownGameName(std::string_view exe);
bool IsKnownGame(std::string_view exe);
bool IsEcoTarget(std::string_view exe);
// The friendly name of a closable app, or nothing.
std::optional<std::string_view> AppName(std::string_view exe);

// Roaming data folder / "game_profiles.json".
std::filesystem::path FilePath();

// The profiles in file order; a missing, broken or non-array file gives
// none, an entry that is not a valid profile is dropped.
std::vector<GameProfile> Load();
// Replaces the whole file, indented and atomically; true when written.
bool Save(const std::vector<GameProfile>& profiles);

// The first profile for the executable (ignoring case), or null.
const GameProfile* FindProfile(const std::vector<GameProfile>& profiles, std::string_view exe);

// The known games plus the executable of every saved profile (the file is
// read on each call).
ExeSet GameExecutables();

// CanClose, NeverClose and ValidExe live in core/base/program_names.h, where
// the preferences can reach them too.

}  // namespace GameProfiles
}  // namespace kz
