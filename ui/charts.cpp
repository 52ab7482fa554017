/*
 * Draws four small widgets with QPainter: a line chart, a percentage ring, a glowing progress bar
 * and a list of bars. Their setters store or clamp the new state and call update(), and the paint
 * code later reads that state, taking most of its geometry and levels from ChartRules. The ring
 * also keeps a timer that moves the shown value towards its target between paints. Colours, maxima
 * and labels are plain public fields, so assigning one schedules no repaint by itself; the change
 * shows at the next paint.
 */
#include "ui/charts.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "core/platform/culture.h"
#include "ui/theme.h"

namespace kz::ui {

using namespace ChartRules;

// ---- LiveChart ----

LiveChart::LiveChart(int capacity, int height, QWidget* parent)
    : QWidget(parent), Color(Th::Accent), samples_(static_cast<std::size_t>(std::max(capacity, 2))) {
    setFixedHeight(height);
    // Without tracking, Qt sends move events only while a button is held, and hovering would show
    // no read-out.
    setMouseTracking(true);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize LiveChart::sizeHint() const {
    return {240, height()};
}

void LiveChart::Push(double value) {
    samples_.Push(value);
    update();
}

void LiveChart::SetAll(const std::vector<double>& values) {
    samples_.Clear();
    update();
    // Skips the values that would be pushed out again anyway: with a capacity of 60 and 100
    // values, first is 40 and values 40 to 99 are pushed.
    const std::size_t first = values.size() > samples_.Capacity() ? values.size() - samples_.Capacity() : 0;
    for (std::size_t i = first; i < values.size(); ++i) samples_.Push(values[i]);
    update();
}

QString LiveChart::ReadOut(std::size_t i) const {
    const std::string number = Culture::Current().Format(samples_.At(i), Format.toStdString());
    return QString::fromStdString(number) + QLatin1Char(' ') + Unit;
}

// Worked out from the pointer's x on every call and not stored, so when new samples scroll past a
// still pointer the read-out moves on to the sample now under it.
long LiveChart::HoveredIndex() const {
    return hover_ ? HoverIndex(samples_, hoverX_, width()) : -1;
}

void LiveChart::mouseMoveEvent(QMouseEvent* event) {
    hover_ = true;
    hoverX_ = event->position().x();
    update();
}

void LiveChart::leaveEvent(QEvent*) {
    // hoverX_ keeps its last value; hover_ alone decides whether it counts.
    hover_ = false;
    update();
}

void LiveChart::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();

    if (Grid) {
        QPen guide(Th::WithAlpha(Th::Ink(), 0.06), 1);
        guide.setCapStyle(Qt::FlatCap);
        painter.setPen(guide);
        for (int i = 1; i <= 3; ++i) {
            // The half pixel centres a one-pixel line on a pixel row, so antialiasing does not
            // smear it over two. At a height of 90 the guides lie at 23.5, 45.5 and 68.5.
            const double y = std::round(i * h * 0.25) + 0.5;
            painter.drawLine(QPointF(0, y), QPointF(w, y));
        }
    }
    const std::size_t count = samples_.Count();
    // A line needs two points. This also keeps count - 1 below from wrapping round at zero
    // samples; the guides are already drawn by then.
    if (count < 2) return;

    // Fixed once per paint and passed to every Point call, so that the line, the area, the newest
    // dot and the hover marker share one scale.
    const double top = ScaleTop(samples_, FixedMax, Max);
    const ChartGeometry g = Geometry(samples_, w);
    QPainterPath line;
    for (std::size_t i = 0; i < count; ++i) {
        const QPointF p = Point(samples_, i, w, h, top);
        if (i == 0) {
            line.moveTo(p);
        } else {
            line.lineTo(p);
        }
    }
    const QPointF newest = Point(samples_, count - 1, w, h, top);

    // Starts on the bottom edge under the oldest sample, follows the line, drops to the bottom
    // under the newest and closes along the edge.
    QPainterPath area(QPointF(g.x0, h));
    for (std::size_t i = 0; i < count; ++i) area.lineTo(Point(samples_, i, w, h, top));
    area.lineTo(newest.x(), h);
    area.closeSubpath();
    // Spans the full height of the widget, not that of the curve, so a low line has a fainter area
    // beneath it than a high one.
    QLinearGradient fill(0, 0, 0, h);
    fill.setColorAt(0, Th::WithAlpha(Color, 0.22));
    fill.setColorAt(1, Th::WithAlpha(Color, 0));
    painter.fillPath(area, fill);

    // Stroked before the sharp line so that the glow lies under it.
    if (Th::Glow) {
        painter.strokePath(line, QPen(Th::WithAlpha(Color, 0.22), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
    painter.strokePath(line, QPen(Color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setPen(Qt::NoPen);
    painter.setBrush(Color);
    painter.drawEllipse(newest, 2.6, 2.6);

    const long hovered = HoveredIndex();
    // Must come before the casts to size_t below, where -1 would become a huge index.
    if (hovered < 0) return;
    const QPointF p = Point(samples_, static_cast<std::size_t>(hovered), w, h, top);
    QPen dash(Th::Muted, 1);
    dash.setDashPattern({3, 3});
    painter.setPen(dash);
    painter.drawLine(QPointF(p.x(), 0), QPointF(p.x(), h));
    painter.setPen(QPen(Color, 2));
    // Filled with the background colour to hide the line beneath, which makes the marker a hollow
    // ring.
    painter.setBrush(Th::Bg);
    painter.drawEllipse(p, 4, 4);

    const QString text = ReadOut(static_cast<std::size_t>(hovered));
    const QFont font = Th::FixedFont(Th::MonoFont(), 11);
    const QFontMetricsF metrics(font);
    const double tw = metrics.horizontalAdvance(text);
    const double th = metrics.height();
    // The text sits 8 to the right of the dashed line until it would run off the edge. With w 300
    // and tw 40, a sample at 290 gives min(298, 254) = 254, and the box covers 250 to 298.
    const double x = std::min(p.x() + 8, w - tw - 6);
    const QRectF box(x - 4, 2, tw + 8, th + 4);
    painter.setPen(QPen(Th::LineStrong, 1));
    painter.setBrush(Th::Surface2);
    painter.drawRoundedRect(box, 4, 4);
    painter.setFont(font);
    painter.setPen(Th::Text);
    // drawText places the baseline, so the ascent is added to the text's top: the box's 2 plus 2
    // of padding.
    painter.drawText(QPointF(x, 4 + metrics.ascent()), text);
}

// ---- Ring ----

Ring::Ring(int size, QWidget* parent) : QWidget(parent), Color(Th::Accent) {
    setFixedSize(size, size);
}

bool Ring::Animating() const {
    // The timer is made by the first eased value, so it is null before that.
    return timer_ && timer_->isActive();
}

void Ring::Value(double value) {
    // NaN has to go before the clamp, which would let it through; shown_ == target_ could then
    // never hold and the timer would run on.
    target_ = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 100.0);
    // Stopped ahead of the branch, so that an ease begun before reduced motion was switched on
    // does not keep ticking.
    if (timer_) timer_->stop();
    if (Th::ReduceMotion) {
        shown_ = target_;
        update();
        return;
    }
    // One timer serves all later values. Its lambda reads target_ at every tick, so a value set in
    // mid-ease bends the movement from where the arc stands instead of restarting it.
    if (!timer_) {
        timer_ = new QTimer(this);
        timer_->setInterval(16);
        connect(timer_, &QTimer::timeout, this, [this] {
            shown_ = RingEaseStep(shown_, target_);
            // An exact comparison: the ease ends when RingEaseStep returns target_ itself, not
            // merely something close to it.
            if (shown_ == target_) timer_->stop();
            update();
        });
    }
    timer_->start();
}

void Ring::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double h = height();
    const double d = std::min(w, h);
    const QPointF centre(w / 2, h / 2);
    // Leaves room for the 16-wide glow pen, which reaches 8 beyond the circle. At a size of 120, r
    // is 50 and the glow ends at 58 of the 60 available.
    const double r = d / 2 - 10;
    const QRectF circle(centre.x() - r, centre.y() - r, 2 * r, 2 * r);

    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Th::Surface3, 8));
    painter.drawEllipse(circle);
    const double sweep = RingSweep(shown_);
    if (sweep > 0) {
        // Qt counts angles anticlockwise from three o'clock, in 1/16 degree.
        const int start = 90 * 16;
        // Negative spans run clockwise from the twelve o'clock start: a sweep of 90 degrees gives
        // -1440.
        const int span = -static_cast<int>(std::round(sweep * 16));
        if (Th::Glow) {
            painter.setPen(QPen(Th::WithAlpha(Color, 0.25), 16, Qt::SolidLine, Qt::RoundCap));
            painter.drawArc(circle, start, span);
        }
        painter.setPen(QPen(Color, 8, Qt::SolidLine, Qt::RoundCap));
        painter.drawArc(circle, start, span);
    }

    // Formats shown_, not target_, so the number moves together with the arc.
    const QString number = QString::fromStdString(Culture::Current().Format(shown_, "0"));
    const QFont numberFont = Th::FixedFont(Th::Display, d * 0.27, 700);
    const QFontMetricsF nm(numberFont);
    painter.setFont(numberFont);
    painter.setPen(Th::Text);
    // Raised by 6 to balance the label, whose top is exactly the number's bottom. With a centre of
    // 60 and a number 40 high, the number spans 34 to 74 and the label starts at 74.
    const double numberTop = centre.y() - nm.height() / 2 - 6;
    painter.drawText(QPointF(centre.x() - nm.horizontalAdvance(number) / 2, numberTop + nm.ascent()), number);
    if (!Label.isEmpty()) {
        const QFont labelFont = Th::FixedFont(Th::Sans, 11);
        const QFontMetricsF lm(labelFont);
        // The track's inner diameter is 2r - 8, so this leaves 4 clear on either side: 84 of 92
        // when r is 50.
        const QString label = lm.elidedText(Label, Qt::ElideRight, std::max(0.0, 2 * r - 16));
        painter.setFont(labelFont);
        painter.setPen(Th::Muted);
        const double labelTop = centre.y() + nm.height() / 2 - 6;
        painter.drawText(QPointF(centre.x() - lm.horizontalAdvance(label) / 2, labelTop + lm.ascent()), label);
    }
}

// ---- GlowBar ----

GlowBar::GlowBar(int height, QWidget* parent) : QWidget(parent), Color(Th::Accent), barHeight_(std::max(height, 1)) {
    // A bar 6 tall makes the widget 24 tall, with its middle 12 from both edges, the radius of the
    // tip's glow.
    setFixedHeight(barHeight_ + 2 * kGlowRoom);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize GlowBar::sizeHint() const {
    return {120, height()};
}

void GlowBar::SetValue(double value) {
    // The range is 0 to 1, unlike the ring's 0 to 100. NaN counts as empty.
    value_ = std::clamp(std::isnan(value) ? 0.0 : value, 0.0, 1.0);
    update();
}

void GlowBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // From here on y = 0 is the bar's top, not the widget's.
    painter.translate(0, kGlowRoom);
    const double w = width();
    const double h = barHeight_;
    painter.setBrush(Th::WithAlpha(Th::Ink(), 0.08));
    painter.drawRoundedRect(QRectF(0, 0, w, h), h / 2, h / 2);
    if (value_ <= 0) return;
    const double f = w * value_;
    // Ends at the filled length, so the tip has the full colour at any value: a width of 200 at
    // 0.25 puts it at x = 50.
    QLinearGradient fill(0, 0, f, 0);
    fill.setColorAt(0, Th::WithAlpha(Color, 0.30));
    fill.setColorAt(1, Color);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(0, 0, f, h), h / 2, h / 2);
    if (Th::Glow) {
        QRadialGradient tip(QPointF(f, h / 2), 12);
        tip.setColorAt(0, Th::WithAlpha(Color, 0.70));
        tip.setColorAt(1, Th::WithAlpha(Color, 0));
        painter.setBrush(tip);
        painter.drawEllipse(QPointF(f, h / 2), 12, 12);
    }
}

// ---- BarList ----

BarList::BarList(QWidget* parent) : QWidget(parent), Color(Th::Accent) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(RowHeight);
}

