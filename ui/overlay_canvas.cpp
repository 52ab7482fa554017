/*
 * Paints a performance readout in one of three layouts straight from the public fields, with no
 * child widgets. Render fills the panel, draws its edge and picks Mini, Compact or Full by Style;
 * the last two also draw the frame-time strip through Graph. F measures each text, and Draw or
 * DrawRight places it by that size. Changing a field does not trigger a repaint here, so whoever
 * writes the fields must also call update().
 */
#include "ui/overlay_canvas.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>

#include "core/base/stats.h"
#include "ui/overlay_rules.h"
#include "ui/theme.h"

namespace kz::ui {
namespace {

using namespace OverlayRules;
using Text = OverlayCanvas::Text;

// topLeft is the corner of the measured box, not the baseline, so callers align texts by adding
// and subtracting their sizes.
void Draw(QPainter& p, const Text& t, QPointF topLeft) {
    p.setFont(t.font);
    p.setPen(t.colour);
    // Plain text: drawText never reads markup.
    p.drawText(QRectF(topLeft, t.size), Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, t.text);
}

// Right-aligned at `right`; returns its left edge.
double DrawRight(QPainter& p, const Text& t, double right, double top) {
    const double left = right - t.size.width();
    Draw(p, t, {left, top});
    return left;
}

// A missing value becomes a dash without its unit. The unit is read as UTF-8 because "°C" is not
// plain ASCII.
QString WithUnit(std::optional<double> value, const char* unit) {
    return value ? Whole(value) + QString::fromUtf8(unit) : QStringLiteral("—");
}

}  // namespace

OverlayCanvas::OverlayCanvas(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TranslucentBackground);
    // Mouse events pass through to whatever lies beneath the canvas.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

Text OverlayCanvas::F(const QString& text, double size, const QColor& colour, int weight, bool mono) {
    Text t;
    t.text = text;
    t.font = Th::FixedFont(mono ? Th::MonoFont() : Th::Display, size, weight);
    t.colour = colour;
    const QFontMetricsF metrics(t.font);
    // The advance width, rather than the extent of the ink, lets a text placed after another
    // follow it at normal spacing.
    t.size = QSizeF(metrics.horizontalAdvance(text), metrics.height());
    return t;
}

void OverlayCanvas::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Render(painter, QRectF(rect()));
}

void OverlayCanvas::Render(QPainter& p, QRectF bounds) const {
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The layouts receive this inset rectangle, not the bounds: 200 by 60 leaves 194 by 54.
    const QRectF r = bounds.adjusted(3, 3, -3, -3);
    const double opacity = std::clamp(Opacity, 0.0, 1.0);
    QColor fill = kBackground;
    // Full opacity gives alpha 235 of 255, so the panel always lets a little through; 0.8 gives
    // 188. The texts do not use this opacity.
    fill.setAlpha(static_cast<int>(std::lround(opacity * 235)));
    QPainterPath shape;
    shape.addRoundedRect(r, 10, 10);
    p.fillPath(shape, fill);
    if (opacity > 0.05) {
        QColor edge = Th::Accent;
        // The edge fades more slowly than the fill: opacity 1 gives 0.45, and from 0.4 downwards
        // it stays at 0.18 until the edge is dropped at 0.05.
        edge.setAlphaF(static_cast<float>(0.45 * std::max(opacity, 0.4)));
        QPainterPath line;
        // Half a pixel in, so the 1-wide line covers whole pixels.
        line.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        p.setPen(QPen(edge, 1));
        p.setBrush(Qt::NoBrush);
        p.drawPath(line);
    }
    // Any value other than "mini" and "full" draws the compact layout.
    if (Style == QLatin1String("mini"))
        Mini(p, r);
    else if (Style == QLatin1String("full"))
        Full(p, r);
    else
        Compact(p, r);
}

