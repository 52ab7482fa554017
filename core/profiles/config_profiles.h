#pragma once
// Configuration profiles: named snapshots of how the user set up the machine
// (applied tweaks, usage mode, risk profile, game profiles, persistent
// priority rules), kept in "config_profiles.json" in the roaming data folder,
// exported to and imported from files of the user's choosing, compared with
// the machine now.
//
// The list file and imported files are outside input: every element is
// checked on reading, and a list file that exists but is not a JSON array is
// never rewritten (its profiles would be lost).
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/engine/catalog.h"

namespace kz {

struct ConfigProfile {
    static constexpr std::string_view kFormat = "korvane-profile-1";
    static constexpr std::size_t kMaxName = 60;     // UTF-16 code units
    static constexpr std::size_t kMaxTweakId = 63;  // UTF-16 code units
    // Deeper documents are not profiles: the game profiles and rules inside
    // nest a few levels at most.
    static constexpr int kMaxDepth = 64;

    std::string Name;
    std::string Created;  // local time "yyyy-MM-dd HH:mm" (free text when read)
    std::string AppVersion;
    std::vector<std::string> Tweaks;
    std::string Mode;
    std::string RiskProfile{"safe"};
    JsonValue Games = JsonValue::array();       // game-profile objects
    JsonValue Priorities = JsonValue::array();  // {"exe", "cpu", "io", "page"}

    // "format", "name", "created", "app_version", "tweaks", "mode",
    // "risk_profile", "games", "priorities", in that order.
    JsonValue ToJson() const;
    // Nothing when the node is null, not an object, of another "format", has
    // an empty or too long name, or nests deeper than kMaxDepth.
    static std::optional<ConfigProfile> FromJson(const JsonValue* node);

    bool operator==(const ConfigProfile&) const = default;
};

// How a profile's tweaks differ from the applied ones. The tweaks are the
// catalog's own entries.
struct ProfileDiff {
    std::vector<const Tweak*> ToApply;   // in the profile, not applied, allowed here
    std::vector<const Tweak*> ToRevert;  // applied, not in the profile (state document order)
    std::vector<std::string> Unknown;    // profile ids the catalog does not know
    std::vector<const Tweak*> Blocked;   // in the profile, not applied, not applied automatically

    bool Empty() const { return ToApply.empty() && ToRevert.empty(); }
};

namespace ConfigProfiles {

inline constexpr std::string_view kFileName = "config_profiles.json";
inline constexpr std::uintmax_t kMaxImportBytes = 2 * 1024 * 1024;

inline constexpr std::string_view kTooLarge = "El archivo es demasiado grande para ser un perfil de KORVANE.";
inline constexpr std::string_view kNotProfile = "El archivo no es un perfil de KORVANE válido.";
inline constexpr std::string_view kUnreadable = "No se pudo leer el archivo.";
inline constexpr std::string_view kNotWritten = "no se pudo escribir el archivo.";
inline constexpr std::string_view kNotSaved = "No se pudo guardar el perfil.";
inline constexpr std::string_view kGamesNotSaved = "No se pudieron guardar los perfiles de juego; siguen los de antes.";

// Roaming data folder / "config_profiles.json".
std::filesystem::path FilePath();

// The valid profiles of the file, in file order; nothing when it is missing
// or unreadable.
std::vector<ConfigProfile> List();
// Replaces the file (indented, atomically); true when written.
bool SaveAll(const std::vector<ConfigProfile>& profiles);

// The current setup under the trimmed name (not saved). Reads the state
// document, the registry and the preferences file: not for the interface
// thread.
ConfigProfile Capture(std::string_view name);

// Stores the profile at the end, replacing those of the same name (letter
// case ignored). False, and the file untouched, when the file exists but
// does not read as a JSON array, or cannot be written.
bool Save(const ConfigProfile& profile);
// Removes the profiles of that name (letter case ignored); false as Save.
bool Delete(std::string_view name);

// Writes the profile as one indented object straight to the path; nothing
// on success, else the Spanish reason (kNotWritten).
std::optional<std::string> Export(const ConfigProfile& profile, const std::filesystem::path& path);

struct ImportResult {
    std::optional<ConfigProfile> Profile;  // the profile read (and saved)
    std::string Error;                     // the Spanish message when there is none
};
// Reads a file of at most kMaxImportBytes as a profile and saves it
// (replacing a saved one of the same name). Text that is not JSON gives
// "El archivo no es JSON válido (línea L, columna C)."; a profile that
// cannot be stored gives kNotSaved.
ImportResult Import(const std::filesystem::path& path);

// The profile's tweaks against the applied ones under the risk profile
// ("safe", "advanced" or "risky"). Asks the registry whether tweaks can work
// here: not for the interface thread.
ProfileDiff Compare(const ConfigProfile& profile, std::string_view riskProfile);

// Replaces the saved game profiles with the profile's valid ones and
// re-applies the persistent settings of those that ask for them. Lines: the
// count first (kGamesNotSaved alone when the file cannot be written), then
// what could not be done. Priority rules are never
// restored from a profile.
std::vector<std::string> RestoreGames(const ConfigProfile& profile);

// "El archivo no es JSON válido (línea L, columna C)." for text that does not
// parse, lines and columns counted from 1 (columns in bytes of the line).
std::string NotJsonMessage(std::string_view text);

}  // namespace ConfigProfiles
}  // namespace kz