QSize BarList::sizeHint() const {
    return {260, height()};
}

void BarList::SetRows(std::vector<Row> rows) {
    rows_ = std::move(rows);
    // The height comes from RowHeight as it is now, while painting reads it again, so a changed
    // RowHeight needs another SetRows to resize the widget. An empty list keeps the height of one
    // row.
    setFixedHeight(RowHeight * static_cast<int>(std::max<std::size_t>(rows_.size(), 1)));
    update();
}

QColor BarList::FillColor(const Row& row) const {
    switch (BarLevel(row.value, Max)) {
        case 2:
            return Th::Bad;
        case 1:
            return Th::Warn;
        default:
            return Color;
    }
}

void BarList::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double w = width();
    const double rh = RowHeight;
    const QFont labelFont = Th::FixedFont(Th::Sans, 12);
    const QFont valueFont = Th::FixedFont(Th::MonoFont(), 11.5);
    const QFontMetricsF lm(labelFont);
    const QFontMetricsF vm(valueFont);
    // Depends on the widget's width alone, so the bars of all rows start at the same x.
    const double labelWidth = BarLabelWidth(w);
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const Row& row = rows_[i];
        const double y0 = static_cast<double>(i) * rh;
        const double mid = y0 + rh / 2;

        painter.setFont(labelFont);
        painter.setPen(Th::Text2);
        const QString label = lm.elidedText(row.label, Qt::ElideRight, std::max(0.0, labelWidth - 8));
        // Half the capital height below the middle centres capitals on the bar. With rows of 22,
        // the second row has its middle at 33 and its bar from 30 to 36.
        painter.drawText(QPointF(0, mid + lm.capHeight() / 2), label);

        painter.setFont(valueFont);
        painter.setPen(Th::Text);
        const double valueWidth = vm.horizontalAdvance(row.valueText);
        painter.drawText(QPointF(w - valueWidth, mid + vm.capHeight() / 2), row.valueText);

        // Worked out per row, because the value text at the right edge takes a different width in
        // each.
        const double bar = BarLength(w, valueWidth);
        painter.setPen(Qt::NoPen);
        painter.setBrush(Th::Surface3);
        painter.drawRoundedRect(QRectF(labelWidth, mid - 3, bar, 6), 3, 3);
        const double filled = BarFill(row.value, Max, bar);
        if (filled > 0) {
            painter.setBrush(FillColor(row));
            painter.drawRoundedRect(QRectF(labelWidth, mid - 3, filled, 6), 3, 3);
        }
    }
}

}  // namespace kz::ui
