#pragma once
// The in-game overlay's rules, free of widgets: its look from the
// preferences, where it sits on the screen, the colours of its figures and
// which frame figures a refresh shows, over copies read from a capture.
#include <QColor>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/performance/frame_capture.h"
#include "ui/overlay_frames.h"

namespace kz::ui {

namespace OverlayRules {

inline constexpr int kRefreshMs = 400;
inline constexpr int kMargin = 10;
// After this long without a source application the strip says so.
inline constexpr double kNoFramesSeconds = 6;

// The fixed colours, whatever the theme.
inline const QColor kText{0xF4, 0xF4, 0xF6};
inline const QColor kSecondary{0xB4, 0xB4, 0xBE};
inline const QColor kMuted{0x7C, 0x7C, 0x88};
inline const QColor kGood{0x4A, 0xDE, 0x80};
inline const QColor kWarning{0xFB, 0xBF, 0x24};
inline const QColor kBad{0xF8, 0x71, 0x71};
inline const QColor kBackground{0x05, 0x05, 0x06};

// The style, the background opacity (0..1) and the window size the
// preferences ask for.
struct Look {
    QString style;
    double opacity = 0.8;
    QSize size;
    bool operator==(const Look&) const = default;
};
Look LookFromPrefs(const JsonValue& prefs);

// The window's top-left corner in physical pixels: `area` is the work area in
// physical pixels, `scaling` its device pixel ratio and `size` the window's
// size in logical pixels.
QPoint Place(QRect area, double scaling, QSize size, const QString& corner);
// The work area in physical pixels from Qt's logical one.
QRect PhysicalArea(QRect logical, double scaling);

// Th::Muted when absent, Th::Bad from `bad` on, Th::Warn from `warn` on, else Th::Good.
QColor Grade(std::optional<double> value, double warn, double bad);
// A theme status colour as the overlay's own; anything else is muted.
QColor Tone(const QColor& themeColour);
QColor LowColor(std::optional<double> fps, std::optional<double> low1);
// The strip's text when frames are missing.
QString Status(bool notElevated, const std::optional<QString>& message);

inline constexpr const char* kNoSourceText = "Sin fotogramas: pon el juego en primer plano";

// Where the frames shown come from: the foreground application when the
// capture has frames for it; else the detected game with the most frames;
// else the capture's main application ("" when none).
std::string SourceApp(const std::map<std::string, int, AppNameLess>& counts,
                      const std::optional<std::string>& foreground, const std::vector<std::string>& detectedExes,
                      const std::string& mainApp);

// The whole run's stutter and micro-stutter counts of one application, kept
// up to date from the frames added since the previous call: the same counts
// Frames::Compute gives over all the frames, without sorting them.
class StutterTally {
public:
    struct Counts {
        int stutters = 0;
        int micro = 0;
        bool operator==(const Counts&) const = default;
    };
    // `all`: every frame of `app` so far, oldest first.
    Counts Update(std::string_view app, std::span<const double> all);

private:
    void Reset(std::string_view app);
    std::string app_;
    std::size_t consumed_ = 0;
    std::optional<double> last_;  // the last kept frame
    std::vector<double> kept_;    // every kept frame, in no particular order
    std::vector<double> jumps_;   // kept frames more than 4 ms above their predecessor
};

// The frame figures of one refresh.
struct FrameFigures {
    std::string app;  // the source application, "" when none
    std::optional<double> fps;
    std::optional<double> low1;
    std::optional<double> frameMs;
    std::vector<double> graph;  // the last 4 s, oldest first
    int stutters = 0;
    int micro = 0;
    std::optional<QString> status;
};

// One refresh's reading of the capture; `secondsSinceStart` since the
// capture started.
FrameFigures ReadFrames(const OverlayFrames& frames, const std::optional<std::string>& foreground,
                        const std::vector<std::string>& detectedExes, double secondsSinceStart, StutterTally& tally);

// The application's name without ".exe" (any case).
QString AppLabel(const std::string& app);
// The provider notice.
QString ProvidersRestoredText(int count);
// A number rounded to a whole one, or "—".
QString Whole(std::optional<double> value);
// The frame time with one decimal in the user's culture, or "—".
QString OneDecimal(std::optional<double> value);

}  // namespace OverlayRules
}  // namespace kz::ui
