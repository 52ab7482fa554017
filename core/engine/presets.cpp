/*
 * Picks the catalog tweaks that belong to a preset and rates how many of the recommended ones are
 * applied. PresetIds walks CatalogList and keeps what Skipped lets through; OptimizationScore asks
 * it for "optimal" and counts the overlap with the applied ids, so a change to a rule or an
 * exclusion set also moves the score. The tables and sets are built once, on first use, and only
 * read afterwards. The catalog pointer is the one piece of state here that can change.
 */
#include "core/engine/presets.h"

#include <atomic>

#include "core/base/rounding.h"

namespace kz::Presets {
namespace {

// Not owned: whoever sets a list keeps it alive while it is set and while a reference from
// CatalogList is in use.
std::atomic<const std::vector<Tweak>*> testCatalog{nullptr};

bool IsExcludedSection(std::string_view section) {
    return section == "personalizacion" || section == "riesgo" || section == "kernel";
}

// The first rule that keeps the tweak out of the preset, in this order.
bool Skipped(const Tweak& tweak, bool optimal, const Snapshot* snapshot) {
    const bool inProfiles =
        tweak.Profile == "basic" || tweak.Profile == "medium" || (!optimal && tweak.Profile == "high");
    // A tweak with another profile, or with none, is in neither preset.
    if (!inProfiles) return true;
    if (NeverAuto().contains(tweak.Id)) return true;
    if (Personal().contains(tweak.Id)) return true;
    if (tweak.Manual) return true;
    if (IsExcludedSection(tweak.Sec)) return true;
    if (optimal && NotInOptimal().contains(tweak.Id)) return true;
    // Without a snapshot the laptop rule does not apply.
    if (snapshot && snapshot->IsLaptop && NotOnLaptop().contains(tweak.Id)) return true;
    if (Recommendations::UnsafeReason(tweak, snapshot)) return true;
    if (optimal && (Recommendations::Xbox().contains(tweak.Id) || tweak.Sec == "registro")) return true;
    // A "basic" tweak stays in "optimal" even when it switches something off.
    if (optimal && !tweak.Breaks.empty() && tweak.Profile != "basic") return true;
    return false;
}

}  // namespace

const std::vector<PresetName>& Names() {
    static const std::vector<PresetName> names{
        {"default", "Predeterminado", "Valores de Windows: revierte todo lo que KORVANE cambió."},
        {"optimal", "Óptimo", "Ajustes seguros y recomendados para tu equipo. Ideal para la mayoría."},
        {"maximum", "Máximo", "Todo lo compatible con tu equipo, incluidos ajustes avanzados. Revisa los avisos."},
    };
    return names;
}

const PresetName* NameOf(std::string_view presetId) {
    // The result points into the static table and stays valid.
    for (const PresetName& name : Names())
        if (name.Id == presetId) return &name;
    return nullptr;
}

const std::vector<ScoreLevel>& Levels() {
    static const std::vector<ScoreLevel> levels{
        {90, "Excelente"}, {70, "Muy bueno"}, {40, "Bueno"}, {1, "Bajo"}, {0, "Sin optimizar"},
    };
    return levels;
}

const IdSet& NeverAuto() {
    static const IdSet set = [] {
        // A copy, so the added id does not reach the set in Recommendations.
        IdSet ids = Recommendations::Optional();
        ids.insert("sys_utc");
        return ids;
    }();
    return set;
}

const IdSet& Personal() {
    static const IdSet set{"sys_numlock",  "sys_verbose_status",   "sys_detailed_bsod", "sys_end_task",
                           "sys_no_notif", "sys_no_storage_sense", "sys_no_lock_screen"};
    return set;
}

const IdSet& NotInOptimal() {
    static const IdSet set{"cpu_max_state", "cpu_no_sleep",    "perf_hags",         "perf_mpo",
                           "perf_fse",      "lat_prefer_ipv4", "svc_SensorService", "svc_SensrSvc"};
    return set;
}

const IdSet& NotOnLaptop() {
    static const IdSet set{"perf_no_throttle", "svc_SensorService", "svc_SensrSvc", "cpu_no_usb_suspend"};
    return set;
}

IdSet PresetIds(std::optional<std::string_view> presetId, const Snapshot* snapshot) {
    IdSet ids;
    // An empty optional equals neither text, so a call without an id goes on as "maximum".
    if (presetId == "default") return ids;
    const bool optimal = presetId == "optimal";
    for (const Tweak& tweak : CatalogList())
        if (!Skipped(tweak, optimal, snapshot)) ids.insert(tweak.Id);
    return ids;
}

std::string Score::ToString() const {
    return "Score { Percent = " + std::to_string(Percent) + ", Applied = " + std::to_string(Applied) +
           ", Total = " + std::to_string(Total) + ", Level = " + Level + " }";
}

Score OptimizationScore(const IdSet& applied, const Snapshot* snapshot) {
    const IdSet ids = PresetIds("optimal", snapshot);
    Score score;
    score.Total = static_cast<std::int32_t>(ids.size());
    for (const std::string& id : ids)
        if (applied.contains(id)) ++score.Applied;
    // An empty selection would divide by zero. 2 of 3 gives 66.67 and so 67; 1 of 200 gives 0.5
    // and so 0, the even neighbour.
    score.Percent =
        score.Total == 0 ? 0 : static_cast<std::int32_t>(RoundHalfEven(100.0 * score.Applied / score.Total, 0));
    // The first row that fits wins, which is why the rows must run from high to low: 67 misses 90
    // and 70 and stops at 40, "Bueno".
    for (const ScoreLevel& level : Levels()) {
        if (level.Minimum <= score.Percent) {
            score.Level = level.Label;
            break;
        }
    }
    return score;
}

const std::vector<Tweak>& CatalogList() {
    // Loaded once, so the test and the dereference see the same pointer even if another thread
    // swaps it.
    if (const std::vector<Tweak>* tweaks = testCatalog.load()) return *tweaks;
    return Catalog::All();
}

const std::vector<Tweak>* SetCatalogForTests(const std::vector<Tweak>* tweaks) {
    return testCatalog.exchange(tweaks);
}

}  // namespace kz::Presets
