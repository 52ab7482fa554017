/*
 * Turns a goal, a machine snapshot and the ids already applied into sorted advice with a score
 * before and after it. Analyze drives the rest: the goal's base preset gives the candidate ids,
 * Hazard looks for an objection to each catalog tweak, and two questions (applied? objected to?)
 * pick most of the status. In Hazard and OptionalReason the first matching test wins, so the order
 * of the tests decides which text the user reads. The goal and status tables are local statics
 * built on first use and handed out by const reference, so a pointer from GoalOf stays valid while
 * the program runs.
 */
#include "core/engine/guide.h"

#include <algorithm>

#include "core/engine/recommendations.h"

namespace kz {

namespace {

std::string Joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& part : parts) {
        if (!out.empty()) out += ", ";
        out += part;
    }
    return out;
}

bool Contains(const std::vector<std::string>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The rank is the position in StatusOrder. A word that is not in the list gets the list's size, 5,
// and so would sort after "optional" (4).
int Rank(std::string_view status) {
    const std::vector<std::string>& order = Guide::StatusOrder();
    const auto it = std::find(order.begin(), order.end(), status);
    return static_cast<int>(it - order.begin());
}

constexpr std::string_view kSafetyReason = "Afecta a la seguridad o a funciones básicas de Windows.";
constexpr std::string_view kOptionalReason =
    "Depende del equipo y puede empeorar rendimiento, batería o compatibilidad. Solo manual y con medición.";
constexpr std::string_view kStreamingReason =
    "Para grabar o emitir conviene mantener la captura y los avisos de Windows.";
constexpr std::string_view kLaptopFeaturesReason =
    "En un portátil quita funciones como el brillo o la rotación automáticos.";
constexpr std::string_view kLaptopQuietReason =
    "En un portátil sube el consumo y la temperatura; con este objetivo conviene dejarlo como Windows.";
constexpr std::string_view kLaptopPluggedReason =
    "Es un portátil: úsalo enchufado; con batería gasta más y calienta más.";
constexpr std::string_view kBatteryCpuReason = "Con el objetivo «Portátil y batería» no conviene forzar el procesador.";

// Why an unapplied tweak of the goal's sections is only optional.
std::string OptionalReason(const Tweak& tweak) {
    // The tests go from the named ids to the broad profile. An id in both NeverAuto and Personal
    // gets the first text, and a "high" profile counts only when no id list and no section has
    // claimed the tweak.
    if (Presets::NeverAuto().contains(tweak.Id))
        return "Solo para casos concretos; aplícalo a mano si sabes que lo necesitas.";
    if (Presets::Personal().contains(tweak.Id) || tweak.Sec == "personalizacion")
        return "Preferencia personal, no mejora el rendimiento.";
    if (Recommendations::Xbox().contains(tweak.Id))
        return "Desactívalo solo si no usas juegos de Xbox / Game Pass ni mandos Xbox.";
    if (tweak.Profile == "high")
        return "Avanzado: puede ayudar en algunos equipos y empeorar otros. Mide antes y después.";
    return "No es necesario para este objetivo.";
}

}  // namespace

std::string GuideGoal::ToString() const {
    std::vector<std::string> excluded(Excluded.begin(), Excluded.end());
    return "GuideGoal { Id = " + Id + ", Title = " + Title + ", Description = " + Description +
           ", BasePreset = " + BasePreset + ", Sections = [" + Joined(Sections) + "], Excluded = [" + Joined(excluded) +
           "] }";
}

std::string GuideItem::ToString() const {
    return "GuideItem { Tweak = " + (Tweak ? Tweak->Id : std::string("null")) + ", Status = " + Status +
           ", Reason = " + Reason + " }";
}

std::vector<GuideItem> GuideResult::ByStatus(std::string_view status) const {
    std::vector<GuideItem> out;
    for (const GuideItem& item : Items)
        if (item.Status == status) out.push_back(item);
    return out;
}

