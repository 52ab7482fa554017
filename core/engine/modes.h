#pragma once
// Usage modes: one click bundles tweaks, a power plan and a few run-time
// levers, and the next switch (above all back to "normal") undoes exactly
// what the modes did and nothing the user did by hand.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/engine/change_result.h"
#include "core/engine/recommendations.h"
#include "core/storage/state_keys.h"

namespace kz {

struct Snapshot;

struct UsageMode {
    std::string_view Id;
    std::string_view Name;
    std::string_view Tagline;
    std::string_view Description;
    std::string_view Icon;
    std::string_view Plan;  // "original", "balanced", "high", "ultimate", "saver_or_balanced"
    bool Timer = false;
    bool Eco = false;
    bool PauseUpdates = false;
    bool TrimRam = false;
    bool Dnd = false;
    std::string_view Risk;
    std::vector<std::string_view> Highlights;
    bool operator==(const UsageMode&) const = default;
};

namespace Modes {

inline constexpr std::string_view kStateKey = StateKeys::kMode;
inline constexpr std::string_view kDndSlot = "_mode_dnd";
inline constexpr std::string_view kBalanced = "381b4222-f694-41f0-9685-ff5bb260df2e";
inline constexpr std::string_view kHighPerformance = "8c5e7fda-e8bf-4a96-9a85-a6e23a8c635c";
// Windows' own Power saver scheme.
inline constexpr std::string_view kPowerSaver = "a1841308-3541-4fab-bc81-f71556f20b4a";

const std::vector<UsageMode>& All();
const UsageMode* ById(std::string_view id);

extern const std::vector<std::string_view> WorkSections;
extern const std::vector<std::string_view> GamingOnly;
extern const std::vector<std::string_view> CompetitiveExtras;
extern const std::vector<std::string_view> UltimateExtras;
// The catalog's tweaks that switch the power plan themselves: a switch
// applies them before its plan step and every other tweak after it.
extern const std::vector<std::string_view> PlanTweaks;

// The "_v18_mode" record; {"id": ""} (not stored) when there is none.
JsonValue Current();
std::string CurrentId();

// The tweak ids the mode wants on this machine.
Recommendations::IdSet TweakIds(std::string_view id, const Snapshot* snapshot);

struct ModeReport {
    std::vector<std::string> Lines;
    std::vector<ChangeResult> Results;  // applied first, then reverted
    std::string Restart;                // "reboot", "session" or ""
    bool operator==(const ModeReport&) const = default;
};

using Progress = std::function<void(int index, int count, const std::string& title)>;

// Switches to the mode (an unknown id is "normal"). Blocking; never asks for
// confirmation or rights itself.
ModeReport Activate(std::string_view id, const Snapshot* snapshot, const Progress& progress = {});

}  // namespace Modes
}  // namespace kz
