/*
 * Turns preferences, tick counts, live samples and action names into plans, routes and the Spanish
 * texts shown to the user. The functions keep no state, so a result follows from the arguments
 * alone. TickPeriodMs sets how long a tick lasts and PlanTick decides by tick number what runs on
 * it, so a longer period also stretches the time between those jobs.
 */
#include "ui/live_rules.h"

#include <algorithm>
#include <cmath>

#include "core/base/ascii.h"

namespace kz::ui::LiveRules {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Right-aligned in `width` characters, as the inspector's mono column wants.
QString Padded(const std::string& text, int width) {
    // Text longer than the width is kept whole and pushes the unit to the right.
    return Q(text).rightJustified(width, QLatin1Char(' '));
}

QString Joined(const std::vector<std::string>& lines) {
    QStringList parts;
    for (const auto& line : lines) parts << Q(line);
    return parts.join(QStringLiteral(". "));
}

}  // namespace

int TickPeriodMs(const JsonValue& prefs) {
    const double value = Json::Num(prefs, "monitor_interval", 2);
    // The fraction is dropped before the test: 2.9 gives 2000 ms and 1.9 gives 1000, as do zero
    // and negative values. Infinity and NaN count as 2, so the cast below gets a finite number.
    const double whole = std::isfinite(value) ? std::trunc(value) : 2;
    if (whole < 2) return 1000;
    // Kept within an int of milliseconds; the preferences cap it far lower.
    return static_cast<int>(std::min(whole, 86400.0)) * 1000;
}

TickPlan PlanTick(int count, bool watcherEnabled, bool alertsEnabled) {
    TickPlan plan;
    plan.ping = count % 5 == 0;
    plan.watcher = watcherEnabled && count % 2 == 0;
    // The remainder 30 puts the first alert check at tick 30, then 120 and 210. Tick 0 therefore
    // skips it, while the ping and the mode work run at once.
    plan.alerts = alertsEnabled && count % 90 == 30;
    plan.modeAndPresence = count % 15 == 0;
    return plan;
}

QString PingText(const LatencyResult& result, const Culture& culture) {
    const std::optional<double> avg = result.Avg();
    // No average means no reply; a missing jitter alone is shown as 0.
    if (!avg) return QStringLiteral("Sin respuesta");
    return Q(culture.Format(*avg, "0.0")) + QStringLiteral(" ms · jitter ") +
           Q(culture.Format(result.Jitter().value_or(0), "0.0")) + QStringLiteral(" ms");
}

InspectorTexts SampleTexts(const LiveSample& sample, const Culture& culture) {
    InspectorTexts texts;
    texts.cpu = Q(culture.Format(sample.Cpu, "0")) + QStringLiteral(" %");
    texts.memory = Q(culture.Format(sample.Ram, "0")) + QStringLiteral(" %");
    texts.gpuKnown = sample.Gpu.has_value();
    texts.gpu = texts.gpuKnown ? Q(culture.Format(*sample.Gpu, "0")) + QStringLiteral(" %") : QStringLiteral("—");
    // Labels are filled to 10 characters and numbers to 7, so the units line up in a fixed-width
    // font; a value such as 12.5 gets three leading spaces.
    texts.diskNet = QStringLiteral("Lectura   ") + Padded(culture.Format(sample.DiskReadMbs, "0.0"), 7) +
                    QStringLiteral(" MB/s\nEscritura ") + Padded(culture.Format(sample.DiskWriteMbs, "0.0"), 7) +
                    QStringLiteral(" MB/s\nBajada    ") + Padded(culture.Format(sample.RecvKbs, "0"), 7) +
                    QStringLiteral(" KB/s\nSubida    ") + Padded(culture.Format(sample.SentKbs, "0"), 7) +
                    QStringLiteral(" KB/s");
    QStringList parts;
    if (sample.GpuTemp)
        parts << QStringLiteral("GPU ") + Q(culture.Format(*sample.GpuTemp, "0")) + QStringLiteral(" °C");
    if (sample.ThermalC)
        parts << QStringLiteral("ACPI ") + Q(culture.Format(*sample.ThermalC, "0")) + QStringLiteral(" °C");
    if (!parts.isEmpty()) {
        texts.temperature = parts.join(QStringLiteral("  ·  "));
    } else {
        texts.temperature = QStringLiteral("Sin sensores accesibles");
        // The clock speed is added only when neither temperature is present, turned from MHz into
        // GHz.
        if (sample.CpuMhz)
            texts.temperature +=
                QStringLiteral(" · ") + Q(culture.Format(*sample.CpuMhz / 1000, "0.00")) + QStringLiteral(" GHz");
    }
    return texts;
}

