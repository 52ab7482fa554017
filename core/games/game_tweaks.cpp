/*
 * Turns the lasting part of a game profile into per-user registry values and a priority rule.
 * ApplyPersistent drives it: the priority rule comes first, then, when the profile has the
 * executable's full path, the GPU preference and the compatibility flag, both stored under that
 * path. ChangeLayers works out the new layer text without touching the registry, so SetDisableFso
 * only has to read the old text and carry out the answer. Template stands apart and builds the
 * starting profiles of the usage modes.
 */
#include "core/games/game_tweaks.h"

#include <optional>
#include <variant>

#include "core/base/ascii.h"
#include "core/games/priority_rules.h"
#include "core/platform/registry.h"

namespace kz::GameTweaks {
namespace {

// Windows CpuPriorityClass codes of the priority labels; an unknown label
// gets normal, as everywhere else in the program.
std::int32_t CpuCodeOf(std::string_view label) {
    for (const auto& level : PriorityRules::CpuLevels)
        if (level.Label == label) return level.Code;
    return PriorityRules::kDefaultCpu;
}

constexpr std::int32_t kHighCpu = 3;

// An absent value and one that does not hold text both read as empty, so ChangeLayers has a single
// "no layers" case.
std::string LayersText(std::string_view exePath) {
    const auto value = Reg::Get(Hive::CurrentUser, kLayersKey, exePath);
    if (!value) return {};
    if (const auto* text = std::get_if<std::string>(&*value)) return *text;
    return {};
}

}  // namespace

bool SetGpuHighPerformance(std::string_view exePath, bool on) {
    if (exePath.empty()) return false;
    if (!on) return Reg::Delete(Hive::CurrentUser, kGpuPreferencesKey, exePath);
    return Reg::Set(Hive::CurrentUser, kGpuPreferencesKey, exePath, RegKind::Sz,
                    JsonValue(std::string(kGpuHighPerformanceData)));
}

// "~ RUNASADMIN" turned on gets a blank and the flag appended; turned off again it is back to "~
// RUNASADMIN". An empty text turned on becomes "~ " plus the flag, and turning that off leaves a
// lone "~", which means no layer is left and the value is deleted.
LayersChange ChangeLayers(std::string_view current, bool on) {
    if (on) {
        if (current.find(kDisableFsoFlag) != std::string_view::npos) return {};
        // Blanks alone count as no layer words (no value starting with a blank).
        const std::string_view words = Ascii::Trim(current);
        if (words.empty()) return {LayersChange::Write, "~ " + std::string(kDisableFsoFlag)};
        return {LayersChange::Write, std::string(words) + " " + std::string(kDisableFsoFlag)};
    }
    std::string rest(current);
    // Loops because the flag may stand in the text more than once.
    for (auto at = rest.find(kDisableFsoFlag); at != std::string::npos; at = rest.find(kDisableFsoFlag))
        rest.erase(at, kDisableFsoFlag.size());
    const std::string_view trimmed = Ascii::Trim(rest);
    if (trimmed.empty() || trimmed == "~") return {LayersChange::Delete, {}};
    return {LayersChange::Write, std::string(trimmed)};
}

bool SetDisableFso(std::string_view exePath, bool on) {
    if (exePath.empty()) return false;
    const LayersChange change = ChangeLayers(LayersText(exePath), on);
    switch (change.Action) {
        case LayersChange::Keep:
            return true;
        case LayersChange::Delete:
            return Reg::Delete(Hive::CurrentUser, kLayersKey, exePath);
        case LayersChange::Write:
            break;
    }
    return Reg::Set(Hive::CurrentUser, kLayersKey, exePath, RegKind::Sz, JsonValue(change.Text));
}

GameProfile Template(std::string_view modeId) {
    GameProfile t;
    if (modeId == "competitive" || modeId == "ultimate") {
        t.Priority = "Alta";
        t.HighPerformancePlan = true;
        t.UseTimerResolution = true;
        t.EcoBackground = true;
        t.TrimOnStart = true;
    } else if (modeId == "efficient") {
        t.Priority = "Normal";
        t.HighPerformancePlan = false;
        t.UseTimerResolution = false;
        t.EcoBackground = false;
        t.TrimOnStart = false;
    }
    return t;
}

std::vector<std::string> ApplyPersistent(const GameProfile& profile) {
    std::vector<std::string> messages;
    const std::string key = ExeSet::Fold(profile.Exe);
    bool hasRule = false;
    for (const auto& rule : PriorityRules::List())
        if (ExeSet::Fold(rule.Exe) == key) hasRule = true;

    // Exe names are compared folded, so a rule saved in another letter case still counts. Remove
    // is called only when the list holds such a rule.
    if (!profile.PersistentPriority) {
        if (hasRule) PriorityRules::Remove(profile.Exe);
    } else {
        PriorityRule rule;
        rule.Exe = profile.Exe;
        rule.CpuPriority = CpuCodeOf(profile.Priority);
        // CPU code 3 brings I/O priority 3; any other code gets 2.
        rule.IoPriority = rule.CpuPriority == kHighCpu ? 3 : 2;
        rule.PagePriority = 5;
        if (auto refused = PriorityRules::Set(rule)) messages.push_back(std::move(*refused));
    }

    if (profile.ExePath.empty()) {
        if (profile.GpuHighPerformance || profile.DisableFso) messages.emplace_back(kPathNeeded);
    } else {
        // Both run for switched-off settings too, which is how unticking one in the profile
        // removes what an earlier call wrote.
        SetGpuHighPerformance(profile.ExePath, profile.GpuHighPerformance);
        SetDisableFso(profile.ExePath, profile.DisableFso);
    }
    return messages;
}

}  // namespace kz::GameTweaks
