/*
 * Turns the results of the event log scan, the stutter test and the DPC trace into Spanish texts
 * for display, and folds them into one health score. The row builders and Judge work
 * independently: each reads its arguments and returns a finished value, with no state kept between
 * calls. Level words such as "good" and "bad" steer both sides, but the rows use "ok" and "info"
 * where the results say "good" and "unknown". Decimal and grouped numbers go through the current
 * culture, so their look follows it.
 */
#include "ui/pages/analysis/pc_analysis_rules.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "core/analysis/health_scan.h"
#include "core/platform/culture.h"

namespace kz::ui::PcAnalysisRules {
namespace {

// The length is passed explicitly, so the view needs no terminating zero.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Number(double value, std::string_view pattern) {
    return Q(Culture::Current().Format(value, pattern));
}

QString Shortest(double value) {
    return Q(Culture::Current().Shortest(value));
}

// An empty optional equals none of the words, so a test that was not run ends at "sin datos", as
// does a level of "unknown".
QString Words(const std::optional<std::string>& level) {
    if (level == "good") return QStringLiteral("bajos");
    if (level == "warn") return QStringLiteral("moderados");
    if (level == "bad") return QStringLiteral("altos");
    return QStringLiteral("sin datos");
}

}  // namespace

Row NoEvents() {
    return {QStringLiteral("ok"), QStringLiteral("Sin fallos registrados"),
            QStringLiteral("Windows no registró pantallazos, apagados inesperados, errores de hardware ni de disco en "
                           "los últimos 14 días.")};
}

Row EventRow(const HealthEvent& e) {
    Row row{Q(e.Severity),
            Q(e.Title) + QStringLiteral(" · ") + QString::number(e.Count) + QStringLiteral(" vez/veces (último ") +
                Q(e.Last) + QStringLiteral(")"),
            Q(e.Advice)};
    // The label and its line break are added together with the message, so an event without one
    // ends at its advice.
    if (!e.Detail.empty()) row.Detail += QStringLiteral("\nÚltimo mensaje: ") + Q(e.Detail);
    return row;
}

Row StutterRow(const StutterResult& r) {
    // "warn" and "bad" pass through unchanged because rows use the same words for them.
    const QString status = r.Level == "good"      ? QStringLiteral("ok")
                           : r.Level == "unknown" ? QStringLiteral("info")
                                                  : Q(r.Level);
    const QString detail = QStringLiteral("DPC ") + Shortest(r.DpcAvg) + QStringLiteral(" % (pico ") +
                           Shortest(r.DpcMax) + QStringLiteral(" %) · interrupciones ") + Shortest(r.IrqAvg) +
                           QStringLiteral(" % (pico ") + Shortest(r.IrqMax) + QStringLiteral(" %) · ") +
                           Number(r.DpcRate, "0") + QStringLiteral(" DPC/s · retraso del hilo p99 ") +
                           Number(r.JitterP99Us, "0") + QStringLiteral(" µs, máximo ") + Number(r.JitterMaxUs, "0") +
                           QStringLiteral(" µs · ") + QString::number(r.Hitches) +
                           QStringLiteral(" cortes de más de 4 ms");
    return {status, Q(r.Summary), detail};
}

Row AdminRow() {
    return {QStringLiteral("info"), QStringLiteral("Necesita administrador"),
            QStringLiteral("Windows solo deja leer el registrador del núcleo con permisos elevados.")};
}