namespace Guide {

const std::vector<std::string>& GameSections() {
    static const std::vector<std::string> sections{"rendimiento", "latencia",   "cpu",       "sistema",
                                                   "servicios",   "privacidad", "seguridad", "input"};
    return sections;
}

const std::vector<GuideGoal>& Goals() {
    static const std::vector<GuideGoal> goals = [] {
        // The competitive goal looks at the eight game sections plus "registro", nine in all. It
        // works on a copy, so GameSections itself stays as the gaming and streaming goals use it.
        std::vector<std::string> competitive = GameSections();
        competitive.push_back("registro");
        return std::vector<GuideGoal>{
            {"gaming",
             "Juegos",
             "FPS más estables, menos latencia y un Windows sin procesos de sobra.",
             "optimal",
             GameSections(),
             {}},
            {"competitive",
             "Competitivo",
             "Máxima respuesta: suma los ajustes avanzados de latencia y CPU. Revisa los avisos.",
             "maximum",
             competitive,
             {}},
            {"streaming",
             "Streaming y grabación",
             "Como «Juegos», pero mantiene la captura de Windows (Game Bar / DVR) y las notificaciones.",
             "optimal",
             GameSections(),
             {"perf_gamedvr", "perf_no_xbox", "sys_no_notif"}},
            {"work",
             "Trabajo y estudio",
             "Arranque rápido, menos distracciones y más privacidad, sin tocar la red.",
             "optimal",
             {"sistema", "privacidad", "seguridad", "servicios"},
             {}},
            {"battery",
             "Portátil y batería",
             "Ajustes seguros que no suben el consumo ni la temperatura. No cambia el plan de energía.",
             "optimal",
             {"sistema", "privacidad", "seguridad"},
             {}},
        };
    }();
    return goals;
}

const GuideGoal* GoalOf(std::string_view id) {
    for (const GuideGoal& goal : Goals())
        if (goal.Id == id) return &goal;
    return nullptr;
}

const std::vector<std::string>& StatusOrder() {
    // The order is the display priority: Rank takes its numbers from it and Analyze sorts by them,
    // so moving a word here moves its whole group in the result.
    static const std::vector<std::string> order{"revert", "recommended", "done", "skip", "optional"};
    return order;
}

const std::vector<std::pair<std::string, std::string>>& StatusLabels() {
    static const std::vector<std::pair<std::string, std::string>> labels{
        {"revert", "Conviene desactivar"}, {"recommended", "Recomendado para tu PC"},
        {"done", "Ya lo tienes"},          {"skip", "No recomendado aquí"},
        {"optional", "Opcional"},
    };
    return labels;
}

std::string StatusLabel(std::string_view status) {
    for (const auto& [word, label] : StatusLabels())
        if (word == status) return label;
    return {};
}

std::string SuggestedGoal(const Snapshot* snapshot) {
    // A null snapshot counts as a desktop and gives "gaming".
    return snapshot && snapshot->IsLaptop ? "battery" : "gaming";
}

HazardResult Hazard(const Tweak& tweak, const GuideGoal& goal, const Snapshot* snapshot) {
    // Without a snapshot the machine is neither a laptop nor weak, so just the rules about the
    // tweak and the goal can object. A RamGb of 0 does not make a machine weak: 8 does, 16 does
    // not.
    const bool laptop = snapshot && snapshot->IsLaptop;
    // A weak machine: whatever would hurt it (or cannot work) decides, except
    // the laptop's processor warning, which the laptop rules word better.
    if (snapshot && (snapshot->SystemDriveMedia == "HDD" || (snapshot->RamGb > 0 && snapshot->RamGb < 16))) {
        if (const std::optional<std::string> unsafe = Recommendations::UnsafeReason(tweak, snapshot)) {
            // The exception hangs on the word "portátil" in the text UnsafeReason returns;
            // rewording that text would switch it off. With it, a plain cpu tweak on an 8 GB
            // laptop under "gaming" falls through to the laptop rules and gets the soft plugged-in
            // advice instead of a hard objection.
            const bool laptopCpu = laptop && tweak.Sec == "cpu" && unsafe->find("portátil") != std::string::npos;
            if (!laptopCpu) return {*unsafe, true};
        }
    }
    if (Recommendations::Optional().contains(tweak.Id) || tweak.Manual) {
        // These ids and the "riesgo" section are a hard objection, so an applied one normally
        // becomes "revert". The other optional or manual tweaks get a soft one, which leaves the
        // decision to the goal.
        static const Presets::IdSet basic{"svc_WaaSMedicSvc", "sys_smartscreen", "svc_Spooler", "svc_WSearch"};
        if (basic.contains(tweak.Id) || tweak.Sec == "riesgo") return {std::string(kSafetyReason), true};
        return {std::string(kOptionalReason), false};
    }
    // The objection is soft, yet Analyze still advises undoing such a tweak when applied, because
    // it tests the goal's Excluded set itself.
    if (goal.Id == "streaming" && goal.Excluded.contains(tweak.Id)) return {std::string(kStreamingReason), false};
    const bool quietGoal = goal.Id == "battery" || goal.Id == "work";
    if (laptop) {
        const bool notOnLaptop = Presets::NotOnLaptop().contains(tweak.Id);
        // Processor tweaks and perf_no_throttle are held back for the next test, because their
        // cost is heat and battery and not a lost feature. The objection here is hard just for the
        // battery and work goals.
        if (notOnLaptop && tweak.Sec != "cpu" && tweak.Id != "perf_no_throttle")
            return {std::string(kLaptopFeaturesReason), quietGoal};
        // Soft even for the quiet goals: Analyze turns any objection under "battery" or "work"
        // into an undo, apart from personal tweaks.
        if (tweak.Sec == "cpu" || notOnLaptop)
            return {std::string(quietGoal ? kLaptopQuietReason : kLaptopPluggedReason), false};
    }
    // Laptops have already returned for cpu tweaks, so this speaks to a desktop, or to a machine
    // without a snapshot, under the battery goal.
    if (goal.Id == "battery" && tweak.Sec == "cpu") return {std::string(kBatteryCpuReason), false};
    return {};
}

GuideResult Analyze(std::string_view goalId, const Snapshot* snapshot, const Presets::IdSet& applied) {
    const GuideGoal* found = GoalOf(goalId);
    GuideResult result;
    // The fallback is dereferenced without a test, so Goals must keep a row with the id "gaming".
    result.Goal = found ? *found : *GoalOf("gaming");
    const GuideGoal& goal = result.Goal;

    // Candidates are what the goal may recommend: its base preset for this machine less the goal's
    // own exclusions. Being a candidate is not enough, since the section and Hazard are still
    // checked for each tweak.
    Presets::IdSet candidates = Presets::PresetIds(goal.BasePreset, snapshot);
    for (const std::string& id : goal.Excluded) candidates.erase(id);

    for (const Tweak& tweak : Presets::CatalogList()) {
        const bool inSection = Contains(goal.Sections, tweak.Sec);
        const HazardResult hazard = Hazard(tweak, goal, snapshot);
        const bool hazardous = !hazard.Reason.empty();
        // An unapplied tweak outside the goal's sections gets no item at all, even when the preset
        // holds it. An applied one is listed whatever its section, so that a harmful tweak from
        // elsewhere can still be reported.
        if (!applied.contains(tweak.Id)) {
            if (inSection && candidates.contains(tweak.Id) && !hazardous)
                result.Items.push_back({&tweak, "recommended", tweak.Tip.empty() ? tweak.Desc : tweak.Tip});
            else if (!inSection)
                continue;
            else if (hazardous)
                result.Items.push_back({&tweak, "skip", hazard.Reason});
            else
                result.Items.push_back({&tweak, "optional", OptionalReason(tweak)});
            continue;
        }
        if (!hazardous) {
            // Reached for applied tweaks alone, with nothing against them; the goal's sections
            // play no part.
            result.Items.push_back({&tweak, "done", "Aplicado por KORVANE."});
        } else if (Presets::Personal().contains(tweak.Id)) {
            // A personal preference stays "done" even under a hard objection, with the objection
            // shown as its reason.
            result.Items.push_back({&tweak, "done", hazard.Reason});
        } else {
            // An applied cpu tweak on a laptop shows the difference: under "gaming" the soft
            // objection leaves it "done" with the plugged-in warning, while under "battery" the
            // same tweak becomes "revert".
            const bool undo =
                hazard.Hard || goal.Id == "battery" || goal.Id == "work" || goal.Excluded.contains(tweak.Id);
            result.Items.push_back({&tweak, undo ? "revert" : "done", hazard.Reason});
        }
    }

    // The sort is stable, so tweaks with equal rank, section and title keep their catalog order.
    std::stable_sort(result.Items.begin(), result.Items.end(), [](const GuideItem& a, const GuideItem& b) {
        const int ra = Rank(a.Status);
        const int rb = Rank(b.Status);
        if (ra != rb) return ra < rb;
        if (a.Tweak->Sec != b.Tweak->Sec) return a.Tweak->Sec < b.Tweak->Sec;
        return a.Tweak->Title < b.Tweak->Title;
    });

    result.ScoreNow = Presets::OptimizationScore(applied, snapshot).Percent;
    // The later score assumes the advice is followed exactly. With {a, b} applied, c recommended
    // and b to revert, it is computed for {a, c}; "skip" and "optional" items change nothing.
    Presets::IdSet after = applied;
    for (const GuideItem& item : result.Items) {
        if (item.Status == "recommended") after.insert(item.Tweak->Id);
        if (item.Status == "revert") after.erase(item.Tweak->Id);
    }
    result.ScoreAfter = Presets::OptimizationScore(after, snapshot).Percent;
    return result;
}

}  // namespace Guide
}  // namespace kz
