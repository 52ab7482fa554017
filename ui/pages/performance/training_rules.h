#pragma once
// The training page's rules, free of widgets: progress lines, ratings,
// the clicks' regularity, the aim and tracking drills' geometry and keys,
// the polling result, the monitor verdict and the sensitivity converter.
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::ui::TrainingRules {

// ---- Records and progress.
// The line over a progress chart for a test's history (oldest first).
QString ProgressText(const std::vector<double>& values, bool lowerIsBetter, const QString& unit);
// A stored best in its number format and unit ("187 ms"), "—" without one.
QString BestText(std::optional<double> best, std::string_view format, const QString& unit);

// ---- Reaction.
inline constexpr int kReactionAttempts = 5;
inline constexpr int kReactionMinWaitMs = 1400;
inline constexpr int kReactionWaitSpreadMs = 2800;  // draws 0..2799
QString ReactionRating(double meanMs);

// ---- Clicks.
// 0 with two intervals or fewer, else 100 − (sample deviation / mean) × 100, in 0..100.
double Regularity(const std::vector<double>& intervalsMs);

// ---- Keyboard.
inline constexpr int kKeyboardRounds = 10;
inline constexpr int kKeyboardMinWaitMs = 900;
inline constexpr int kKeyboardWaitSpreadMs = 1700;
// The key's display name: "ESPACIO" for Space, else its letter.
QString KeyName(int qtKey);
// The eight keys the test shows, in order.
const std::vector<int>& KeyboardKeys();

// ---- Aim.
inline constexpr int kAimHits = 20;
inline constexpr int kFlickCandidates = 30;
// Whether a press at distance `d` from the centre hits a target of `size`.
bool AimHit(double distance, double size);
double AimTargetSize(const std::string& mode);
// "aim" for "normal", else "aim_" + the mode.
std::string AimKey(const std::string& mode);
// hits × 100 / (hits + misses), the divisor 1 when it is below 2.
double AimAccuracy(int hits, int misses);

// ---- Tracking.
inline constexpr double kTrackingSeconds = 15;
inline constexpr double kCircle = 54;
struct Point {
    double x = 0, y = 0;
};
// The circle's top-left corner at `t` seconds and speed factor `s` on a canvas.
Point TrackingCorner(double width, double height, double t, double s);
std::string TrackingKey(double speed);
QString TrackingRating(double percent);

// ---- Polling.
// The usual rate nearest to the measured one (the smaller on a tie).
int NominalRate(double rate);

// ---- Monitor.
struct MonitorVerdict {
    QString level;  // "info", "bad" or "ok"
    QString title;
    QString text;
    bool openSettings = false;
};
MonitorVerdict Monitor(int current, int highest);

// ---- Sensitivity.
struct Game {
    std::string_view key;
    std::string_view label;
    double yaw;  // degrees per count at sensitivity 1
};
const std::vector<Game>& Games();
// A box's text as a number: commas read as points, invariant notation.
std::optional<double> ReadNumber(const QString& text);
struct Conversion {
    double cm = 0;
    double edpi = 0;
    QString band;
    // (label, sensitivity) of every other game, in table order.
    std::vector<std::pair<QString, double>> others;
};
// None when either number is missing or not above 0.
std::optional<Conversion> Convert(std::string_view gameKey, const QString& dpi, const QString& sensitivity);
inline const QString kConverterHint =
    QStringLiteral("Escribe tu DPI y tu sensibilidad con números (por ejemplo 800 y 1,2).");

}  // namespace kz::ui::TrainingRules
