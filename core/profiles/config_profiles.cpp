/*
 * Captures the applied tweaks, mode, risk profile, games and priority rules as a named profile,
 * and keeps such profiles together in one JSON array on disk. Profiles read from the store or an
 * imported file pass through ConfigProfile::FromJson, which decides what is acceptable. Save and
 * Delete load the list, change it in memory and write the whole array back through SaveAll; Import
 * ends in Save. Compare only works out what would change, whereas RestoreGames really replaces the
 * stored games and applies their lasting settings.
 */
#include "core/profiles/config_profiles.h"

#include <algorithm>
#include <set>
#include <system_error>

#include "core/base/ascii.h"
#include "core/base/case_mapping.h"
#include "core/base/version.h"
#include "core/engine/apply_work.h"
#include "core/engine/modes.h"
#include "core/engine/recommendations.h"
#include "core/games/game_profiles.h"
#include "core/games/game_tweaks.h"
#include "core/games/priority_rules.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "core/platform/file_io.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "core/storage/preferences.h"
#include "core/storage/state.h"

namespace kz {
namespace fs = std::filesystem;
namespace {

// Levels of arrays and objects, the node itself counting one; stops counting
// past `limit`.
int Depth(const JsonValue& node, int limit) {
    if (!node.is_structured()) return 0;
    // Cuts the recursion off while still counting this level, so a node nested too deeply yields
    // limit + 1: with a limit of 2, five nested arrays give 3. That is enough for the caller's
    // "greater than" test.
    if (limit <= 0) return 1;
    int deepest = 0;
    for (const auto& child : node) deepest = std::max(deepest, Depth(child, limit - 1));
    return 1 + deepest;
}

// Strings come back without quotes and other values as compact JSON, so the number 5 becomes "5".
// Null becomes empty, which the caller drops.
std::string ElementText(const JsonValue& element) {
    if (element.is_null()) return {};
    if (element.is_string()) return element.get<std::string>();
    return element.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string Folded(std::string_view text) {
    return CaseMapping::Lower(text, false);
}

// The stored profiles as the file holds them, or nothing when the file
// exists but is not a JSON array we may rewrite.
std::optional<std::vector<ConfigProfile>> ListForRewrite() {
    const FileIo::ReadResult read = FileIo::ReadWhole(ConfigProfiles::FilePath());
    // A missing file is an empty list, so the first save can create it. The other failures return
    // nothing, which stops Save and Delete from overwriting content they could not read.
    if (read.status == FileIo::ReadStatus::Missing) return std::vector<ConfigProfile>{};
    if (read.status != FileIo::ReadStatus::Ok) return std::nullopt;
    const std::optional<JsonValue> doc = JsonFile::Parse(read.bytes);
    if (!doc || !doc->is_array()) return std::nullopt;
    std::vector<ConfigProfile> out;
    // Elements that are not valid profiles are skipped, so they are gone from the file after the
    // next rewrite.
    for (const auto& element : *doc)
        if (auto profile = ConfigProfile::FromJson(&element)) out.push_back(std::move(*profile));
    return out;
}

// Names compare by their lower-case form, so "Gaming" also removes "gaming", and every match goes,
// not just the first.
bool RemoveNamed(std::vector<ConfigProfile>& profiles, std::string_view name) {
    const std::string folded = Folded(name);
    const auto before = profiles.size();
    std::erase_if(profiles, [&](const ConfigProfile& p) { return Folded(p.Name) == folded; });
    return profiles.size() != before;
}

}  // namespace

JsonValue ConfigProfile::ToJson() const {
    JsonValue out = JsonValue::object();
    out["format"] = kFormat;
    out["name"] = Name;
    out["created"] = Created;
    out["app_version"] = AppVersion;
    out["tweaks"] = Tweaks;
    out["mode"] = Mode;
    out["risk_profile"] = RiskProfile;
    // Anything but an array is written as an empty array, keeping the field's type fixed for
    // readers.
    out["games"] = Games.is_array() ? Games : JsonValue::array();
    out["priorities"] = Priorities.is_array() ? Priorities : JsonValue::array();
    return out;
}

std::optional<ConfigProfile> ConfigProfile::FromJson(const JsonValue* node) {
    if (node == nullptr || !node->is_object()) return std::nullopt;
    if (Json::Str(node, "format") != kFormat) return std::nullopt;
    // Measured before any field is copied, so an accepted profile never carries nesting beyond the
    // limit.
    if (Depth(*node, kMaxDepth) > kMaxDepth) return std::nullopt;
    ConfigProfile profile;
    profile.Name = std::string(Ascii::Trim(Json::Str(node, "name")));
    // The limit counts UTF-16 units, not bytes: "ñ" counts one, an emoji outside the basic plane
    // two.
    if (profile.Name.empty() || Utf16Length(profile.Name) > kMaxName) return std::nullopt;
    if (auto it = node->find("tweaks"); it != node->end() && it->is_array()) {
        std::set<std::string, std::less<>> seen;
        for (const auto& element : *it) {
            std::string id = ElementText(element);
            const std::size_t length = Utf16Length(id);
            if (length == 0 || length > kMaxTweakId) continue;
            // Keeps the first occurrence of each id and the order of the file; unusable ids are
            // skipped without rejecting the profile.
            if (seen.insert(id).second) profile.Tweaks.push_back(std::move(id));
        }
    }
    profile.Created = Json::Str(node, "created");
    profile.AppVersion = Json::Str(node, "app_version");
    profile.Mode = Json::Str(node, "mode");
    profile.RiskProfile = Json::Str(node, "risk_profile", "safe");
    // Only the outer array is checked here. RestoreGames validates each game when it is used.
    if (auto it = node->find("games"); it != node->end() && it->is_array()) profile.Games = *it;
    if (auto it = node->find("priorities"); it != node->end() && it->is_array()) profile.Priorities = *it;
    return profile;
}

namespace ConfigProfiles {

fs::path FilePath() {
    return Paths::DataDir() / kFileName;
}

std::vector<ConfigProfile> List() {
    std::vector<ConfigProfile> out;
    // Unlike ListForRewrite, this gives no sign of a failed read, so its result should not be the
    // basis for rewriting the file.
    const JsonValue doc = JsonFile::LoadArray(FilePath());
    for (const auto& element : doc)
        if (auto profile = ConfigProfile::FromJson(&element)) out.push_back(std::move(*profile));
    return out;
}

bool SaveAll(const std::vector<ConfigProfile>& profiles) {
    JsonValue doc = JsonValue::array();
    for (const auto& profile : profiles) doc.push_back(profile.ToJson());
    return JsonFile::Save(FilePath(), doc, JsonFile::Indented);
}

ConfigProfile Capture(std::string_view name) {
    ConfigProfile profile;
    for (const auto& game : GameProfiles::Load()) profile.Games.push_back(game.ToJson());
    for (const auto& rule : PriorityRules::List()) {
        JsonValue entry = JsonValue::object();
        entry["exe"] = rule.Exe;
        entry["cpu"] = rule.CpuPriority;
        entry["io"] = rule.IoPriority;
        entry["page"] = rule.PagePriority;
        profile.Priorities.push_back(std::move(entry));
    }
    profile.Name = std::string(Ascii::Trim(name));
    profile.Created = Clock::FormatLocal(Clock::Now(), "yyyy-MM-dd HH:mm");
    profile.AppVersion = AppVersion;
    // Applied ids that the catalog does not know are left out, so a fresh capture holds only known
    // tweaks.
    for (auto& id : State::AppliedIds())
        if (Catalog::ById(id) != nullptr) profile.Tweaks.push_back(std::move(id));
    const Culture culture = Culture::Current();
    std::stable_sort(profile.Tweaks.begin(), profile.Tweaks.end(),
                     [&](const std::string& a, const std::string& b) { return culture.Less(a, b); });
    profile.Mode = Modes::CurrentId();
    const JsonValue prefs = Preferences::Clean(JsonFile::LoadObject(Preferences::Path()));
    profile.RiskProfile = Json::Str(prefs, "risk_profile", "safe");
    return profile;
}

bool Save(const ConfigProfile& profile) {
    auto profiles = ListForRewrite();
    if (!profiles) return false;
    // Removing first makes saving under an existing name a replacement; the new version moves to
    // the end of the list.
    RemoveNamed(*profiles, profile.Name);
    profiles->push_back(profile);
    return SaveAll(*profiles);
}

bool Delete(std::string_view name) {
    auto profiles = ListForRewrite();
    if (!profiles) return false;
    // Whether a match was found is ignored: deleting an unknown name still rewrites the list and
    // reports the outcome of that write.
    RemoveNamed(*profiles, name);
    return SaveAll(*profiles);
}

// Returns the error message, or nothing on success.
std::optional<std::string> Export(const ConfigProfile& profile, const fs::path& path) {
    if (!FileIo::WriteWhole(path, JsonFile::ToText(profile.ToJson(), JsonFile::Indented)))
        return std::string(kNotWritten);
    return std::nullopt;
}

std::string NotJsonMessage(std::string_view text) {
    // The byte order mark is not part of the visible text and would otherwise shift the column on
    // the first line.
    if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::size_t at = text.size();  // where the reader gave up
    try {
        // Parsed again only to learn the position of the error; the value itself is discarded.
        const JsonValue parsed = JsonValue::parse(text.begin(), text.end(), nullptr, true, false);
        (void)parsed;
    } catch (const JsonValue::parse_error& e) {
        if (e.byte > 0) at = std::min<std::size_t>(e.byte - 1, text.size());
    } catch (...) {
    }
    std::size_t line = 1;
    std::size_t column = 1;
    for (std::size_t i = 0; i < at; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80) {
            ++column;  // one per character, not per byte
        }
    }
    return "El archivo no es JSON válido (línea " + std::to_string(line) + ", columna " + std::to_string(column) + ").";
}

ImportResult Import(const fs::path& path) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(path, ec);
    if (ec) return {std::nullopt, std::string(kUnreadable)};
    // Checked before reading so that a huge file is never loaded; the check on the bytes below
    // covers a file that grew in between.
    if (size > kMaxImportBytes) return {std::nullopt, std::string(kTooLarge)};
    const FileIo::ReadResult read = FileIo::ReadWhole(path);
    if (read.status != FileIo::ReadStatus::Ok) return {std::nullopt, std::string(kUnreadable)};
    if (read.bytes.size() > kMaxImportBytes) return {std::nullopt, std::string(kTooLarge)};
    // Nesting is judged on the raw text, before the parser builds a tree from it.
    if (JsonFile::NestsDeeper(read.bytes, ConfigProfile::kMaxDepth)) return {std::nullopt, std::string(kNotProfile)};
    const std::optional<JsonValue> doc = JsonFile::Parse(read.bytes);
    if (!doc) return {std::nullopt, NotJsonMessage(read.bytes)};
    std::optional<ConfigProfile> profile = ConfigProfile::FromJson(&*doc);
    if (!profile) return {std::nullopt, std::string(kNotProfile)};
    // An import counts as successful only once stored, and it replaces a stored profile of the
    // same name.
    if (!Save(*profile)) return {std::nullopt, std::string(kNotSaved)};
    return {std::move(profile), {}};
}

// Tweaks are judged against the `riskProfile` passed in, not the one recorded in the profile. The
// lists hold pointers to catalog entries, except Unknown, which keeps the ids because there is no
// entry to point to.
ProfileDiff Compare(const ConfigProfile& profile, std::string_view riskProfile) {
    ProfileDiff diff;
    const std::vector<std::string> appliedIds = State::AppliedIds();
    const std::set<std::string, std::less<>> applied(appliedIds.begin(), appliedIds.end());
    const std::set<std::string, std::less<>> want(profile.Tweaks.begin(), profile.Tweaks.end());
    for (const auto& id : profile.Tweaks) {
        const Tweak* tweak = Catalog::ById(id);
        if (tweak == nullptr) {
            diff.Unknown.push_back(id);
            continue;
        }
        // Already applied tweaks need no action and appear in no list, even if they would be
        // blocked now.
        if (applied.contains(id)) continue;
        // Blocked means not allowed at this risk level, to be done by hand, or not applicable to
        // this machine.
        const bool blocked = !ApplyWork::Allowed(*tweak, riskProfile) || tweak->Manual ||
                             Recommendations::NotApplicable(*tweak).has_value();
        (blocked ? diff.Blocked : diff.ToApply).push_back(tweak);
    }
    for (const auto& id : appliedIds) {
        if (want.contains(id)) continue;
        // An applied id missing from the catalog is passed over, since there is no tweak to
        // revert.
        if (const Tweak* tweak = Catalog::ById(id)) diff.ToRevert.push_back(tweak);
    }
    return diff;
}

std::vector<std::string> RestoreGames(const ConfigProfile& profile) {
    std::vector<GameProfile> games;
    // Entries that GameProfile::FromJson rejects are dropped, and the count in the first line
    // covers only those kept.
    if (profile.Games.is_array())
        for (const auto& element : profile.Games)
            if (auto game = GameProfile::FromJson(element)) games.push_back(std::move(*game));
    std::vector<std::string> lines;
    lines.push_back(std::to_string(games.size()) + " perfiles de juego restaurados.");
    // The list is saved before any game setting is applied; if that fails, the error replaces the
    // count and nothing further is changed.
    if (!GameProfiles::Save(games)) {
        lines[0] = std::string(kGamesNotSaved);
        return lines;
    }
    for (const auto& game : games) {
        // Games with none of these three options have nothing lasting to apply and add no lines to
        // the report.
        if (!game.PersistentPriority && !game.GpuHighPerformance && !game.DisableFso) continue;
        for (auto& line : GameTweaks::ApplyPersistent(game)) lines.push_back(std::move(line));
    }
    return lines;
}

}  // namespace ConfigProfiles
}  // namespace kz
