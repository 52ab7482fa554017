#pragma once
// The game-analysis page's rules, free of widgets: the duration choice, the
// process choice's entries, the whole-capture chart's points, the tile
// colours, the bottleneck card's figures line, the stored runs and the
// history rows with their change against the previous run.
#include <QColor>
#include <QString>

#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/base/json.h"
#include "core/performance/frames.h"
#include "core/platform/culture.h"

namespace kz::ui::GameAnalysisRules {

inline constexpr std::size_t kChartPoints = 600;
inline constexpr std::size_t kKeptRuns = 50;
inline constexpr std::size_t kShownRuns = 12;
// The stored runs ("fps_runs.json" in the data folder), also read by the reports.
std::filesystem::path RunsFile();
inline constexpr const char* kAutomaticLabel = "Juego en primer plano (automático)";

using Entries = std::vector<std::pair<QString, QString>>;  // (key, label)

// "30" "30 segundos", "60" "60 segundos", "120" "2 minutos", "300" "5 minutos".
const Entries& Durations();
// The entry `fps_duration` (default 60) names in its plain number form; the
// first entry when it names none.
QString DurationKey(const JsonValue& prefs);

// The automatic entry, then one per process name: "{known name} ({name})" for
// a known game, else the name; and the key to select: the first known game,
// else the automatic entry ("").
struct ProcessChoice {
    Entries entries;
    QString selected;
};
ProcessChoice ProcessEntries(const std::vector<std::string>& names);

// At most 600 of the frame times: index trunc(i x (n - 1) / 599) for i = 0..599,
// in whole numbers, so the first and the last are always there.
std::vector<double> ChartPoints(std::span<const double> times);

// The "1 % bajo" tile: Bad below 0.6 x the average, Warn below 0.8 x, else Good.
QColor LowTileColour(double low1, double avgFps);
// The "Fluidez" tile: Good from 80, Warn from 60, else Bad.
QColor PacingColour(double pacingScore);

// "CPU media {cpu} % · núcleo más cargado {core} % · GPU {gpu} · RAM máx {ram} %".
QString FiguresLine(const std::vector<LiveSample>& samples, const Culture& culture);

// The stored run: the statistics' eleven keys, then "app", "when", "bottleneck".
JsonValue RunObject(const FrameStats& stats, const std::string& app, const std::string& when,
                    const std::string& bottleneckKind);
// `runs` with `run` appended and only the last 50 kept (objects only).
JsonValue Appended(const JsonValue& runs, const JsonValue& run);

// Per key in order ("FPS", "1 %", "0,1 %", "frametime"): label, " ", "+" when
// zero or more, the change ("0.#") and " %", joined by " · ".
QString ChangeText(const std::map<std::string, double>& change, const Culture& culture);

struct HistoryRow {
    QString title;    // "{app} · {when}"
    QString change;   // "Respecto a la anterior: …", or empty for a first run
    QString figures;  // "{avg_fps} FPS · 1% {low_1} · {stutters} tirones"
};
// The newest 12 runs, newest first.
std::vector<HistoryRow> History(const JsonValue& runs, const Culture& culture);

}  // namespace kz::ui::GameAnalysisRules
