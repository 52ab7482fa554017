#pragma once
#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/engine/catalog.h"
#include "core/engine/presets.h"

// The guided assistant: for a usage goal, a verdict with a Spanish reason for
// every catalog tweak that matters to it on this machine, and the score now
// and after following the advice. Holds no state; reads the catalog (through
// the presets' list) and, for services, the registry.
namespace kz {

struct GuideGoal {
    std::string Id;
    std::string Title;
    std::string Description;
    std::string BasePreset;
    std::vector<std::string> Sections;
    Presets::IdSet Excluded;

    bool operator==(const GuideGoal&) const = default;
    // "GuideGoal { Id = gaming, Title = Juegos, ... }"
    std::string ToString() const;
};
inline std::ostream& operator<<(std::ostream& out, const GuideGoal& goal) {
    return out << goal.ToString();
}

struct GuideItem {
    const ::kz::Tweak* Tweak = nullptr;  // an entry of the catalog list analysed
    std::string Status;                  // one of Guide::StatusOrder
    std::string Reason;

    // "GuideItem { Tweak = <id>, Status = …, Reason = … }"
    std::string ToString() const;
};
inline std::ostream& operator<<(std::ostream& out, const GuideItem& item) {
    return out << item.ToString();
}

struct GuideResult {
    GuideGoal Goal;
    std::vector<GuideItem> Items;
    std::int32_t ScoreNow = 0;
    std::int32_t ScoreAfter = 0;

    // The items of one status (exact), in list order.
    std::vector<GuideItem> ByStatus(std::string_view status) const;
};

namespace Guide {

// The sections the game goals look at.
const std::vector<std::string>& GameSections();
// The five goals, in display order.
const std::vector<GuideGoal>& Goals();
// The row of a goal id (exact), or null.
const GuideGoal* GoalOf(std::string_view id);
// "revert", "recommended", "done", "skip", "optional" (ranks 0 to 4).
const std::vector<std::string>& StatusOrder();
// (status, Spanish label), in StatusOrder's order.
const std::vector<std::pair<std::string, std::string>>& StatusLabels();
// The label of one status; "" for an unknown word.
std::string StatusLabel(std::string_view status);

// "battery" for a snapshot of a laptop, else "gaming".
std::string SuggestedGoal(const Snapshot* snapshot);

// Why the tweak does not suit this goal on this machine (empty: it does),
// and whether that is reason enough to undo it when applied.
struct HazardResult {
    std::string Reason;
    bool Hard = false;
    bool operator==(const HazardResult&) const = default;
};
HazardResult Hazard(const Tweak& tweak, const GuideGoal& goal, const Snapshot* snapshot);

// The verdicts for a goal id (an unknown id is "gaming"), sorted by status
// rank, then section, then title (both byte order). May read the registry.
// Throws CatalogError when the embedded catalog is broken.
GuideResult Analyze(std::string_view goalId, const Snapshot* snapshot, const Presets::IdSet& applied);

}  // namespace Guide
}  // namespace kz
