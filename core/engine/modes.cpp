/*
 * Switches the machine between usage modes, each a set of tweaks with a power plan and optional
 * silence, paused updates and memory trimming. Activate compares what the mode wants with what is
 * applied and what earlier modes switched on, and sends the difference to Engine. The record under
 * kStateKey carries that ownership from one switch to the next, which is how tweaks set by hand
 * survive. It is written twice: broadly before the first change, then exactly at the end. The
 * order of the steps matters, above all around the power plan, which some tweaks change
 * themselves.
 */
#include "core/engine/modes.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "core/analysis/snapshot.h"
#include "core/base/ascii.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/memory_tools.h"
#include "core/engine/power.h"
#include "core/engine/presets.h"
#include "core/engine/saved_value.h"
#include "core/engine/turbo.h"
#include "core/platform/clock.h"
#include "core/platform/win32.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/state.h"

namespace kz::Modes {
namespace {

constexpr std::string_view kPushKey = "Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications";
constexpr std::string_view kToastValue = "ToastEnabled";

using IdSet = Recommendations::IdSet;

// The extras are added by name on top of a preset, so they need a filter of their own: an id
// missing from the catalog, a manual tweak or one unsafe on this machine is left out.
bool Usable(std::string_view id, const Snapshot* snapshot) {
    const Tweak* t = Catalog::ById(id);
    return t && !t->Manual && !Recommendations::UnsafeReason(*t, snapshot);
}

bool InList(const std::vector<std::string_view>& list, std::string_view value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

// Judged by the wording of the tweak's Breaks texts, ignoring case: "captur" catches both
// "Captura" and "capturar". A capture side effect described in other words would not be noticed.
bool BreaksCapture(const Tweak& t) {
    for (const std::string& b : t.Breaks)
        for (std::string_view word : {"Grab", "clip", "captur"})
            if (Ascii::ContainsIgnoreCase(b, word)) return true;
    return false;
}

// Keeps the order of the ids and drops those the catalog does not know, so the result can be
// shorter than the input.
std::vector<const Tweak*> Tweaks(const std::vector<std::string>& ids) {
    std::vector<const Tweak*> out;
    for (const std::string& id : ids)
        if (const Tweak* t = Catalog::ById(id)) out.push_back(t);
    return out;
}

// The turbo counts as running while its state file exists. A path that cannot be examined counts
// as not running, since the error code overload returns false instead of throwing.
bool TurboRunning() {
    std::error_code ec;
    return std::filesystem::exists(Turbo::StatePath(), ec);
}

// Whether the running turbo's record holds a service it stopped.
bool TurboPausedUpdates() {
    const JsonValue state = JsonFile::Load(Turbo::StatePath());
    // A record that is not an object, or whose "paused" is missing, not an array or empty, means
    // that no service was stopped.
    const auto paused = state.is_object() ? state.find("paused") : state.end();
    return paused != state.end() && paused->is_array() && !paused->empty();
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) out += (i ? std::string(separator) : "") + parts[i];
    return out;
}

// The "_v18_mode" object, members in their order.
JsonValue Record(const std::string& id, const std::string& originalScheme, const IdSet& appliedByMode, bool dnd,
                 bool turboByMode) {
    JsonValue record = JsonValue::object();
    record["id"] = id;
    // The time is taken at each call, so the final record carries the end of the switch and not
    // its start.
    record["since"] = Clock::UnixSeconds();
    record["original_scheme"] = originalScheme;
    record["applied_by_mode"] = JsonValue::array();
    for (const std::string& tweak : appliedByMode) record["applied_by_mode"].push_back(tweak);
    record["dnd"] = dnd;
    record["turbo_by_mode"] = turboByMode;
    return record;
}

}  // namespace

const std::vector<std::string_view> WorkSections{"sistema", "privacidad", "rendimiento", "tareas"};
// Left out of "work" and "focus" even when the tweak's section is one of WorkSections.
const std::vector<std::string_view> GamingOnly{"perf_gamemode", "perf_gpuprio",   "perf_hags",     "perf_mpo",
                                               "perf_fse",      "lat_games_sfio", "perf_timer_res"};
const std::vector<std::string_view> CompetitiveExtras{"in_mouse_queue", "in_kbd_queue", "in_csrss_priority",
                                                      "in_fse_dvr_policy", "k_platform_clock_off"};
// Activate runs these before it settles the power plan. A tweak that selects a scheme of its own
// but is missing here would run afterwards and could override the mode's plan.
const std::vector<std::string_view> PlanTweaks{"cpu_high_perf", "cpu_ultimate"};
const std::vector<std::string_view> UltimateExtras{"k_dynamic_tick", "k_tsc_sync", "k_power_throttle_off",
                                                   "st_8dot3_off", "cpu_ultimate"};

const std::vector<UsageMode>& All() {
    // Rows are filled by position, so the five flags in a row must keep their order. "normal" must
    // stay first, because Activate falls back to the first row for an unknown id.
    static const std::vector<UsageMode> modes{
        {"normal",
         "Normal",
         "Windows como lo dejaste",
         "Quita lo que activaron los modos. Tus ajustes manuales se quedan.",
         "circle",
         "original",
         false,
         false,
         false,
         false,
         false,
         "Seguro",
         {"Sin cambios activos", "Plan de energía original"}},
        {"efficient",
         "Eficiente",
         "Batería y silencio",
         "Gasta menos batería y hace menos ruido. Ideal para portátiles.",
         "leaf",
         "saver_or_balanced",
         false,
         true,
         false,
         false,
         false,
         "Seguro",
         {"Modo eficiencia para el fondo", "Menos telemetría", "Más batería"}},
        {"work",
         "Trabajo",
         "Fluido para trabajar",
         "Windows más ágil sin tocar nada de lo que usas para trabajar.",
         "briefcase",
         "balanced",
         false,
         false,
         false,
         false,
         false,
         "Seguro",
         {"Menús y Explorador rápidos", "Sin telemetría", "Impresión y red intactas"}},
        {"focus",
         "Enfoque",
         "Cero interrupciones",
         "Como Trabajo, pero sin notificaciones y con más memoria libre.",
         "target",
         "balanced",
         false,
         true,
         false,
         true,
         true,
         "Seguro",
         {"Sin notificaciones", "Fondo en modo eficiencia", "RAM liberada"}},
        {"gaming",
         "Gaming",
         "Juegos fluidos",
         "Alto rendimiento, prioridad para tus juegos y menos procesos de fondo.",
         "gamepad",
         "high",
         true,
         false,
         false,
         false,
         false,
         "Seguro",
         {"Alto rendimiento", "Temporizador 0,5 ms", "Prioridad GPU/CPU a juegos"}},
        {"streaming",
         "Streaming",
         "Jugar y transmitir",
         "Como Gaming, pero sin tocar nada de lo que usas para transmitir o grabar.",
         "radio",
         "high",
         true,
         false,
         false,
         false,
         false,
         "Seguro",
         {"Alto rendimiento", "Captura intacta", "Temporizador 0,5 ms"}},
        {"competitive",
         "Competitivo",
         "Menos input lag",
         "Todo lo de Gaming, más ratón y teclado con menos retraso, red de baja latencia y Windows Update en pausa.",
         "crosshair",
         "high",
         true,
         true,
         true,
         true,
         false,
         "Avanzado",
         {"Input lag mínimo", "Red de baja latencia", "Updates en pausa"}},
        {"ultimate",
         "Ultimate competitivo",
         "Todo al máximo",
         "El modo más potente: todo lo de Competitivo con el plan de máximo rendimiento y ajustes del sistema. Pide "
         "reiniciar.",
         "flame",
         "ultimate",
         true,
         true,
         true,
         true,
         false,
         "Avanzado",
         {"Plan Máximo rendimiento", "Kernel y temporizador", "Reinicio necesario"}},
    };
    return modes;
}

const UsageMode* ById(std::string_view id) {
    for (const UsageMode& m : All())
        if (m.Id == id) return &m;
    return nullptr;
}

JsonValue Current() {
    const JsonValue state = State::Load();
    auto it = state.find(std::string(kStateKey));
    if (it != state.end() && it->is_object()) return *it;
    // A missing or malformed entry reads as no mode: CurrentId gives "", and Activate finds no
    // earlier tweaks, no original plan and no flags.
    return JsonValue{{"id", ""}};
}

std::string CurrentId() {
    return Json::Str(Current(), "id");
}

IdSet TweakIds(std::string_view id, const Snapshot* snapshot) {
    IdSet out;
    // An empty set is meaningful to Activate: nothing is wanted, so what the modes switched on and
    // is still applied gets reverted.
    if (id == "normal" || !ById(id)) return out;
    const IdSet optimal = Presets::PresetIds("optimal", snapshot);
    // An id the catalog does not know gives an empty section, which matches none of the sections
    // asked for below.
    auto section = [](std::string_view tid) {
        const Tweak* t = Catalog::ById(tid);
        return t ? std::string_view(t->Sec) : std::string_view();
    };
    if (id == "gaming") return optimal;
    if (id == "efficient") {
        // Takes just the privacy and scheduled task part of the optimal preset; whatever else the
        // mode does comes from its row in All.
        for (const std::string& t : optimal)
            if (section(t) == "privacidad" || section(t) == "tareas") out.insert(t);
        return out;
    }
    // Both modes want the same tweaks and differ in the flags of their rows, so switching between
    // them normally changes no tweak.
    if (id == "work" || id == "focus") {
        for (const std::string& t : optimal)
            if (InList(WorkSections, section(t)) && !InList(GamingOnly, t)) out.insert(t);
        return out;
    }
    if (id == "streaming") {
        // Starts from the same set as "gaming" and takes out the tweaks whose side effects mention
        // recording.
        for (const std::string& t : optimal) {
            const Tweak* tweak = Catalog::ById(t);
            if (tweak && !BreaksCapture(*tweak)) out.insert(t);
        }
        return out;
    }
    // "competitive" and "ultimate".
    out = Presets::PresetIds("maximum", snapshot);
    for (std::string_view extra : CompetitiveExtras)
        if (Usable(extra, snapshot)) out.emplace(extra);
    if (id == "ultimate")
        for (std::string_view extra : UltimateExtras)
            if (Usable(extra, snapshot)) out.emplace(extra);
    // Erases the id whatever brought it in, the maximum preset as well as the extras.
    if (snapshot && snapshot->IsLaptop) out.erase("k_power_throttle_off");
    return out;
}

ModeReport Activate(std::string_view requested, const Snapshot* snapshot, const Progress& progress) {
    // An unknown id acts as "normal", which undoes the modes' work and starts nothing new.
    const UsageMode& mode = ById(requested) ? *ById(requested) : All().front();
    const JsonValue current = Current();
    IdSet previous;
    // Elements that are not texts are kept in their JSON form, so a stray 5 becomes the id "5"
    // instead of throwing.
    if (auto it = current.find("applied_by_mode"); it != current.end() && it->is_array())
        for (const JsonValue& v : *it) previous.insert(v.is_string() ? v.get<std::string>() : v.dump());

    // The plan in force before this switch: a tweak of the mode may change the
    // plan itself, and the original must be the one the user had.
    const std::optional<std::string> activeBefore = Power::ActiveScheme();
    const std::vector<std::string> appliedNow = State::AppliedIds();
    const IdSet applied(appliedNow.begin(), appliedNow.end());
    const IdSet wanted = TweakIds(mode.Id, snapshot);

    // Say the modes own {a, b}, {a, b, c} is applied and the new mode wants {b, c, d}. Then a is
    // reverted and d applied, while b stays as it is. The user had set c by hand: it needs no
    // change, so it does not enter the record and a later switch will not undo it.
    std::vector<std::string> revertIds, applyIds;
    for (const std::string& id : previous)
        if (!wanted.count(id) && applied.count(id)) revertIds.push_back(id);
    for (const std::string& id : wanted)
        if (!applied.count(id)) applyIds.push_back(id);
    const std::vector<const Tweak*> toRevert = Tweaks(revertIds);
    const std::vector<const Tweak*> toApply = Tweaks(applyIds);
    // Counted after the catalog lookup, so progress reaches the total even when the record names
    // ids that no longer exist.
    const int total = static_cast<int>(toRevert.size() + toApply.size());

    // A stored original is outside input: only a whole GUID counts.
    std::string stored = Json::Str(current, "original_scheme");
    // 36 is the length of a GUID with its hyphens and without braces; anything else is dropped as
    // if no plan had been stored.
    if (!(stored.size() == 36 && Power::IsSchemeArgument(stored))) stored.clear();
    // The stored plan wins so that a chain of modes remembers the user's own plan. Going from plan
    // A to "gaming" and then to "work" keeps A, although the high performance plan is active at
    // the second switch. Balanced is the last resort when no plan can be read.
    const std::string original = !stored.empty() ? stored : activeBefore ? *activeBefore : std::string(kBalanced);

    // Before anything changes, the record already names everything this
    // switch may leave to the modes: a record lost later (or a crash midway)
    // then makes the next switch undo too much of what is still applied,
    // never too little. When even this cannot be written, nothing is done.
    const bool normal = mode.Id == "normal";
    // Read once, before anything changes. The turbo step near the end relies on this earlier
    // answer to tell a turbo that was already there from one this switch starts.
    const bool running = TurboRunning();
    IdSet mayBeTheirs = previous;
    mayBeTheirs.insert(applyIds.begin(), applyIds.end());
    // On the way to "normal" the old mode's id and original plan stay in the record, so an
    // interrupted return can be repeated with the plan still known. The silence flag is set if the
    // old or the new mode uses it. The turbo flag is set just for a turbo the modes started or are
    // about to start, so one started by hand is not claimed.
    const JsonValue ahead =
        Record(normal ? Json::Str(current, "id") : std::string(mode.Id), normal ? stored : original, mayBeTheirs,
               Json::Bool(current, "dnd", false) || mode.Dnd,
               (Json::Bool(current, "turbo_by_mode", false) && running) || (mode.PauseUpdates && !running));
    if (!State::Update([&](JsonValue& doc) { doc[std::string(kStateKey)] = ahead; })) {
        Log::Write("Modo " + std::string(mode.Name) + ": no se cambió; " + std::string(State::kNotSavedMessage));
        return ModeReport{{std::string(State::kNotSavedMessage)}, {}, ""};
    }

    // The previous mode's tweaks go first. The tweaks that set the plan
    // themselves run before the plan step, which then settles the mode's
    // scheme; every other tweak follows, so that those that change "the
    // active scheme" land on the scheme the switch leaves in force.
    const std::vector<ChangeResult> reverted =
        Engine::ChangeMany(toRevert, false, [&](int i, int, const std::string& title) {
            if (progress) progress(i, total, title);
        });
    // Splits the list without changing the order inside each half.
    std::vector<const Tweak*> planFirst, afterPlan;
    for (const Tweak* t : toApply) (InList(PlanTweaks, t->Id) ? planFirst : afterPlan).push_back(t);
    // The three batches report as one run. With 2 tweaks to revert, 1 plan tweak and 3 others the
    // total is 6, and the indexes are 0 to 1, then 2, then 3 to 5.
    const int offset = static_cast<int>(toRevert.size());
    std::vector<ChangeResult> appliedResults =
        Engine::ChangeMany(planFirst, true, [&](int i, int, const std::string& title) {
            if (progress) progress(offset + i, total, title);
        });

    // Power plan.
    const std::optional<std::string> active = Power::ActiveScheme();
    // Stays empty for a plan word not handled below, and then the scheme is left alone. "ultimate"
    // settles for high performance when that plan cannot be provided, and "saver_or_balanced"
    // looks at the power source once, at the moment of the switch.
    std::optional<std::string> target;
    const std::string_view plan = mode.Plan;
    if (plan == "original")
        target = original;
    else if (plan == "balanced")
        target = std::string(kBalanced);
    else if (plan == "high")
        target = std::string(kHighPerformance);
    else if (plan == "ultimate")
        target = Power::EnsureUltimate().value_or(std::string(kHighPerformance));
    else if (plan == "saver_or_balanced")
        target = std::string(Win32::OnAcPower() ? kBalanced : kPowerSaver);
    // Schemes are compared in lower case because GUID text may differ in case. A scheme already in
    // force is not set again, while an unreadable active one does not stop the attempt.
    const bool activated =
        target && (!active || Ascii::Lower(*target) != Ascii::Lower(*active)) && Power::SetActive(*target);

    const int planOffset = offset + static_cast<int>(planFirst.size());
    for (ChangeResult& r : Engine::ChangeMany(afterPlan, true, [&](int i, int, const std::string&title) {
             if (progress) progress(planOffset + i, total, title);
         }))
        appliedResults.push_back(std::move(r));

    // The plan line says what the switch did to the plan as a whole, whether
    // the plan step or a tweak before it changed the scheme.
    bool planChanged = activated;
    if (target && activeBefore) {
        // If the plan was balanced and cpu_high_perf has already moved it to high performance, the
        // plan step had nothing to do and `activated` is false. Comparing the plan now with the
        // one from before the switch still finds the change. Without a first reading, `activated`
        // decides alone.
        const std::optional<std::string> after = Power::ActiveScheme();
        planChanged = after && Ascii::Lower(*after) != Ascii::Lower(*activeBefore) &&
                      Ascii::Lower(*after) == Ascii::Lower(*target);
    }

    // Both lists go into one batch, so a single undo covers all tweaks of the switch. The plan
    // step, the notifications and the turbo are not part of it.
    std::string batchError;
    if (!reverted.empty() || !appliedResults.empty())
        Engine::RecordBatch("Modo " + std::string(mode.Name), appliedResults, reverted, &batchError);

    // Rebuilds the ownership exactly. In the example above it starts as {b}, owned before and
    // still wanted, and becomes {b, d} once d has taken.
    IdSet still;
    for (const std::string& id : previous)
        if (wanted.count(id)) still.insert(id);
    int appliedCount = 0, revertedCount = 0;
    // A tweak that did not change is neither counted nor recorded as belonging to the mode.
    for (const ChangeResult& r : appliedResults)
        if (r.Changed()) {
            still.insert(r.TweakId);
            ++appliedCount;
        }
    for (const ChangeResult& r : reverted)
        if (r.Changed()) {
            still.erase(r.TweakId);
            ++revertedCount;
        }

    std::vector<std::string> lines;
    if (appliedCount > 0) lines.push_back(std::to_string(appliedCount) + " ajustes activados");
    if (revertedCount > 0) lines.push_back(std::to_string(revertedCount) + " ajustes del modo anterior deshechos");
    // Said once, whichever record of the switch the state file refused.
    auto notSaved = [&lines] {
        if (std::find(lines.begin(), lines.end(), State::kNotSavedMessage) == lines.end())
            lines.emplace_back(State::kNotSavedMessage);
    };
    if (!batchError.empty()) notSaved();
    if (planChanged)
        lines.emplace_back(plan == "original"   ? "Plan de energía original restaurado"
                           : plan == "ultimate" ? "Plan Máximo rendimiento activo"
                           : plan == "high"     ? "Plan de alto rendimiento activo"
                                                : "Plan de energía cambiado");

    // Notifications.
    const bool dndNow = Json::Bool(current, "dnd", false);
    if (mode.Dnd && !dndNow) {
        if (SavedValue::Apply(kDndSlot, Hive::CurrentUser, kPushKey, kToastValue, RegKind::Dword, JsonValue(0)))
            lines.emplace_back("Notificaciones en silencio");
    } else if (!mode.Dnd && dndNow) {
        SavedValue::Revert(kDndSlot, Hive::CurrentUser, kPushKey, kToastValue, RegKind::Dword);
    }

    // Turbo and memory.
    bool turboByMode = Json::Bool(current, "turbo_by_mode", false) && running;
    // At most one of these branches runs, so memory is trimmed here just when the switch neither
    // starts nor stops the turbo.
    if (mode.PauseUpdates && !running) {
        const TurboReport turbo = Turbo::Start({}, true, false);
        turboByMode = turbo.Active;
        if (!turbo.Active)
            notSaved();
        else if (TurboPausedUpdates())
            lines.emplace_back("Windows Update en pausa (se reanuda al volver a Normal o Gaming)");
    } else if (!mode.PauseUpdates && running && Json::Bool(current, "turbo_by_mode", false)) {
        for (std::string& line : Turbo::Stop()) lines.push_back(std::move(line));
        turboByMode = false;
    } else if (mode.TrimRam) {
        const int freed = MemoryTools::TrimBackground();
        if (freed > 0) lines.push_back("RAM liberada: " + std::to_string(freed) + " MB");
    }

    // Replaces the broad record with what really holds. "normal" clears the id and the original
    // plan, so that the next mode takes the plan active at that time as the one to return to.
    const JsonValue record = Record(normal ? std::string() : std::string(mode.Id), normal ? std::string() : original,
                                    still, mode.Dnd, mode.PauseUpdates && turboByMode);
    if (!State::Update([&](JsonValue& doc) { doc[std::string(kStateKey)] = record; })) {
        Log::Write("Modo " + std::string(mode.Name) +
                   ": no se pudo guardar su registro final; queda el escrito antes del cambio, que cubre todo lo que "
                   "el modo pudo activar.");
        notSaved();
    }

    ModeReport report;
    report.Lines = lines;
    report.Results = appliedResults;
    // Applied results come first in the report, although the reverts ran first.
    report.Results.insert(report.Results.end(), reverted.begin(), reverted.end());
    // Looks at both lists, since undoing a tweak can need a restart as much as applying one.
    report.Restart = Engine::RestartNeeded(report.Results);
    Log::Write("Modo " + std::string(mode.Name) + ": " + Join(lines, "; "));
    return report;
}

}  // namespace kz::Modes