DpcView DpcRows(const DpcReport& report) {
    DpcView view;
    // A failed trace returns early with no bars and Scale still at 1000; the other report fields
    // are not read.
    if (report.Error) {
        view.Head = {QStringLiteral("warn"), QStringLiteral("No se pudo rastrear"), Q(*report.Error)};
        return view;
    }
    const std::string level = report.Level();
    // With 25 drivers 10 are listed, with 3 all 3.
    const std::size_t listed = std::min(report.Drivers.size(), kListedDrivers);
    view.Head.Status = level == "good" ? QStringLiteral("ok") : Q(level);
    // This test also protects front() below, which must not be called on an empty list.
    if (listed == 0) {
        view.Head.Title = QStringLiteral("Sin actividad");
    } else {
        // The first driver is taken as the worst. Nothing here sorts, so the report has to list
        // its drivers from the longest delay down.
        const DriverLatency& worst = report.Drivers.front();
        view.Head.Title = level == "good" ? QStringLiteral("Ningún controlador causa retrasos importantes")
                                          : Q(worst.Driver) + QStringLiteral(" tarda hasta ") +
                                                Number(worst.WorstUs(), "0") + QStringLiteral(" µs");
        view.Head.Detail = Number(static_cast<double>(report.Events), "N0") + QStringLiteral(" eventos en ") +
                           QString::number(report.Seconds) +
                           QStringLiteral(
                               " s. Por encima de 1000 µs (1 ms) se notan tirones y audio entrecortado; "
                               "por debajo de 500 µs es normal.");
        if (const std::string about = DpcTracer::Describe(worst.Driver); !about.empty())
            view.Head.Detail +=
                QStringLiteral(" ") + Q(worst.Driver) + QStringLiteral(" = ") + Q(about) + QStringLiteral(".");
    }
    for (std::size_t i = 0; i < listed; ++i) {
        const DriverLatency& d = report.Drivers[i];
        QString label = Q(d.Driver);
        if (const std::string about = DpcTracer::Describe(d.Driver); !about.empty())
            label += QStringLiteral(" · ") + Q(about);
        view.Bars.push_back({label, d.WorstUs(),
                             Number(d.WorstUs(), "0") + QStringLiteral(" µs · ") +
                                 Number(static_cast<double>(d.DpcCount + d.IsrCount), "N0")});
        // Scale only grows: worst times of 300 and 800 leave it at 1000, while one of 2500 raises
        // it to 2500.
        view.Scale = std::max(view.Scale, d.WorstUs());
    }
    return view;
}

Verdict Judge(const std::vector<HealthEvent>& events, const std::optional<StutterResult>& stutter,
              const std::optional<DpcReport>& dpc) {
    // Deductions start from the events' score. With 90 from the events, a "warn" stutter level and
    // a "bad" DPC level give 90 - 8 - 15 = 67, which reads as "warn".
    int score = HealthScan::Score(events);
    const std::optional<std::string> stutterLevel = stutter ? std::optional(stutter->Level) : std::nullopt;
    const std::optional<std::string> dpcLevel = dpc ? std::optional(dpc->Level()) : std::nullopt;
    if (stutterLevel == "bad") score -= 20;
    if (stutterLevel == "warn") score -= 8;
    if (dpcLevel == "bad") score -= 15;
    if (dpcLevel == "warn") score -= 5;
    Verdict v;
    // Clamping comes before the level is chosen, so 30 - 20 - 15 = -5 is shown as 0.
    v.Score = std::clamp(score, 0, 100);
    if (v.Score >= 80) {
        v.Level = QStringLiteral("good");
        v.Headline = QStringLiteral("Tu PC está sano");
    } else if (v.Score < 55) {
        v.Level = QStringLiteral("bad");
        v.Headline = QStringLiteral("Tu PC tiene problemas");
    } else {
        v.Level = QStringLiteral("warn");
        v.Headline = QStringLiteral("Hay cosas que revisar");
    }
    // Counts entries, not occurrences: one "bad" event with a Count of 5 adds one.
    const auto graves =
        std::count_if(events.begin(), events.end(), [](const HealthEvent& e) { return e.Severity == "bad"; });
    v.SubLine = QString::number(graves) + QStringLiteral(" fallos graves en los registros · microtirones ") +
                Words(stutterLevel) + QStringLiteral(" · DPC ") + Words(dpcLevel) + QStringLiteral(".");
    return v;
}

}  // namespace kz::ui::PcAnalysisRules
