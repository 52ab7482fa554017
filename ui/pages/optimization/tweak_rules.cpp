/*
 * Works out which tweaks the page lists, what a switch or preset marks for change, and which badge
 * and texts a row shows. Marks and badges follow from the values handed in, so the caller must
 * pass fresh applied sets and results. Toggle edits a single mark, while PresetMarks only returns
 * a list for the caller to store. SearchText is folded with Normalize, and a query must go through
 * the same folding before the two are compared.
 */
#include "ui/pages/optimization/tweak_rules.h"

#include <QStringList>

#include <algorithm>
#include <array>

#include "core/engine/recommendations.h"
#include "ui/main_window_rules.h"
#include "ui/theme.h"

namespace kz::ui::TweakRules {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Searches the nested operations too, so a slow check wrapped in another operation still counts.
// The words are matched as substrings of KindText; an empty list gives false.
bool HasSlowCheck(const OperationList& checks) {
    for (const Operation& op : checks) {
        for (std::string_view word : {"bcd_check", "task_disabled"})
            if (op.KindText.find(word) != std::string::npos) return true;
        if (HasSlowCheck(op.Ops)) return true;
    }
    return false;
}

// Trailing full stops removed and one added.
QString Sentence(QString text) {
    while (text.endsWith('.')) text.chop(1);
    return text + '.';
}

}  // namespace

bool IsGamingSection(std::string_view section) {
    static constexpr std::array<std::string_view, 5> kGaming = {"rendimiento", "latencia", "cpu", "input", "kernel"};
    return std::find(kGaming.begin(), kGaming.end(), section) != kGaming.end();
}

std::string RiskGroup(const Tweak& tweak) {
    const std::string level = tweak.RiskLevel();
    if (level == "Seguro" || level == "Bajo") return "low";
    if (level == "Medio") return "medium";
    return "high";
}

// Both filters must pass: a "Medio" tweak in "cpu" is shown under "medium" with the gaming switch
// on, and hidden under "low" either way.
bool Visible(const Tweak& tweak, std::string_view riskFilter, bool gamingOnly) {
    if (riskFilter != "all" && riskFilter != RiskGroup(tweak)) return false;
    return !gamingOnly || IsGamingSection(tweak.Sec);
}

QString Normalize(const QString& text) {
    return MainWindowRules::Normalize(text);
}

QString SearchText(const Tweak& tweak) {
    QStringList parts{Q(tweak.Title), Q(tweak.Desc), Q(tweak.Tip)};
    for (const std::string& b : tweak.Breaks) parts << Q(b);
    return Normalize(parts.join(' '));
}

bool PreCheckable(const Tweak& tweak) {
    return !tweak.Check.empty() && !HasSlowCheck(tweak.Check);
}

std::optional<bool> Marks::Get(const std::string& id) const {
    for (const auto& [k, v] : marks_)
        if (k == id) return v;
    return std::nullopt;
}

// An id already marked keeps its place and takes the new value, so ids stay unique and the order
// stable.
void Marks::Set(const std::string& id, bool on) {
    for (auto& [k, v] : marks_)
        if (k == id) {
            v = on;
            return;
        }
    marks_.emplace_back(id, on);
}

void Marks::Remove(const std::string& id) {
    std::erase_if(marks_, [&](const auto& m) { return m.first == id; });
}

// An applied tweak switched off gets the mark false; switched on again it equals the applied state
// and the mark goes, so only real changes remain.
void Toggle(Marks& marks, const std::string& id, bool on, bool applied) {
    if (on == applied)
        marks.Remove(id);
    else
        marks.Set(id, on);
}

QString ApplyButtonText(std::size_t marks) {
    return marks == 0 ? QStringLiteral("Aplicar cambios") : QStringLiteral("Aplicar %1 cambios").arg(marks);
}

