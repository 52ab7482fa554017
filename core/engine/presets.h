#pragma once
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/base/scoped_override.h"
#include "core/engine/catalog.h"
#include "core/engine/recommendations.h"

// The three ready-made selections of catalog tweaks ("default", "optimal",
// "maximum"), fitted to the machine the snapshot describes, and the score of
// how much of the "optimal" one is applied.
namespace kz::Presets {

using IdSet = Recommendations::IdSet;

struct PresetName {
    std::string Id;
    std::string Title;
    std::string Description;
};

// The presets in display order.
const std::vector<PresetName>& Names();
// The row of one preset id (exact), or null.
const PresetName* NameOf(std::string_view presetId);

struct ScoreLevel {
    int Minimum;  // percent
    std::string Label;
};

// Highest first; the last row (0) matches every score.
const std::vector<ScoreLevel>& Levels();

// Never chosen automatically: Recommendations::Optional plus "sys_utc".
const IdSet& NeverAuto();
// Matters of taste.
const IdSet& Personal();
// Kept for "maximum".
const IdSet& NotInOptimal();
// Left out on a laptop.
const IdSet& NotOnLaptop();

// The ids of a preset: "default" gives none; "optimal" takes the profiles
// "basic" and "medium"; any other id (none included) is "maximum", which adds
// "high". Tweaks are skipped by the exclusion sets, their flags and sections,
// the machine (laptop rules, Recommendations::UnsafeReason) and, for
// "optimal", the Xbox services, the "registro" section and any non-"basic"
// tweak that switches a feature off. May read the registry (the first time a
// service is seen); safe from any thread. Throws CatalogError when the
// embedded catalog is broken.
IdSet PresetIds(std::optional<std::string_view> presetId, const Snapshot* snapshot);

// How much of the "optimal" selection is applied.
struct Score {
    std::int32_t Percent = 0;  // 0-100
    std::int32_t Applied = 0;  // ids of the selection that are applied
    std::int32_t Total = 0;    // size of the selection on this machine
    std::string Level;
    bool operator==(const Score&) const = default;
    // "Score { Percent = 67, Applied = 2, Total = 3, Level = Bueno }"
    std::string ToString() const;
};
inline std::ostream& operator<<(std::ostream& out, const Score& score) {
    return out << score.ToString();
}

// The score of the applied ids (the state document's) against the "optimal"
// selection for this snapshot: the percentage rounds half to even. Applied ids
// outside the selection do not count.
Score OptimizationScore(const IdSet& applied, const Snapshot* snapshot);

// The tweak list the presets walk: Catalog::All, or the one a test set.
const std::vector<Tweak>& CatalogList();

// The tweak list the presets walk instead of Catalog::All (tests); null puts
// the catalog back. Returns the list it replaces.
const std::vector<Tweak>* SetCatalogForTests(const std::vector<Tweak>* tweaks);
using ScopedCatalog = ScopedOverride<const std::vector<Tweak>*, &SetCatalogForTests>;

}  // namespace kz::Presets
