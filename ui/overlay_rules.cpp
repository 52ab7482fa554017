/*
 * Turns preferences and captured frame times into what the overlay draws: its look, position,
 * colours, texts and figures. ReadFrames is the centre of a refresh: it picks the source
 * application with SourceApp, reads several stretches of its frames and passes the whole run to
 * the caller's StutterTally. The tally carries state from one refresh to the next, so the same
 * object has to come back each time. For the position, PhysicalArea converts the screen area first
 * and Place then works in physical pixels.
 */
#include "ui/overlay_rules.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/base/ascii.h"
#include "core/base/stats.h"
#include "core/performance/frames.h"
#include "core/platform/culture.h"
#include "core/platform/process_control.h"
#include "ui/theme.h"

namespace kz::ui {
namespace OverlayRules {
namespace {}  // namespace

Look LookFromPrefs(const JsonValue& prefs) {
    Look look;
    look.style = QString::fromStdString(Json::Str(prefs, "overlay_style", "compact"));
    const double percent = Json::Num(prefs, "overlay_opacity", 80);
    // std::clamp would let NaN through, so a non-finite preference is caught first: 150 gives 1.0,
    // -5 gives 0 and NaN gives 0.8.
    look.opacity = std::isfinite(percent) ? std::clamp(percent, 0.0, 100.0) / 100 : 0.8;
    if (look.style == QLatin1String("mini"))
        look.size = {178, 42};
    else if (look.style == QLatin1String("full"))
        look.size = {226, 214};
    else
        look.size = {204, 104};
    return look;
}

// The size is scaled but kMargin is not, so the gap is 10 physical pixels at any scaling. In a
// 1920x1080 area at 0,0 with scaling 1.5, a 204x104 window becomes 306x156 and top-right gives
// (1604, 10). An unknown corner falls through to top-left.
QPoint Place(QRect area, double scaling, QSize size, const QString& corner) {
    const int w = static_cast<int>(size.width() * scaling);
    const int h = static_cast<int>(size.height() * scaling);
    // QRect's right() and bottom() are one short of the edge.
    const int left = area.x(), top = area.y();
    const int right = area.x() + area.width(), bottom = area.y() + area.height();
    if (corner == QLatin1String("top-right")) return {right - w - kMargin, top + kMargin};
    if (corner == QLatin1String("bottom-left")) return {left + kMargin, bottom - h - kMargin};
    if (corner == QLatin1String("bottom-right")) return {right - w - kMargin, bottom - h - kMargin};
    return {left + kMargin, top + kMargin};
}

QRect PhysicalArea(QRect logical, double scaling) {
    return {static_cast<int>(std::lround(logical.x() * scaling)), static_cast<int>(std::lround(logical.y() * scaling)),
            static_cast<int>(std::lround(logical.width() * scaling)),
            static_cast<int>(std::lround(logical.height() * scaling))};
}

QColor Grade(std::optional<double> value, double warn, double bad) {
    if (!value) return Th::Muted;
    // The bad limit is tested first, so it must not be lower than warn, or the warn colour could
    // never be reached.
    if (*value >= bad) return Th::Bad;
    if (*value >= warn) return Th::Warn;
    return Th::Good;
}

QColor Tone(const QColor& themeColour) {
    if (themeColour == Th::Good) return kGood;
    if (themeColour == Th::Warn) return kWarning;
    if (themeColour == Th::Bad) return kBad;
    return kMuted;
}

QColor LowColor(std::optional<double> fps, std::optional<double> low1) {
    if (!fps || !low1) return kMuted;
    if (*low1 < 0.6 * *fps) return kBad;
    if (*low1 < 0.8 * *fps) return kWarning;
    return kGood;
}

QString Status(bool notElevated, const std::optional<QString>& message) {
    if (notElevated) return QStringLiteral("FPS: abre KORVANE como administrador");
    if (message) return *message;
    return QStringLiteral("Esperando fotogramas…");
}

std::string SourceApp(const std::map<std::string, int, AppNameLess>& counts,
                      const std::optional<std::string>& foreground, const std::vector<std::string>& detectedExes,
                      const std::string& mainApp) {
    if (foreground) {
        const auto found = counts.find(*foreground);
        // Returns the map's own key and not the foreground text, so later reads use the capture's
        // spelling. A zero count falls through to the detected games.
        if (found != counts.end() && found->second > 0) return found->first;
    }
    const std::string* best = nullptr;
    int most = 0;
    for (const auto& [app, count] : counts) {
        // Only a strictly higher count replaces the best so far, so on a tie the first application
        // in map order wins.
        if (count <= 0 || count <= most) continue;
        const bool game = std::any_of(detectedExes.begin(), detectedExes.end(),
                                      [&](const std::string& exe) { return Ascii::EqualsIgnoreCase(exe, app); });
        if (!game) continue;
        best = &app;
        most = count;
    }
    return best ? *best : mainApp;
}

void StutterTally::Reset(std::string_view app) {
    app_ = std::string(app);
    consumed_ = 0;
    last_.reset();
    kept_.clear();
    jumps_.clear();
}

// A new capture whose list is already as long as the old one would look like growth here, so
// OverlayWindow::Start clears the tally itself.
StutterTally::Counts StutterTally::Update(std::string_view app, std::span<const double> all) {
    // Another application, or a list that is not this one grown (a new capture).
    if (app != app_ || all.size() < consumed_) Reset(app);
    for (std::size_t i = consumed_; i < all.size(); ++i) {
        const double t = all[i];
        // The frames Frames::Compute keeps, and its neighbour rule over them.
        if (!(t > 0.05 && t < 5000)) continue;
        // The 4 ms jump does not depend on the median, so it is settled once as a frame arrives;
        // the median moves, so its limits are applied afresh below. Rejected frames leave last_
        // alone.
        if (last_ && t - *last_ > 4) jumps_.push_back(t);
        last_ = t;
        kept_.push_back(t);
    }
    consumed_ = all.size();
    if (kept_.size() < 10) return {};
    // A selection, not a sort: the same median in linear time, so that even
    // the first refresh over an hour of frames stays well within its period.
    const double median = Stats::PercentileUnsorted(kept_, 0.5);
    Counts counts;
    // With a median of 10 ms, a 25 ms frame is a stutter (over 20), while a 17 ms frame is micro
    // only if the kept frame before it was under 13.
    counts.stutters =
        static_cast<int>(std::count_if(kept_.begin(), kept_.end(), [&](double t) { return t > 2 * median; }));
    counts.micro = static_cast<int>(
        std::count_if(jumps_.begin(), jumps_.end(), [&](double t) { return t > 1.5 * median && t <= 2 * median; }));
    return counts;
}

FrameFigures ReadFrames(const OverlayFrames& frames, const std::optional<std::string>& foreground,
                        const std::vector<std::string>& detectedExes, double secondsSinceStart, StutterTally& tally) {
    FrameFigures out;
    out.app = SourceApp(frames.AppCounts(), foreground, detectedExes, frames.MainApp());

    const std::vector<double> second = frames.Recent(out.app, 1000);
    const double sum = std::accumulate(second.begin(), second.end(), 0.0);
    // Three frames of 10 ms sum to 30, which gives 100 fps and 10 ms. A single frame gives a frame
    // time but no rate.
    if (second.size() >= 2 && sum > 0) out.fps = static_cast<double>(second.size()) * 1000 / sum;
    if (!second.empty()) out.frameMs = sum / static_cast<double>(second.size());

    const std::vector<double> twenty = frames.Recent(out.app, 20000);
    if (const std::optional<FrameStats> stats = Frames::Compute(twenty)) out.low1 = stats->Low1;

    out.graph = frames.Recent(out.app, 4000);
    const std::vector<double> all = frames.All(out.app);
    const StutterTally::Counts counts = tally.Update(out.app, all);
    out.stutters = counts.stutters;
    out.micro = counts.micro;

    // A stopped capture shows its error, if it has one; the no-source text is for a capture that
    // still runs.
    if (!frames.IsRunning()) {
        if (const std::optional<std::string> error = frames.Error()) out.status = QString::fromStdString(*error);
    } else if (out.app.empty() && secondsSinceStart > kNoFramesSeconds) {
        out.status = QString::fromUtf8(kNoSourceText);
    }
    return out;
}

QString AppLabel(const std::string& app) {
    return QString::fromStdString(ProcessControl::ProcessNameOf(app));
}

QString ProvidersRestoredText(int count) {
    return QStringLiteral("Se restauraron ") + QString::number(count) +
           QStringLiteral(
               " registros de eventos gráficos de Windows que otro programa había borrado. Ya se pueden medir los "
               "FPS.");
}

QString Whole(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("—");
    return QString::fromStdString(Culture::Current().Format(*value, "0"));
}

QString OneDecimal(std::optional<double> value) {
    if (!value || !std::isfinite(*value)) return QStringLiteral("—");
    return QString::fromStdString(Culture::Current().Format(*value, "0.0"));
}

}  // namespace OverlayRules
}  // namespace kz::ui