// A normal preset only switches on: with ids {a, b} and b, c applied, just a is marked and c stays
// as it is. "default" comes with no ids, so it only switches off: with b, c applied and b alone in
// the state document, just b is marked.
std::vector<std::pair<std::string, bool>> PresetMarks(std::string_view presetId, const std::vector<Tweak>& tweaks,
                                                      const IdSet& presetIds, const IdSet& applied,
                                                      const IdSet& stateApplied) {
    const bool isDefault = presetId == "default";
    std::vector<std::pair<std::string, bool>> marks;
    for (const Tweak& t : tweaks) {
        // Tweaks in these two sections or flagged Manual are left out whatever the preset lists,
        // and "default" does not undo them either.
        if (t.Sec == "personalizacion" || t.Sec == "riesgo" || t.Manual) continue;
        const bool inPreset = presetIds.contains(t.Id);
        if (!isDefault && !inPreset) continue;
        if (applied.contains(t.Id) == inPreset) continue;
        if (isDefault && !stateApplied.contains(t.Id)) continue;
        marks.emplace_back(t.Id, inPreset);
    }
    return marks;
}

// The first case that matches wins, so the order is the rule: a run in progress hides a pending
// mark, and a pending mark hides the last result.
Badge StateBadge(const BadgeInputs& in) {
    if (in.inProgress) return {QStringLiteral("Aplicando…"), Th::Accent, QStringLiteral("refresh-cw")};
    if (in.mark)
        return {*in.mark ? QStringLiteral("Pendiente de activar") : QStringLiteral("Pendiente de desactivar"),
                Th::Accent, QString()};
    if (in.last && in.last->Status == "failed")
        return {in.last->Action == "apply" ? QStringLiteral("Falló: no se activó")
                                           : QStringLiteral("Falló: no se desactivó"),
                Th::Bad, QStringLiteral("circle-x")};
    const bool took = in.last && (in.last->Status == "ok" || in.last->Status == "partial");
    if (!in.applied) {
        if (took && in.last->Action == "revert")
            return {QStringLiteral("Restaurado"), Th::Text2, QStringLiteral("rotate-ccw")};
        return {QStringLiteral("Disponible"), Th::Muted, QString()};
    }
    // A result later than the boot means no restart since: applied at 1000 with boot at 900 asks
    // for one, with boot at 1100 it falls through to the cases below.
    if (took && in.last->Action == "apply" && in.last->Restart == "reboot" && in.last->When > in.bootUnix)
        return {QStringLiteral("Aplicado · requiere reiniciar"), Th::Warn, QStringLiteral("refresh-cw")};
    if (in.last && in.last->Status == "partial") return {QStringLiteral("Aplicado en parte"), Th::Warn, QString()};
    return {QStringLiteral("Aplicado"), Th::Good, QStringLiteral("check")};
}

QString Drawbacks(const Tweak& tweak) {
    QStringList parts;
    for (const std::string& b : tweak.Breaks) parts << Sentence(Q(b));
    if (!tweak.Tip.empty()) parts << Sentence(Q(tweak.Tip));
    return parts.isEmpty() ? QStringLiteral("No se conocen efectos negativos habituales.") : parts.join(' ');
}

QString Requirements(const Tweak& tweak) {
    QStringList parts;
    if (Catalog::NeedsAdmin(tweak)) parts << QStringLiteral("Permisos de administrador.");
    if (tweak.Restart == "reboot")
        parts << QStringLiteral("Reiniciar Windows para que haga efecto.");
    else if (tweak.Restart == "session")
        parts << QStringLiteral("Cerrar sesión o reiniciar el Explorador.");
    if (tweak.RestorePoint) parts << QStringLiteral("Se crea un punto de restauración antes de aplicarlo.");
    if (std::optional<std::string> reason = Recommendations::NotApplicable(tweak)) parts << Q(*reason);
    return parts.isEmpty() ? QStringLiteral("Ninguno especial.") : parts.join(' ');
}

}  // namespace kz::ui::TweakRules