void OverlayCanvas::Mini(QPainter& p, QRectF r) const {
    const double x = r.x(), y = r.y(), w = r.width(), h = r.height();
    const double middle = y + h / 2;
    // Without a frame rate, a single message replaces the whole row, ping included.
    if (!Fps) {
        const Text t =
            F(NotElevated ? QStringLiteral("FPS: requiere administrador") : QStringLiteral("FPS: esperando juego…"),
              10.5, kSecondary, 400, true);
        Draw(p, t, {x + 10, middle - t.size.height() / 2});
        return;
    }
    const Text number = F(Whole(Fps), 20, kText, 700, false);
    const double numberTop = middle - number.size.height() / 2;
    Draw(p, number, {x + 10, numberTop});
    const Text label = F(QStringLiteral("FPS"), 9, kMuted, 700, true);
    // The label's box ends 3 above the bottom of the number's box, which brings the small text
    // near the large digits' baseline.
    Draw(p, label, {x + 10 + number.size.width() + 3, numberTop + number.size.height() - 3 - label.size.height()});
    const Text ping = F(Ping ? Whole(Ping) + QStringLiteral(" ms") : QStringLiteral("— ms"), 11,
                        Tone(Grade(Ping, 60, 120)), 700, true);
    // The right side is laid out from the edge inwards: the ping goes first because its left edge,
    // less 10, is where the 1% text must end.
    const double pingLeft = DrawRight(p, ping, x + w - 10, middle - ping.size.height() / 2);
    const Text low = F(QStringLiteral("1% ") + Whole(Low1), 11, LowColor(Fps, Low1), 700, true);
    DrawRight(p, low, pingLeft - 10, middle - low.size.height() / 2);
}

// Rows sit at fixed offsets from the top and the height of r is not read: the graph takes 47 to 67
// and the last line starts at 73, so the rectangle must be tall enough.
void OverlayCanvas::Compact(QPainter& p, QRectF r) const {
    const double x = r.x(), y = r.y(), w = r.width();
    const Text number = F(Whole(Fps), 28, Fps ? kText : kMuted, 700, false);
    Draw(p, number, {x + 11, y + 7});
    const Text label = F(QStringLiteral("FPS"), 9.5, kSecondary, 700, true);
    Draw(p, label, {x + 11 + number.size.width() + 4, y + 7 + number.size.height() - 17});
    DrawRight(p, F(QStringLiteral("1% ") + Whole(Low1), 11, LowColor(Fps, Low1), 700, true), x + w - 11, y + 11);
    DrawRight(p, F(OneDecimal(FrameMs) + QStringLiteral(" ms"), 10, kSecondary, 400, true), x + w - 11, y + 27);
    Graph(p, QRectF(x + 11, y + 47, w - 22, 20), 9);
    const QString line = QStringLiteral("PING ") + Whole(Ping) + QStringLiteral("  CPU ") + Whole(Cpu) +
                         QStringLiteral("%  GPU ") + Whole(Gpu) + QStringLiteral("%");
    Draw(p, F(line, 9.5, kSecondary, 400, true), {x + 11, y + 73});
    // The marker appears only once there is a stutter to count.
    if (Stutters > 0)
        DrawRight(p, F(QStringLiteral("▲") + QString::number(Stutters), 9.5, kWarning, 700, true), x + w - 11, y + 73);
}

