/*
 * Reads and writes the per-game settings as one JSON array and looks executables up in fixed
 * tables of games, apps and background targets. Load passes the array's elements through
 * GameProfile::FromJson, which drops entries without a valid exe and replaces other unusable
 * values with defaults; Save writes the whole list back through ToJson. Names are compared in
 * ExeSet::Fold's form, and the lookup indexes are built on first use and then kept. Profiles are
 * not cached, so Load, and GameExecutables through it, reads the file again on each call.
 */
#include "core/games/game_profiles.h"

#include <unordered_map>

#include "core/base/windows_path.h"
#include "core/games/processes.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"

namespace kz {
namespace {

// A member's text; empty when absent or not a string.
std::string TextOf(const JsonValue& node, const char* key) {
    auto it = node.find(key);
    return it != node.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Only a real JSON boolean counts: the number 1 or the text "true" gives the fallback, just as a
// missing member does.
bool FlagOf(const JsonValue& node, const char* key, bool fallback) {
    auto it = node.find(key);
    return it != node.end() && it->is_boolean() ? it->get<bool>() : fallback;
}

// Integers exactly (a mask does not survive a double), negatives as 0; other
// numbers lose their fraction and are held to 0 .. 2^64-1.
std::uint64_t MaskOf(const JsonValue& node, const char* key) {
    auto it = node.find(key);
    if (it == node.end()) return 0;
    // Unsigned has to be tested first, because is_number_integer is true for unsigned values as
    // well. Read as a signed number, a mask with bit 63 set would turn negative and come out as 0.
    if (it->is_number_unsigned()) return it->get<std::uint64_t>();
    if (it->is_number_integer()) {
        const auto value = it->get<std::int64_t>();
        return value < 0 ? 0 : static_cast<std::uint64_t>(value);
    }
    if (it->is_number_float()) {
        const double value = it->get<double>();
        if (!(value >= 1.0)) return 0;                           // negative, a fraction of one, or NaN
        // Converting a double beyond the target's range is undefined in C++, so the limit is
        // checked before the cast. A value such as 6.9 passes both checks and becomes 6.
        if (value >= 18446744073709551616.0) return UINT64_MAX;  // 2^64 and beyond
        return static_cast<std::uint64_t>(value);
    }
    return 0;
}

// The comparison is exact, letter case included.
bool IsPriorityLabel(std::string_view label) {
    for (const auto& entry : Processes::PriorityLabels)
        if (entry.Label == label) return true;
    return false;
}

// The values are views of the table's text, so that text must outlive the index; the tables used
// here hold string literals. If two entries fold to the same exe, emplace keeps the first.
template <std::size_t N>
std::unordered_map<std::string, std::string_view> NameIndex(
    const std::array<std::pair<std::string_view, std::string_view>, N>& table) {
    std::unordered_map<std::string, std::string_view> index;
    for (const auto& [exe, name] : table) index.emplace(ExeSet::Fold(exe), name);
    return index;
}

}  // namespace

// Makes a profile for another game from this one's settings. PersistentPriority,
// GpuHighPerformance and DisableFso are not carried over and keep a new profile's defaults. Since
// the fields are copied one by one, a setting added later reaches the copy only if it is listed
// here.
GameProfile GameProfile::Clone(std::string_view exe, std::string_view name, std::string_view path) const {
    GameProfile copy;
    copy.Exe = exe;
    copy.Name = name;
    copy.ExePath = path;
    copy.Priority = Priority;
    copy.HighPerformancePlan = HighPerformancePlan;
    copy.OnlyOnAc = OnlyOnAc;
    copy.UseTimerResolution = UseTimerResolution;
    copy.EcoBackground = EcoBackground;
    copy.TrimOnStart = TrimOnStart;
    copy.AppsToClose = AppsToClose;
    copy.Enabled = true;
    copy.Affinity = 0;
    // ToJson writes no key for this flag, so it does not survive a Save and Load.
    copy.Auto = true;
    return copy;
}

// The keys must stay the same as those FromJson reads. A key renamed on one side only raises no
// error: the setting just comes back as its default.
JsonValue GameProfile::ToJson() const {
    JsonValue apps = JsonValue::array();
    for (const auto& app : AppsToClose) apps.push_back(app);
    JsonValue node = JsonValue::object();
    node["exe"] = Exe;
    node["name"] = Name;
    node["priority"] = Priority;
    node["high_performance_plan"] = HighPerformancePlan;
    node["enabled"] = Enabled;
    node["close_apps"] = std::move(apps);
    node["exe_path"] = ExePath;
    node["only_on_ac"] = OnlyOnAc;
    node["affinity"] = Affinity;
    node["timer_resolution"] = UseTimerResolution;
    node["eco_background"] = EcoBackground;
    node["trim_on_start"] = TrimOnStart;
    node["persistent_priority"] = PersistentPriority;
    node["gpu_high_performance"] = GpuHighPerformance;
    node["disable_fso"] = DisableFso;
    return node;
}

// Only a node that is not an object or an exe that ValidExe refuses loses the whole profile; other
// bad values fall back one by one. A node with nothing but a valid "exe" gets that exe as its
// name, the default priority, no mask, and the plan, enabled, mains-power and timer flags on, with
// the remaining flags off.
std::optional<GameProfile> GameProfile::FromJson(const JsonValue& node) {
    if (!node.is_object()) return std::nullopt;
    GameProfile p;
    p.Exe = TextOf(node, "exe");
    if (!GameProfiles::ValidExe(p.Exe)) return std::nullopt;
    auto name = node.find("name");
    p.Name = name != node.end() && name->is_string() ? name->get<std::string>() : p.Exe;
    auto priority = node.find("priority");
    if (priority != node.end() && priority->is_string()) p.Priority = priority->get<std::string>();
    // Runs whether or not the file had a priority, so the profile leaves here with a label from
    // Processes::PriorityLabels or with kDefaultPriority.
    if (!IsPriorityLabel(p.Priority)) p.Priority = kDefaultPriority;
    p.HighPerformancePlan = FlagOf(node, "high_performance_plan", true);
    p.Enabled = FlagOf(node, "enabled", true);
    if (auto apps = node.find("close_apps"); apps != node.end() && apps->is_array()) {
        for (const auto& app : *apps) {
            // The limit counts accepted apps, not the elements read, so entries that CanClose
            // refuses take up no place. Elements after the limit is reached are dropped.
            if (p.AppsToClose.size() == kMaxAppsToClose) break;
            // An element that is not text becomes an empty name, so CanClose decides on it like on
            // the others and nothing is thrown.
            const std::string text = app.is_string() ? app.get<std::string>() : std::string();
            if (GameProfiles::CanClose(text)) p.AppsToClose.push_back(text);
        }
    }
    p.ExePath = TextOf(node, "exe_path");
    // The path is kept only if its file name is the profile's exe, ignoring letter case. For
    // "cs2.exe", "C:\Games\CS2.EXE" stays and "C:\Games\other.exe" is cleared, so a stored path
    // cannot point to a different program than the exe. The profile itself remains.
    if (!p.ExePath.empty() && ExeSet::Fold(WindowsPath::FileName(p.ExePath)) != ExeSet::Fold(p.Exe)) p.ExePath.clear();
    p.OnlyOnAc = FlagOf(node, "only_on_ac", true);
    p.Affinity = MaskOf(node, "affinity");
    p.UseTimerResolution = FlagOf(node, "timer_resolution", true);
    p.EcoBackground = FlagOf(node, "eco_background", false);
    p.TrimOnStart = FlagOf(node, "trim_on_start", false);
    p.PersistentPriority = FlagOf(node, "persistent_priority", false);
    p.GpuHighPerformance = FlagOf(node, "gpu_high_performance", false);
    p.DisableFso = FlagOf(node, "disable_fso", false);
    return p;
}

namespace GameProfiles {

// The size in the type has to follow the number of entries. Too many entries do not compile, but
// too few do: the rest of the array would be blank pairs, NameIndex would add an empty exe, and an
// empty name would then count as a known game. The same holds for AppNames. Different executables
// may share one display name.
const std::array<std::pair<std::string_view, std::string_view>, 99> KnownGames = {{
    {"VALORANT-Win64-Shipping.exe", "VALORANT"},
    {"FortniteClient-Win64-Shipping.exe", "Fortnite"},
    {"cs2.exe", "Counter-Strike 2"},
    {"League of Legends.exe", "League of Legends"},
    {"r5apex.exe", "Apex Legends"},
    {"r5apex_dx12.exe", "Apex Legends"},
    {"RobloxPlayerBeta.exe", "Roblox"},
    {"GTA5.exe", "GTA V"},
    {"GTA5_Enhanced.exe", "GTA V Enhanced"},
    {"FiveM.exe", "FiveM"},
    {"Minecraft.Windows.exe", "Minecraft"},
    {"javaw.exe", "Minecraft (Java)"},
    {"RocketLeague.exe", "Rocket League"},
    {"Overwatch.exe", "Overwatch 2"},
    {"cod.exe", "Call of Duty"},
    {"dota2.exe", "Dota 2"},
    {"eldenring.exe", "Elden Ring"},
    {"FC25.exe", "EA SPORTS FC 25"},
    {"FC26.exe", "EA SPORTS FC 26"},
    {"TslGame.exe", "PUBG: Battlegrounds"},
    {"RainbowSix.exe", "Rainbow Six Siege"},
    {"Warframe.x64.exe", "Warframe"},
    {"Marvel-Win64-Shipping.exe", "Marvel Rivals"},
    {"deadlock.exe", "Deadlock"},
    {"TheFinals.exe", "THE FINALS"},
    {"Discovery.exe", "THE FINALS"},
    {"bf6.exe", "Battlefield 6"},
    {"bf2042.exe", "Battlefield 2042"},
    {"cod22-cod.exe", "Call of Duty"},
    {"cod23-cod.exe", "Call of Duty"},
    {"cod24-cod.exe", "Call of Duty"},
    {"ModernWarfare.exe", "Call of Duty: Warzone"},
    {"BlackOps6.exe", "Call of Duty: Black Ops 6"},
    {"Paladins.exe", "Paladins"},
    {"SoTGame.exe", "Sea of Thieves"},
    {"DeadByDaylight-Win64-Shipping.exe", "Dead by Daylight"},
    {"destiny2.exe", "Destiny 2"},
    {"EscapeFromTarkov.exe", "Escape from Tarkov"},
    {"RustClient.exe", "Rust"},
    {"ArkAscended.exe", "ARK: Survival Ascended"},
    {"Palworld-Win64-Shipping.exe", "Palworld"},
    {"helldivers2.exe", "Helldivers 2"},
    {"NarakaBladepoint.exe", "Naraka: Bladepoint"},
    {"XDefiant.exe", "XDefiant"},
    {"Brawlhalla.exe", "Brawlhalla"},
    {"osu!.exe", "osu!"},
    {"StreetFighter6.exe", "Street Fighter 6"},
    {"Tekken8.exe", "Tekken 8"},
    {"GenshinImpact.exe", "Genshin Impact"},
    {"StarRail.exe", "Honkai: Star Rail"},
    {"ZenlessZoneZero.exe", "Zenless Zone Zero"},
    {"Wuthering Waves.exe", "Wuthering Waves"},
    {"BlackDesert64.exe", "Black Desert"},
    {"LOSTARK.exe", "Lost Ark"},
    {"ffxiv_dx11.exe", "Final Fantasy XIV"},
    {"Wow.exe", "World of Warcraft"},
    {"WowClassic.exe", "World of Warcraft Classic"},
    {"Hearthstone.exe", "Hearthstone"},
    {"Diablo IV.exe", "Diablo IV"},
    {"PathOfExile.exe", "Path of Exile"},
    {"PathOfExile_x64.exe", "Path of Exile"},
    {"PathOfExile2.exe", "Path of Exile 2"},
    {"Cyberpunk2077.exe", "Cyberpunk 2077"},
    {"witcher3.exe", "The Witcher 3"},
    {"RDR2.exe", "Red Dead Redemption 2"},
    {"Starfield.exe", "Starfield"},
    {"bg3.exe", "Baldur's Gate 3"},
    {"bg3_dx11.exe", "Baldur's Gate 3"},
    {"HogwartsLegacy.exe", "Hogwarts Legacy"},
    {"Terraria.exe", "Terraria"},
    {"StardewValley.exe", "Stardew Valley"},
    {"Among Us.exe", "Among Us"},
    {"FallGuys_client_game.exe", "Fall Guys"},
    {"haloinfinite.exe", "Halo Infinite"},
    {"ForzaHorizon5.exe", "Forza Horizon 5"},
    {"F1_24.exe", "F1 24"},
    {"F1_25.exe", "F1 25"},
    {"NBA2K25.exe", "NBA 2K25"},
    {"NBA2K26.exe", "NBA 2K26"},
    {"eFootball.exe", "eFootball"},
    {"FC24.exe", "EA SPORTS FC 24"},
    {"PortalWars-Win64-Shipping.exe", "Splitgate"},
    {"Albion-Online.exe", "Albion Online"},
    {"MonsterHunterWilds.exe", "Monster Hunter Wilds"},
    {"gta_sa.exe", "GTA San Andreas"},
    {"samp.exe", "SA-MP"},
    {"hl2.exe", "Juego Source (Garry's Mod, TF2…)"},
    {"gmod.exe", "Garry's Mod"},
    {"tf_win64.exe", "Team Fortress 2"},
    {"left4dead2.exe", "Left 4 Dead 2"},
    {"Unturned.exe", "Unturned"},
    {"HD-Player.exe", "BlueStacks"},
    {"dnplayer.exe", "LDPlayer"},
    {"MEmu.exe", "MEmu"},
    {"AndroidEmulatorEn.exe", "GameLoop"},
    {"AndroidEmulatorEx.exe", "GameLoop"},
    {"Rainbow6.exe", "Rainbow Six Siege"},
    {"RainbowSix_Vulkan.exe", "Rainbow Six Siege (Vulkan)"},
    {"RobloxPlayer.exe", "Roblox"},
}};

const std::array<std::pair<std::string_view, std::string_view>, 15> AppNames = {{
    {"chrome.exe", "Google Chrome"},
    {"msedge.exe", "Microsoft Edge"},
    {"firefox.exe", "Firefox"},
    {"opera.exe", "Opera"},
    {"brave.exe", "Brave"},
    {"Spotify.exe", "Spotify"},
    {"OneDrive.exe", "OneDrive"},
    {"Teams.exe", "Microsoft Teams"},
    {"EpicGamesLauncher.exe", "Epic Games Launcher"},
    {"steamwebhelper.exe", "Navegador interno de Steam"},
    {"Overwolf.exe", "Overwolf"},
    {"Canva.exe", "Canva"},
    {"Adobe Desktop Service.exe", "Adobe Creative Cloud"},
    {"WhatsApp.exe", "WhatsApp"},
    {"Telegram.exe", "Telegram"},
}};

// The letter case used here is free, because IsEcoTarget compares the folded names.
const std::array<std::string_view, 19> EcoTargets = {
    "chrome.exe",
    "msedge.exe",
    "firefox.exe",
    "opera.exe",
    "brave.exe",
    "Spotify.exe",
    "OneDrive.exe",
    "Teams.exe",
    "ms-teams.exe",
    "EpicGamesLauncher.exe",
    "steamwebhelper.exe",
    "Overwolf.exe",
    "WhatsApp.exe",
    "Telegram.exe",
    "msedgewebview2.exe",
    "SearchHost.exe",
    "PhoneExperienceHost.exe",
    "Widgets.exe",
    "GameBar.exe",
};

// The index is built on the first call and reused. The whole file name is needed: "CS2.EXE" folds
// to "cs2.exe" and gives "Counter-Strike 2", while "cs2" gives nothing. The returned view refers
// to a literal in KnownGames, so it stays valid for the rest of the program.
std::optional<std::string_view> KnownGameName(std::string_view exe) {
    static const auto index = NameIndex(KnownGames);
    auto it = index.find(ExeSet::Fold(exe));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

bool IsKnownGame(std::string_view exe) {
    return KnownGameName(exe).has_value();
}

// The same lookup over AppNames: "SPOTIFY.EXE" gives "Spotify", and an app outside the table gives
// nothing, which leaves the choice of a label to the caller.
std::optional<std::string_view> AppName(std::string_view exe) {
    static const auto index = NameIndex(AppNames);
    auto it = index.find(ExeSet::Fold(exe));
    if (it == index.end()) return std::nullopt;
    return it->second;
}

bool IsEcoTarget(std::string_view exe) {
    // The set is filled by a function run once on the first call, because ExeSet's constructor
    // takes an initializer list and not an array.
    static const ExeSet targets = [] {
        ExeSet set;
        for (std::string_view name : EcoTargets) set.Insert(name);
        return set;
    }();
    return targets.Contains(exe);
}

std::filesystem::path FilePath() {
    return Paths::DataDir() / kFileName;
}

// A document that is not an array gives an empty list. Elements that FromJson refuses are left
// out, so saving the loaded list afterwards removes them from the file as well. Duplicate
// executables are kept, in file order.
std::vector<GameProfile> Load() {
    std::vector<GameProfile> out;
    const JsonValue doc = JsonFile::Load(FilePath());
    if (!doc.is_array()) return out;
    for (const auto& element : doc)
        if (auto profile = GameProfile::FromJson(element)) out.push_back(std::move(*profile));
    return out;
}

// Replaces the whole document, so the caller has to pass the complete list; a profile missing from
// it is gone from the file. The result is the one JsonFile::Save gives.
bool Save(const std::vector<GameProfile>& profiles) {
    JsonValue doc = JsonValue::array();
    for (const auto& profile : profiles) doc.push_back(profile.ToJson());
    return JsonFile::Save(FilePath(), doc, JsonFile::Indented);
}

// The pointer leads into the caller's vector: it must not be used after that vector is changed in
// size or destroyed, and a temporary list must not be passed if the result is kept. With
// duplicates the first one wins; no match gives null.
const GameProfile* FindProfile(const std::vector<GameProfile>& profiles, std::string_view exe) {
    const std::string key = ExeSet::Fold(exe);
    for (const auto& profile : profiles)
        if (ExeSet::Fold(profile.Exe) == key) return &profile;
    return nullptr;
}

// The table goes in first, so its spelling is the one kept: a profile for "CS2.exe" adds nothing
// beside "cs2.exe". Enabled is not looked at, so the executables of switched-off profiles are
// included.
ExeSet GameExecutables() {
    ExeSet set;
    for (const auto& [exe, name] : KnownGames) set.Insert(exe);
    for (const auto& profile : Load()) set.Insert(profile.Exe);
    return set;
}

}  // namespace GameProfiles
}  // namespace kz