ActionRoute RouteAction(const QString& action) {
    // What follows the colon becomes the argument, so dns:auto sets auto, while a bare dns opens
    // the network page.
    if (action.startsWith(QStringLiteral("dns:"))) return {ActionKind::SetDns, action.mid(4)};
    if (action == QStringLiteral("dns")) return {ActionKind::Navigate, QStringLiteral("network")};
    if (action == QStringLiteral("turbo")) return {ActionKind::Turbo, {}};
    if (action == QStringLiteral("driver")) return {ActionKind::Driver, {}};
    if (action == QStringLiteral("stutter") || action == QStringLiteral("analysis"))
        return {ActionKind::Navigate, QStringLiteral("pc_analysis")};
    if (action == QStringLiteral("internet")) return {ActionKind::Navigate, QStringLiteral("fixes")};
    if (action == QStringLiteral("netreset")) return {ActionKind::NetReset, {}};
    // An unmatched action is taken as the name of a page, so a new kind of action needs its own
    // test above this line.
    return {ActionKind::Navigate, action};
}

QString TrialRolledBackText(int changedCount) {
    return QStringLiteral("Terminó el modo «probar»: ") + QString::number(changedCount) +
           QStringLiteral(" cambios deshechos.");
}

QString TrialFailedText(const QString& message) {
    return QStringLiteral("No se pudo deshacer el modo «probar»: ") + message;
}

std::vector<std::string> TurboCloseNames(const JsonValue& prefs) {
    std::vector<std::string> names;
    if (!prefs.is_object()) return names;
    const auto found = prefs.find("turbo_close");
    if (found == prefs.end() || !found->is_array()) return names;
    for (const auto& element : *found) {
        // Strings are read directly because dump would wrap them in quotes. A null becomes an
        // empty text, skipped below, and a number such as 42 becomes its JSON text.
        std::string text = element.is_string() ? element.get<std::string>() : element.is_null() ? "" : element.dump();
        if (!text.empty()) names.push_back(std::move(text));
    }
    return names;
}

QString TurboStartedText(const std::vector<std::string>& lines) {
    return QStringLiteral("Turbo activo. ") + Joined(lines);
}

QString TurboStoppedText(const std::vector<std::string>& lines) {
    return QStringLiteral("Turbo desactivado. ") + Joined(lines);
}

QString MemoryFreedText(int freedMb) {
    // Zero and negative amounts share this text, so a drop in free memory is not shown as a
    // negative gain.
    if (freedMb <= 0) return QStringLiteral("RAM liberada: Windows no devolvió memoria libre esta vez.");
    return QStringLiteral("RAM liberada: ") + QString::number(freedMb) + QStringLiteral(" MB más disponibles.");
}

bool IsWebAddress(const std::string& text) {
    const auto rest = [&](std::string_view prefix) {
        // A bare scheme fails because the text must be longer than the prefix; upper and lower
        // case both match.
        return Ascii::StartsWithIgnoreCase(text, prefix) && text.size() > prefix.size();
    };
    return rest("https://") || rest("http://");
}

QString UpdateBadgeText(const std::string& version, bool required) {
    return (required ? QStringLiteral("Actualización obligatoria ") : QStringLiteral("Nueva versión ")) + Q(version);
}

}  // namespace kz::ui::LiveRules
