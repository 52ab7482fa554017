/*
 * Turns profiles, sessions, process figures and typed text into the Spanish strings and selectable
 * values that the games and processes pages show. Nothing here holds state, so the functions can
 * be called in any order; apart from their arguments they read only the current culture, for
 * number formats. Text from the core is UTF-8 and passes through Q before it joins a QString,
 * while LowerLabel gives every sentence that names a priority the same lower-case form.
 * SessionDetail also builds on Elapsed.
 */
#include "ui/pages/games/games_rules.h"

#include <algorithm>

#include "core/base/case_mapping.h"
#include "core/games/processes.h"
#include "core/platform/culture.h"
#include "ui/theme.h"

namespace kz::ui::GamesRules {
namespace {

// The length is passed along because a string_view need not end in a null character.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// Unsigned on purpose: a mask with bit 63 set would otherwise print as a negative number.
QString Decimal(std::uint64_t mask) {
    return QString::number(static_cast<qulonglong>(mask));
}

}  // namespace

std::vector<std::pair<QString, QString>> ProcessorMasks(int processors) {
    std::vector<std::pair<QString, QString>> choices{{QStringLiteral("0"), QStringLiteral("Todos los núcleos")}};
    const std::optional<std::uint64_t> all = Processes::AllProcessorsMask(processors);
    if (!all) return choices;
    // The limits nest, so a larger machine keeps the smaller one's choices: 4 processors add this
    // one, 8 the next, 12 the half. With a full mask of 255 for 8 processors, clearing bit 0 gives
    // 254 and clearing bits 0 and 1 gives 252.
    if (processors > 3)
        choices.emplace_back(Decimal(*all & ~std::uint64_t{1}),
                             QStringLiteral("Todos menos el núcleo 0 (deja el 0 al sistema)"));
    if (processors > 7)
        choices.emplace_back(Decimal(*all & ~std::uint64_t{3}), QStringLiteral("Todos menos los núcleos 0 y 1"));
    if (processors > 11) {
        // Integer division: 12 and 13 processors both give 6, labelled "núcleos 0-5".
        const int half = processors / 2;
        if (const auto first = Processes::AllProcessorsMask(half))
            choices.emplace_back(Decimal(*first), QStringLiteral("Primera mitad (núcleos 0-%1)").arg(half - 1));
    }
    return choices;
}

QString LowerLabel(const std::string& label) {
    return Q(CaseMapping::Lower(label, false));
}

QString Summary(const GameProfile& p) {
    QString line = QStringLiteral("Prioridad ") + LowerLabel(p.Priority);
    if (p.PersistentPriority) line += QStringLiteral(" (nativa)");
    if (p.UseTimerResolution) line += QStringLiteral(" · 0,5 ms");
    if (p.HighPerformancePlan) line += QStringLiteral(" · alto rendimiento");
    if (p.EcoBackground) line += QStringLiteral(" · fondo eficiente");
    if (p.GpuHighPerformance) line += QStringLiteral(" · GPU dedicada");
    return line;
}

std::optional<QString> TypedExe(const QString& typed) {
    QString name = typed.trimmed();
    // Checked after trimming, so a box holding only spaces counts as empty.
    if (name.isEmpty()) return std::nullopt;
    // "juego.EXE" stays as typed; "juego.bak" becomes "juego.bak.exe".
    if (!name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive)) name += QStringLiteral(".exe");
    return name;
}

QString Elapsed(std::int64_t seconds) {
    // A negative time shows as 00:00:00.
    seconds = std::max<std::int64_t>(seconds, 0);
    // Two digits is a minimum width: 3725 gives "01:02:05" and 360000 gives "100:00:00".
    return QStringLiteral("%1:%2:%3")
        .arg(seconds / 3600, 2, 10, QLatin1Char('0'))
        .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString SessionDetail(const GameSession& s) {
    return Q(Culture::Current().Format(s.Cpu, "0")) + QStringLiteral(" % CPU · ") + QString::number(s.RamMb) +
           QStringLiteral(" MB · ") + Elapsed(s.Seconds) + QStringLiteral(" · prioridad ") + LowerLabel(s.Priority);
}

QString PathNote(const GameProfile& profile) {
    if (!profile.ExePath.empty()) return {};
    return QStringLiteral(" (necesita la ruta del juego: ábrelo y pulsa «Optimizar otra vez» o usa «Elegir .exe»)");
}

Toast OptimizeToast(const GameProfile& p, const std::vector<std::string>& messages) {
    QString text = Q(p.Name) + QStringLiteral(" optimizado: prioridad ") + LowerLabel(p.Priority) +
                   QStringLiteral(" (también nativa de Windows)");
    if (p.GpuHighPerformance) text += QStringLiteral(", GPU dedicada");
    // Exactly one branch runs and each ends the sentence with a full stop, so the messages below
    // can follow after a space.
    if (p.UseTimerResolution && p.HighPerformancePlan)
        text += QStringLiteral(", 0,5 ms y alto rendimiento mientras juegas.");
    else if (p.UseTimerResolution)
        text += QStringLiteral(", 0,5 ms mientras juegas.");
    else if (p.HighPerformancePlan)
        text += QStringLiteral(", alto rendimiento mientras juegas.");
    else
        text += QLatin1Char('.');
    for (const std::string& message : messages) text += QLatin1Char(' ') + Q(message);
    return Toast{text, messages.empty() ? QStringLiteral("ok") : QStringLiteral("warn")};
}

}  // namespace kz::ui::GamesRules

namespace kz::ui::ProcessesRules {

QString ShareText(double cpu) {
    // Padding never cuts: 7.3 gets two leading spaces, 100.0 fills the five characters and a
    // longer number widens the text.
    return QString::fromStdString(Culture::Current().Format(cpu, "0.0")).rightJustified(5, QLatin1Char(' ')) +
           QStringLiteral(" %");
}

QString MemoryText(double megabytes) {
    return QString::fromStdString(Culture::Current().Format(megabytes, "0")).rightJustified(8, QLatin1Char(' ')) +
           QStringLiteral(" MB");
}

QColor ShareColor(double cpu) {
    // Strictly above the limit: a share of exactly 20 keeps the normal colour.
    return cpu > kBusyShare ? Th::Warn : Th::Text;
}

}  // namespace kz::ui::ProcessesRules
