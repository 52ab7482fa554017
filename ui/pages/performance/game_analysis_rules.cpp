/*
 * Turns performance data into ready values and Spanish texts, with no widgets involved. A finished
 * capture goes through RunObject, which adds its app, time and bottleneck, and then Appended,
 * which trims the list; History later reads such a list back and compares each shown run with an
 * earlier one of the same app. The remaining functions are independent helpers for choices, chart
 * points, colours and one summary line. Nothing here reads or writes a file, and the only lasting
 * state is constant tables.
 */
#include "ui/pages/performance/game_analysis_rules.h"

#include <algorithm>
#include <cmath>

#include <QStringList>

#include "core/base/ascii.h"
#include "core/base/case_mapping.h"
#include "core/games/game_profiles.h"
#include "core/storage/paths.h"
#include "ui/theme.h"

namespace kz::ui::GameAnalysisRules {

std::filesystem::path RunsFile() {
    return Paths::DataDir() / "fps_runs.json";
}
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid. The order matters: DurationKey falls back to the first entry.
const Entries& Durations() {
    static const Entries durations{{QStringLiteral("30"), QStringLiteral("30 segundos")},
                                   {QStringLiteral("60"), QStringLiteral("60 segundos")},
                                   {QStringLiteral("120"), QStringLiteral("2 minutos")},
                                   {QStringLiteral("300"), QStringLiteral("5 minutos")}};
    return durations;
}

// The number goes through the invariant culture so that the text can match a key whatever the
// user's locale. A missing preference gives "60", while a number outside the list, such as 45,
// matches nothing and gives "30".
QString DurationKey(const JsonValue& prefs) {
    const double seconds = Json::Num(prefs, "fps_duration", 60);
    const QString key = Q(Culture::Invariant().Shortest(seconds));
    for (const auto& [k, label] : Durations())
        if (k == key) return k;
    return Durations().front().first;
}

ProcessChoice ProcessEntries(const std::vector<std::string>& names) {
    ProcessChoice choice;
    // The empty key stands for automatic detection. As `selected` starts empty too, this entry is
    // the chosen one unless a known game turns up below.
    choice.entries.emplace_back(QString(), QString::fromUtf8(kAutomaticLabel));
    for (const std::string& name : names) {
        const std::optional<std::string_view> known = GameProfiles::KnownGameName(name);
        const QString label = known ? QString::fromUtf8(known->data(), static_cast<qsizetype>(known->size())) +
                                          QStringLiteral(" (") + Q(name) + QStringLiteral(")")
                                    : Q(name);
        choice.entries.emplace_back(Q(name), label);
        // The emptiness test keeps the first known game; later ones are listed but do not replace
        // it.
        if (known && choice.selected.isEmpty()) choice.selected = Q(name);
    }
    return choice;
}

// Short captures, the empty one included, are copied whole. Past that point n is at least 601, so
// n - 1 cannot wrap around.
std::vector<double> ChartPoints(std::span<const double> times) {
    const std::size_t n = times.size();
    if (n <= kChartPoints) return {times.begin(), times.end()};
    std::vector<double> points;
    points.reserve(kChartPoints);
    // Frames are picked, not averaged. With n = 1201, i = 1 gives 1200 / 599 = 2 and i = 599 gives
    // 1200, the last index. Multiplying before dividing keeps the spacing even.
    for (std::size_t i = 0; i < kChartPoints; ++i)
        points.push_back(
            times[static_cast<std::size_t>(static_cast<unsigned long long>(i) * (n - 1) / (kChartPoints - 1))]);
    return points;
}

// With an average of 100, a low of 59 is Bad, 70 is Warn and 80 is Good. Both comparisons are
// strict, so two zeros give Good.
QColor LowTileColour(double low1, double avgFps) {
    if (low1 < 0.6 * avgFps) return Th::Bad;
    if (low1 < 0.8 * avgFps) return Th::Warn;
    return Th::Good;
}

QColor PacingColour(double pacingScore) {
    if (pacingScore >= 80) return Th::Good;
    if (pacingScore >= 60) return Th::Warn;
    return Th::Bad;
}

// CPU and busiest-thread load are averaged over all samples, RAM keeps its peak, and GPU is
// averaged only over the samples that carry a reading. Without samples the figures are zero and
// the GPU part reads "sin datos".
QString FiguresLine(const std::vector<LiveSample>& samples, const Culture& culture) {
    double cpu = 0, core = 0, ram = 0, gpu = 0;
    int gpuCount = 0;
    for (const LiveSample& s : samples) {
        cpu += s.Cpu;
        // The busiest thread is taken per sample, so it may be a different one each time: {20, 90}
        // and {70, 10} average to 80. An empty list has no maximum to dereference and counts as 0.
        core += s.PerThread.empty() ? 0 : *std::max_element(s.PerThread.begin(), s.PerThread.end());
        ram = std::max(ram, s.Ram);
        if (s.Gpu) {
            gpu += *s.Gpu;
            ++gpuCount;
        }
    }
    if (!samples.empty()) {
        cpu /= static_cast<double>(samples.size());
        core /= static_cast<double>(samples.size());
    }
    auto f = [&](double v) { return Q(culture.Format(v, "0")); };
    const QString gpuText = gpuCount > 0 ? f(gpu / gpuCount) + QStringLiteral(" %") : QStringLiteral("sin datos");
    return QStringLiteral("CPU media ") + f(cpu) + QStringLiteral(" % · núcleo más cargado ") + f(core) +
           QStringLiteral(" % · GPU ") + gpuText + QStringLiteral(" · RAM máx ") + f(ram) + QStringLiteral(" %");
}

JsonValue RunObject(const FrameStats& stats, const std::string& app, const std::string& when,
                    const std::string& bottleneckKind) {
    JsonValue run = stats.ToJson();
    run["app"] = app;
    // History orders runs by comparing this field as text, so its format must sort alphabetically
    // in time order.
    run["when"] = when;
    run["bottleneck"] = bottleneckKind;
    return run;
}

// Anything that is not an array counts as an empty history, so the result is a usable list
// whatever was stored.
JsonValue Appended(const JsonValue& runs, const JsonValue& run) {
    JsonValue out = JsonValue::array();
    if (runs.is_array())
        for (const JsonValue& r : runs)
            if (r.is_object()) out.push_back(r);
    // New runs go to the end and the surplus is erased from the front, so the oldest drop out
    // first: 50 stored runs plus this one make 51, and one is removed.
    out.push_back(run);
    while (out.size() > kKeptRuns) out.erase(out.begin());
    return out;
}

// The table fixes the display order, which the map's alphabetical one would not give. Keys missing
// from `change` are skipped, and an empty result tells History to show no comparison.
QString ChangeText(const std::map<std::string, double>& change, const Culture& culture) {
    static const std::pair<const char*, const char*> labels[] = {
        {"avg_fps", "FPS"}, {"low_1", "1 %"}, {"low_01", "0,1 %"}, {"frametime_avg_ms", "frametime"}};
    QStringList parts;
    for (const auto& [key, label] : labels) {
        const auto found = change.find(key);
        if (found == change.end()) continue;
        parts << QString::fromUtf8(label) + QStringLiteral(" ") +
                     (found->second >= 0 ? QStringLiteral("+") : QString()) + Q(culture.Format(found->second, "0.#")) +
                     QStringLiteral(" %");
    }
    return parts.join(QStringLiteral(" · "));
}

std::vector<HistoryRow> History(const JsonValue& runs, const Culture& culture) {
    // Pointers into `runs`, not copies; they hold because `runs` is not changed during the call.
    std::vector<const JsonValue*> all;
    if (runs.is_array())
        for (const JsonValue& r : runs)
            if (r.is_object()) all.push_back(&r);
    std::vector<HistoryRow> rows;
    auto f = [&](const JsonValue& run, const char* key) { return Q(culture.Format(Json::Num(run, key, 0), "0")); };
    for (std::size_t shown = 0; shown < kShownRuns && shown < all.size(); ++shown) {
        const JsonValue& run = *all[all.size() - 1 - shown];
        const std::string app = Json::Str(run, "app");
        const std::string when = Json::Str(run, "when");
        const JsonValue* previous = nullptr;
        // The scan covers all stored runs, not just the shown ones, and the last match in stored
        // order wins. App names are compared without case. The strict "less than" keeps a run from
        // being compared with itself or with one of the same time.
        for (const JsonValue* other : all)
            if (CaseMapping::Lower(Json::Str(*other, "app"), false) == CaseMapping::Lower(app, false) &&
                Json::Str(*other, "when") < when)
                previous = other;
        HistoryRow row;
        row.title = Q(app) + QStringLiteral(" · ") + Q(when);
        if (previous) {
            const QString text = ChangeText(Frames::Compare(*previous, run), culture);
            if (!text.isEmpty()) row.change = QStringLiteral("Respecto a la anterior: ") + text;
        }
        row.figures = f(run, "avg_fps") + QStringLiteral(" FPS · 1% ") + f(run, "low_1") + QStringLiteral(" · ") +
                      f(run, "stutters") + QStringLiteral(" tirones");
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace kz::ui::GameAnalysisRules
