#pragma once
// The texts of a mode switch, without the interface: the confirmation's
// detail lines and the toasts that report the switch.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/engine/engine.h"
#include "core/engine/modes.h"
#include "core/engine/recommendations.h"

namespace kz::ModesRules {

// The power-plan line of a mode's plan word.
std::string PlanLine(std::string_view plan);

// The restart word of a catalog tweak, or nothing when the id is not in it.
using RestartOf = std::function<std::optional<std::string>(std::string_view id)>;

// What the confirmation lists before switching to `mode`, given the mode's
// tweak ids and the ids applied now.
std::vector<std::string> DetailLines(const UsageMode& mode, const Recommendations::IdSet& modeIds,
                                     const std::vector<std::string>& appliedIds, const RestartOf& restartOf);

struct Toast {
    std::string Text;
    std::string Kind;
    bool operator==(const Toast&) const = default;
};

// "warn" when Windows refused any change (or part of one), else "ok".
std::string KindOf(const std::vector<ChangeResult>& results);

// The toasts after a switch: the report, then the restart notice when needed.
std::vector<Toast> SwitchToasts(std::string_view modeName, const Modes::ModeReport& report);

// The toast after a batch undo, and after restoring everything.
Toast UndoToast(const std::vector<ChangeResult>& results);
Toast RestoreAllToast(const std::vector<ChangeResult>& results);

}  // namespace kz::ModesRules