void OverlayCanvas::Full(QPainter& p, QRectF r) const {
    const double x = r.x(), y = r.y(), w = r.width();
    Draw(p, F(QStringLiteral("KORVANE"), 9, kMuted, 700, true), {x + 12, y + 8});
    DrawRight(p, F(App.left(18), 9, kMuted, 400, true), x + w - 12, y + 8);
    const Text number = F(Whole(Fps), 34, Fps ? kText : kMuted, 700, false);
    Draw(p, number, {x + 12, y + 22});
    const Text label = F(QStringLiteral("FPS"), 10, kSecondary, 700, true);
    Draw(p, label, {x + 12 + number.size.width() + 5, y + 22 + number.size.height() - 19});
    DrawRight(p, F(QStringLiteral("1% ") + Whole(Low1), 11.5, LowColor(Fps, Low1), 700, true), x + w - 12, y + 28);
    DrawRight(p, F(OneDecimal(FrameMs) + QStringLiteral(" ms"), 10.5, kSecondary, 400, true), x + w - 12, y + 45);
    Graph(p, QRectF(x + 12, y + 68, w - 24, 34), 9.5);

    // Puts the value 40 to the right of its name, whatever the name's width, and 1 higher because
    // its font is larger.
    auto pair = [&](QPointF at, const QString& name, const QString& value, const QColor& colour) {
        Draw(p, F(name, 9.5, kMuted, 400, true), at);
        Draw(p, F(value, 11.5, colour, 700, true), {at.x() + 40, at.y() - 1});
    };
    // Two columns: with w = 264 they start at 12 and 136 from the left edge of r.
    const double left = x + 12, right = x + 12 + (w - 24) / 2 + 4;
    // Rows 0 to 3 start at 109, 127, 145 and 163 below the top.
    auto row = [&](int i) { return y + 109 + 18 * i; };
    pair({left, row(0)}, QStringLiteral("TIRÓN"), QString::number(Stutters), Stutters == 0 ? kGood : kWarning);
    pair({right, row(0)}, QStringLiteral("MICRO"), QString::number(MicroStutters),
         MicroStutters <= 10 ? kGood : kWarning);
    pair({left, row(1)}, QStringLiteral("PING"), WithUnit(Ping, " ms"), Tone(Grade(Ping, 60, 120)));
    pair({right, row(1)}, QStringLiteral("TEMP"), WithUnit(Temp, " °C"), Tone(Grade(Temp, 80, 90)));
    pair({left, row(2)}, QStringLiteral("CPU"), WithUnit(Cpu, " %"), Tone(Grade(Cpu, 85, 97)));
    // The GPU load is not graded: a high value keeps the normal text colour.
    pair({right, row(2)}, QStringLiteral("GPU"), WithUnit(Gpu, " %"), Gpu ? kText : kMuted);
    pair({left, row(3)}, QStringLiteral("RAM"), WithUnit(Ram, " %"), Tone(Grade(Ram, 85, 93)));
}

void OverlayCanvas::Graph(QPainter& p, QRectF rect, double textSize) const {
    QPainterPath strip;
    strip.addRoundedRect(rect, 4, 4);
    p.fillPath(strip, QColor(255, 255, 255, 18));
    const std::size_t n = Series.size();
    // With fewer than three frame times the strip shows a status text instead. This also keeps n -
    // 1 above zero for pointX.
    if (n < 3) {
        // Estimates a character as 0.62 of the text size: a width of 172 at size 9 fits 30. The
        // clamp below matters because left() returns the whole string for a negative count.
        const int fits = static_cast<int>(rect.width() / (textSize * 0.62));
        const Text t = F(Status(NotElevated, StatusMessage).left(std::max(0, fits)), textSize, kMuted, 400, true);
        Draw(p, t, {rect.left() + 6, rect.top() + rect.height() / 2 - t.size.height() / 2});
        return;
    }
    // A copy, since the line needs Series in its time order.
    std::vector<double> sorted = Series;
    std::sort(sorted.begin(), sorted.end());
    // The floor of 20 keeps small variations from filling the strip: a maximum of 16 is drawn
    // against 20, one of 50 against 55.
    const double scale = std::max(20.0, 1.1 * sorted.back());
    const double median = Stats::Percentile(sorted, 0.5);
    const double bottom = rect.top() + rect.height();
    auto pointX = [&](std::size_t i) {
        return rect.left() + static_cast<double>(i) * rect.width() / static_cast<double>(n - 1);
    };
    QPolygonF line;
    line.reserve(static_cast<qsizetype>(n));
    // Zero lies 2 above the bottom and the full scale 2 below the top. In a strip 20 high with
    // scale 20, a value of 10 is drawn 8 above the zero level.
    for (std::size_t i = 0; i < n; ++i)
        line << QPointF(pointX(i), (bottom - 2) - (rect.height() - 4) * std::min(1.0, Series[i] / scale));
    p.setPen(QPen(Th::Accent, 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(line);
    QColor spike = kBad;
    spike.setAlphaF(0.85f);
    p.setPen(QPen(spike, 1.5));
    // Marks frames longer than twice the median, which a few spikes barely move: with a median of
    // 7, 15 gets a line and 14 does not.
    for (std::size_t i = 0; i < n; ++i)
        if (Series[i] > 2 * median) p.drawLine(QPointF(pointX(i), rect.top() + 2), QPointF(pointX(i), bottom - 2));
}

}  // namespace kz::ui
