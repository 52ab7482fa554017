/*
 * Turns the data of a mode switch, a batch undo or a full restore into the Spanish texts the user
 * reads. The work falls into two moments: before a switch the detail lines are built from the mode
 * and the ids already applied, and afterwards the change results become toasts. The functions keep
 * no state and depend on their arguments alone, apart from the summary text, which comes from the
 * engine.
 */
#include "ui/pages/optimization/modes_rules.h"

#include <algorithm>

namespace kz::ModesRules {

// Any other word, the empty one included, gets the original-plan line, so a new plan word needs
// its own branch above it.
std::string PlanLine(std::string_view plan) {
    if (plan == "ultimate") return "Plan de energía «Máximo rendimiento».";
    if (plan == "high") return "Plan de alto rendimiento.";
    if (plan == "balanced") return "Plan equilibrado.";
    if (plan == "saver_or_balanced") return "Plan equilibrado (con batería: ahorro de energía).";
    return "Plan de energía original.";
}

std::vector<std::string> DetailLines(const UsageMode& mode, const Recommendations::IdSet& modeIds,
                                     const std::vector<std::string>& appliedIds, const RestartOf& restartOf) {
    const auto applied = [&](const std::string& id) {
        return std::find(appliedIds.begin(), appliedIds.end(), id) != appliedIds.end();
    };
    std::vector<std::string> lines;
    if (mode.Id == "normal") {
        lines.emplace_back("Se deshacen los ajustes que activaron los modos y vuelve tu plan de energía original.");
    } else {
        // Counts the mode's ids that are not applied yet: with 5 ids of which 2 are applied, the
        // line says 3 new ones out of 5.
        const auto fresh =
            std::count_if(modeIds.begin(), modeIds.end(), [&](const std::string& id) { return !applied(id); });
        lines.push_back(std::to_string(fresh) + " ajustes nuevos (de " + std::to_string(modeIds.size()) +
                        " del modo); el resto ya los tienes.");
    }
    lines.push_back(PlanLine(mode.Plan));
    if (mode.Timer) lines.emplace_back("Temporizador de Windows a 0,5 ms mientras KORVANE esté abierto.");
    if (mode.Eco) lines.emplace_back("Navegadores y launchers en segundo plano en modo eficiencia (EcoQoS).");
    if (mode.PauseUpdates) lines.emplace_back("Windows Update en pausa hasta que cambies de modo.");
    if (mode.Dnd) lines.emplace_back("Notificaciones emergentes en silencio.");
    // A tweak that is already applied does not ask for a restart again. An empty restartOf, or an
    // id it has no word for, counts as no restart.
    const bool reboot = std::any_of(modeIds.begin(), modeIds.end(), [&](const std::string& id) {
        if (applied(id) || !restartOf) return false;
        const std::optional<std::string> restart = restartOf(id);
        return restart && *restart == "reboot";
    });
    if (reboot) lines.emplace_back("Algunos ajustes necesitan reiniciar Windows para notarse.");
    return lines;
}

// An empty list gives "ok", since any_of over nothing is false.
std::string KindOf(const std::vector<ChangeResult>& results) {
    const bool refused =
        std::any_of(results.begin(), results.end(), [](const ChangeResult& r) { return r.Status != Outcome::Ok; });
    return refused ? "warn" : "ok";
}

// For the mode "X" with the lines "A" and "B" the text starts "Modo X activo. A. B. ", and the
// engine's summary follows if there are results.
std::vector<Toast> SwitchToasts(std::string_view modeName, const Modes::ModeReport& report) {
    std::string text = "Modo " + std::string(modeName) + " activo. ";
    // Without lines the join would leave an empty sentence (". . ").
    if (!report.Lines.empty()) {
        for (std::size_t i = 0; i < report.Lines.size(); ++i) {
            if (i > 0) text += ". ";
            text += report.Lines[i];
        }
        text += ". ";
    }
    if (!report.Results.empty()) text += Engine::Summary(report.Results).Text;
    std::vector<Toast> toasts{{text, KindOf(report.Results)}};
    if (report.Restart == "reboot")
        toasts.push_back({"Reinicia Windows para que los ajustes del kernel y del temporizador hagan efecto.", "warn"});
    return toasts;
}

Toast UndoToast(const std::vector<ChangeResult>& results) {
    return {Engine::Summary(results).Text, KindOf(results)};
}

Toast RestoreAllToast(const std::vector<ChangeResult>& results) {
    return {Engine::Summary(results).Text + " Reinicia Windows para terminar.", KindOf(results)};
}

}  // namespace kz::ModesRules
