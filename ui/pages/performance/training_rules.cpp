/*
 * Turns measurements and typed text into the keys, figures and sentences that the training page
 * shows. Nothing is remembered between calls: the key list and the game table are built once and
 * stay constant. Ratings and keys come from chains of thresholds in which the first match wins, so
 * the order of the tests matters. Typed numbers go through ReadNumber in a fixed notation, while
 * measured values are formatted by Num in the user's culture. Monitor and Convert return complete
 * results that the page only has to lay out.
 */
#include "ui/pages/performance/training_rules.h"

#include <QLocale>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "core/base/stats.h"
#include "core/platform/culture.h"

namespace kz::ui::TrainingRules {
namespace {

QString Num(double value, std::string_view pattern) {
    return QString::fromStdString(Culture::Current().Format(value, pattern));
}

// Averages count values starting at from. The caller must keep the range inside the vector, as
// nothing here checks it; a count of 0 gives 0 instead of a division by zero.
double Mean(const std::vector<double>& values, std::size_t from, std::size_t count) {
    double sum = 0;
    for (std::size_t i = from; i < from + count; ++i) sum += values[i];
    return count ? sum / static_cast<double>(count) : 0;
}

}  // namespace

QString ProgressText(const std::vector<double>& values, bool lowerIsBetter, const QString& unit) {
    const std::size_t n = values.size();
    if (n == 0) return QStringLiteral("Haz la prueba para empezar a ver tu progreso.");
    if (n == 1) return QStringLiteral("Repite la prueba para ver si mejoras.");
    // Compares up to three attempts from each end. Halving n keeps the two groups apart: 2 or 3
    // attempts compare one with one, 4 compare two with two, and from 6 on it is three with three.
    const std::size_t k = std::min<std::size_t>(3, n / 2);
    const double first = Mean(values, 0, k);
    const double recent = Mean(values, n - k, k);
    // The sign is turned so that a positive gain means improvement either way. With lower better,
    // 200, 190, 180, 170 gives 195 at first and 175 lately, a gain of 20.
    const double gain = lowerIsBetter ? first - recent : recent - first;
    const QString count = QString::number(n) + QStringLiteral(" intentos guardados. ");
    const QString g = Num(std::abs(gain), "0");
    // Checked before the sign, so a change of less than half a unit in either direction counts as
    // stable.
    if (std::abs(gain) < 0.5) return count + QStringLiteral("Te mantienes estable.");
    if (gain > 0)
        return count + QStringLiteral("Mejoraste ") + g + QLatin1Char(' ') + unit +
               QStringLiteral(" desde tus primeros intentos.");
    return count + QStringLiteral("Hoy vas ") + g + QLatin1Char(' ') + unit +
           QStringLiteral(" por debajo de tu media inicial: descansa y vuelve a intentarlo.");
}

QString BestText(std::optional<double> best, std::string_view format, const QString& unit) {
    if (!best) return QStringLiteral("—");
    return Num(*best, format) + QLatin1Char(' ') + unit;
}

QString ReactionRating(double mean) {
    // The limits are exclusive: a mean of exactly 180 is already "muy bueno".
    if (mean < 180) return QStringLiteral("nivel profesional");
    if (mean < 220) return QStringLiteral("muy bueno");
    if (mean < 270) return QStringLiteral("normal");
    return QStringLiteral("más lento que la media");
}

double Regularity(const std::vector<double>& intervals) {
    if (intervals.size() <= 2) return 0;
    const double mean =
        std::accumulate(intervals.begin(), intervals.end(), 0.0) / static_cast<double>(intervals.size());
    // Intervals of 90, 100 and 110 have a mean of 100 and a sample deviation of 10, which gives
    // 90. The divisor is at least 1, so means near zero can't blow up the ratio, and a spread
    // larger than the mean is clamped to 0.
    const double value = 100 - Stats::StdDev(intervals) / std::max(1.0, mean) * 100;
    return std::clamp(value, 0.0, 100.0);
}

QString KeyName(int key) {
    if (key == Qt::Key_Space) return QStringLiteral("ESPACIO");
    // Qt's codes for the letter keys equal their uppercase characters, so the code converts
    // directly. That doesn't hold for special keys such as the arrows, which would need a name of
    // their own like Space.
    return QString(QChar(key));
}

const std::vector<int>& KeyboardKeys() {
    static const std::vector<int> keys{Qt::Key_W,     Qt::Key_A, Qt::Key_S, Qt::Key_D,
                                       Qt::Key_Space, Qt::Key_E, Qt::Key_Q, Qt::Key_R};
    return keys;
}

bool AimHit(double distance, double size) {
    // Allows 2 units beyond the radius: a target of 46 accepts distances up to 25, and one of 26
    // up to 15.
    return distance <= size / 2 + 2;
}

double AimTargetSize(const std::string& mode) {
    return mode == "precision" ? 26 : 46;
}

std::string AimKey(const std::string& mode) {
    return mode == "normal" ? std::string("aim") : "aim_" + mode;
}

double AimAccuracy(int hits, int misses) {
    const int total = hits + misses;
    // The replacement divisor matters only before the first press, where 0 hits give 0 instead of
    // a division by zero. 20 hits and 5 misses give 80.
    return hits * 100.0 / (total < 2 ? 1 : total);
}

Point TrackingCorner(double width, double height, double t, double s) {
    // The canvas is taken as at least 162 wide and high, so the room left for the circle doesn't
    // drop below 108.
    const double wf = std::max(162.0, width) - kCircle;
    const double hf = std::max(162.0, height) - kCircle;
    // The two sine weights add up to 1, so the offset can't exceed half of wf − 20. On a canvas
    // 600 wide, wf is 546 and x stays within 10 to 536, which keeps the circle 10 from either
    // side. The factor s multiplies the time, so it changes the pace but not the path.
    const double x = wf / 2 + ((wf - 20) / 2) * (0.65 * std::sin(1.1 * s * t) + 0.35 * std::sin(2.3 * s * t + 1));
    const double y = hf / 2 + ((hf - 20) / 2) * (0.4 * std::sin(0.9 * s * t) + 0.6 * std::sin(1.7 * s * t + 2));
    return {x, y};
}

std::string TrackingKey(double speed) {
    // Both limits belong to the outer groups: 1.6 is already fast and 0.7 is still slow.
    if (speed >= 1.6) return "tracking_fast";
    if (speed <= 0.7) return "tracking_slow";
    return "tracking";
}

QString TrackingRating(double percent) {
    if (percent >= 85) return QStringLiteral("pulso excelente");
    if (percent >= 70) return QStringLiteral("muy bueno");
    if (percent >= 50) return QStringLiteral("normal");
    return QStringLiteral("sigue practicando");
}

int NominalRate(double rate) {
    static const int rates[] = {125, 250, 500, 1000, 2000, 4000, 8000};
    int best = rates[0];
    for (const int r : rates)
        if (std::abs(r - rate) < std::abs(best - rate)) best = r;
    return best;
}

MonitorVerdict Monitor(int current, int highest) {
    if (current <= 0)
        return {QStringLiteral("info"), QStringLiteral("No se pudo leer el monitor"),
                QStringLiteral("Windows no devolvió la frecuencia de la pantalla."), false};
    const QString c = QString::number(current), h = QString::number(highest);
    // A gap of up to 5 Hz counts as being at the maximum, so a reading of 59 against 60 raises no
    // alarm. 144 against 149 passes, while 144 against 150 is reported.
    if (current + 5 < highest)
        return {
            QStringLiteral("bad"),
            QStringLiteral("Tu monitor está a ") + c + QStringLiteral(" Hz pero admite ") + h + QStringLiteral(" Hz"),
            QStringLiteral("Estás perdiendo fluidez y respuesta. En Configuración → Pantalla → Configuración de "
                           "pantalla avanzada, elige ") +
                h + QStringLiteral(" Hz. Es el cambio que más se nota al jugar."),
            true};
    // At 75 Hz or below the text explains frame rates above the refresh rate. From 76 it suggests
    // a limit 3 below the current rate, such as 141 for 144.
    const QString text = current < 76
                             ? QStringLiteral("Es un monitor de ") + c +
                                   QStringLiteral(
                                       " Hz: jugar a más FPS que eso sigue bajando la latencia, aunque no veas más "
                                       "imágenes.")
                             : QStringLiteral(
                                   "Juegas a alta frecuencia. Limita los FPS del juego un poco por debajo (por "
                                   "ejemplo ") +
                                   QString::number(current - 3) + QStringLiteral(") si usas G-Sync o FreeSync.");
    return {QStringLiteral("ok"), QStringLiteral("Tu monitor ya está a su máximo"), text, false};
}

const std::vector<Game>& Games() {
    // The order matters: Convert falls back to the first entry and lists the other games in this
    // order.
    static const std::vector<Game> games{
        {"cs2", "CS2 / CS:GO", 0.022},
        {"valorant", "Valorant", 0.07},
        {"apex", "Apex Legends", 0.022},
        {"ow2", "Overwatch 2", 0.0066},
        {"cod", "Call of Duty (MW/Warzone)", 0.0066},
        {"tf2", "TF2 / Source", 0.022},
        {"quake", "Quake Champions", 0.022},
        {"deadlock", "Deadlock", 0.044},
    };
    return games;
}

std::optional<double> ReadNumber(const QString& text) {
    QString s = text.trimmed();
    s.replace(QLatin1Char(','), QLatin1Char('.'));
    if (s.isEmpty()) return std::nullopt;
    bool ok = false;
    const double value = QLocale::c().toDouble(s, &ok);
    // The parser can accept words such as "inf" and "nan", so a successful parse must also be
    // finite.
    if (!ok || !std::isfinite(value)) return std::nullopt;
    return value;
}

std::optional<Conversion> Convert(std::string_view gameKey, const QString& dpiText, const QString& sensText) {
    const std::optional<double> dpi = ReadNumber(dpiText);
    const std::optional<double> sens = ReadNumber(sensText);
    if (!dpi || !sens || *dpi <= 0 || *sens <= 0) return std::nullopt;
    // An unknown key isn't rejected; it is treated as the first game in the table.
    const Game* game = &Games().front();
    for (const Game& g : Games())
        if (g.key == gameKey) game = &g;
    const double perCount = game->yaw * *sens;
    Conversion c;
    // Degrees per count times counts per inch gives degrees per inch, and 2.54 turns inches into
    // centimetres. For cs2 at 800 DPI and sensitivity 1 that is 0.022 × 800 = 17.6 degrees per
    // inch, so a full turn takes 20.45 inches or about 51.95 cm, in the low band.
    c.cm = 360 / (perCount * *dpi) * 2.54;
    c.edpi = *dpi * *sens;
    c.band = c.cm < 20   ? QStringLiteral("sensibilidad alta")
             : c.cm < 40 ? QStringLiteral("sensibilidad media")
                         : QStringLiteral("sensibilidad baja");
    for (const Game& g : Games())
        if (&g != game)
            c.others.emplace_back(QString::fromUtf8(g.label.data(), static_cast<qsizetype>(g.label.size())),
                                  perCount / g.yaw);
    return c;
}

}  // namespace kz::ui::TrainingRules
