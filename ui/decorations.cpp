#include "ui/decorations.h"

#include <QConicalGradient>
#include <QImage>
#include <QLinearGradient>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QRandomGenerator>

#include <algorithm>
#include <cmath>

#include "ui/anim.h"
#include "ui/theme.h"

namespace kz::ui {

CyberBackground::CyberBackground(QWidget* parent, double step, bool animated)
    : QWidget(parent), step_(step > 0 ? step : 36), animated_(animated) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    if (animated_) Anim::Register(this);
}

double CyberBackground::BandY(double now, double h) {
    return std::fmod(now * 90.0, h + 160.0) - 80.0;
}

QRect CyberBackground::BandRect(double now) const {
    return QRectF(0, BandY(now, height()) - 70, width(), 74).toAlignedRect();
}

QRegion CyberBackground::NextFrameRegion() {
    bandTime_ = Anim::Now();
    return QRegion(lastBand_) + QRegion(BandRect(bandTime_));
}

const QImage& CyberBackground::Glow() {
    const GlowKey key{size(), Th::Accent.rgba()};
    if (glowKey_ == key) return glow_;
    glowKey_ = key;
    // An elliptic glow: a unit radial gradient scaled to the area. It is
    // transparent below 45 % of the height, so only the part above is drawn.
    constexpr int kShrink = 8;
    const double w = width(), h = height();
    const int areaHeight = static_cast<int>(std::ceil(h * 0.45)) + 1;
    glow_ = QImage(std::max(1, width() / kShrink + 1), std::max(1, areaHeight / kShrink + 1),
                   QImage::Format_ARGB32_Premultiplied);
    glow_.fill(Qt::transparent);
    QRadialGradient gradient(QPointF(0.55, -0.15), 0.6);
    gradient.setColorAt(0, Th::WithAlpha(Th::Accent, 0.09));
    gradient.setColorAt(1, Th::WithAlpha(Th::Accent, 0));
    QBrush brush(gradient);
    brush.setTransform(QTransform::fromScale(w, h));
    QPainter p(&glow_);
    p.scale(static_cast<double>(glow_.width()) / w, static_cast<double>(glow_.height()) / areaHeight);
    p.fillRect(QRectF(0, 0, w, areaHeight), brush);
    return glow_;
}

void CyberBackground::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    const double w = width();
    const double h = height();

    const QColor line = Th::WithAlpha(Th::Ink(), Th::Light ? 0.05 : 0.04);
    const int cell = static_cast<int>(step_);
    const bool tiled = cell == step_ && cell >= 2;
    QBrush tileBrush;
    if (tiled) {
        // One grid cell with its top and left lines, tiled: a window-high
        // line costs a blend per row, the tiled cell one per span.
        QImage tile(cell, cell, QImage::Format_ARGB32_Premultiplied);
        tile.fill(Qt::transparent);
        {
            QPainter t(&tile);
            t.fillRect(QRect(0, 0, 1, cell), line);
            t.fillRect(QRect(0, 0, cell, 1), line);
        }
        tileBrush = QBrush(tile);
    }

    const QRect glowArea(0, 0, width(), static_cast<int>(std::ceil(h * 0.45)) + 1);
    const QImage& glow = Glow();

    QLinearGradient vignette(0, 0, 0, h);
    vignette.setColorAt(0, Th::WithAlpha(Th::Bg, 0));
    vignette.setColorAt(1, Th::WithAlpha(Th::Bg, 0.67));

    // Every layer is filled over the marked rectangles only: a fill of the
    // whole widget under a clip of several rectangles still walks every row.
    for (const QRect& r : Bands(event->region(), rect())) {
        painter.fillRect(r, Th::Bg);
        if (tiled) {
            painter.fillRect(r, tileBrush);
        } else {
            painter.save();
            painter.setClipRect(r);
            QPen grid(line, 1);
            grid.setCapStyle(Qt::FlatCap);
            painter.setPen(grid);
            for (double x = 0.5; x < w; x += step_) painter.drawLine(QPointF(x, 0), QPointF(x, h));
            for (double y = 0.5; y < h; y += step_) painter.drawLine(QPointF(0, y), QPointF(w, y));
            painter.restore();
        }
        if (const QRect g = r.intersected(glowArea); !g.isEmpty()) {
            // Only the part of the small image that scales onto g: a clip
            // would leave the toolkit walking every row of the glow.
            const double sx = glow.width() / static_cast<double>(glowArea.width());
            const double sy = glow.height() / static_cast<double>(glowArea.height());
            painter.save();
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawImage(QRectF(g), glow, QRectF(g.x() * sx, g.y() * sy, g.width() * sx, g.height() * sy));
            painter.restore();
        }
        painter.fillRect(r, vignette);
    }

    if (animated_ && !Th::ReduceMotion) {
        // Where the clock placed it, so that it lies inside what was marked.
        const double y = BandY(bandTime_ >= 0 ? bandTime_ : Anim::Now(), h);
        const QRectF band(0, y - 70, w, 74);
        lastBand_ = band.toAlignedRect();
        QLinearGradient g(band.topLeft(), band.bottomLeft());
        g.setColorAt(0, Th::WithAlpha(Th::Accent, 0));
        g.setColorAt(0.85, Th::WithAlpha(Th::Accent, 0.05));
        g.setColorAt(1, Th::WithAlpha(Th::Accent, 0.09));
        painter.fillRect(band, g);
    }
}

NeonLine::NeonLine(QWidget* parent, double radius, double speed, double intensity)
    : QWidget(parent),
      radius_(radius),
      speed_(speed),
      intensity_(intensity),
      phase_(QRandomGenerator::global()->generateDouble()) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    Anim::Register(this);
}

QRegion NeonLine::NextFrameRegion() {
    frameTime_ = Anim::Now();
    // Until a frame of this size is drawn, where its arcs lie is unknown.
    if (!paintedDegrees_ || !outlineKey_ || outlineKey_->size != size()) return Band();
    return outline_.Changed(*paintedDegrees_, Degrees(frameTime_));
}

QRegion NeonLine::Band() const {
    // The widest pen (7) is centred one pixel in from the edge; a rounded
    // corner bends in by radius x (1 - 1/sqrt 2) more.
    const int band = static_cast<int>(std::ceil(1 + 3.5 + radius_ * (1 - 1 / std::sqrt(2.0)))) + 1;
    const QRect inner = rect().adjusted(band, band, -band, -band);
    return inner.isEmpty() ? QRegion(rect()) : QRegion(rect()).subtracted(QRegion(inner));
}

void NeonLine::SetColor(std::optional<QColor> color) {
    color_ = color;
    update();
}

void NeonLine::SetPhase(double phase) {
    phase_ = phase;
    update();
}

double NeonLine::AngleFraction(double now) const {
    if (Th::ReduceMotion) return phase_;
    const double t = std::fmod(now * speed_ + phase_, 1.0);
    return t < 0 ? t + 1 : t;
}

void NeonLine::SetStops(QGradient& gradient, QColor color, double intensity) {
    gradient.setColorAt(0, Th::WithAlpha(color, 0));
    gradient.setColorAt(0.07, Th::WithAlpha(color, intensity));
    gradient.setColorAt(0.15, Th::WithAlpha(color, 0));
    gradient.setColorAt(0.5, Th::WithAlpha(color, 0));
    gradient.setColorAt(0.57, Th::WithAlpha(color, 0.43 * intensity));
    gradient.setColorAt(0.64, Th::WithAlpha(color, 0));
    gradient.setColorAt(1, Th::WithAlpha(color, 0));
}

std::vector<OutlinePen> NeonLine::Pens(bool glow) {
    if (!glow) return {{1.4, 1.0}};
    return {{7, 0.12}, {3.5, 0.32}, {1.4, 1.0}};
}

void NeonLine::paintEvent(QPaintEvent* event) {
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    if (box.width() < 4 || box.height() < 4) return;
    const QColor c = color_.value_or(Th::Accent);
    QPainter painter(this);
    // What is really painted on (a picture at twice the size, say) sets the
    // detail; the painter names the widget even when painting elsewhere.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = target ? target->devicePixelRatioF() : devicePixelRatioF();
    const OutlineKey key{size(), ratio, c.rgba(), Th::Glow};
    if (outlineKey_ != key) {
        QPainterPath shape;
        shape.addRoundedRect(box, radius_, radius_);
        const double intensity = intensity_;
        // Inside the corners' curve and the widest pen nothing is drawn.
        const double inset = radius_ * (1 - 1 / std::sqrt(2.0)) + 7;
        outline_ = TurningOutline(
            shape, size(), ratio, Pens(Th::Glow),
            [c, intensity](QGradient& gradient) { SetStops(gradient, c, intensity); }, inset);
        outlineKey_ = key;
    }
    // Where the clock placed the arcs, so that what it marked covers them.
    // A conic gradient of angle A has its start turned clockwise by A.
    const double degrees = Degrees(frameTime_ >= 0 ? frameTime_ : Anim::Now());
    outline_.Draw(painter, degrees, event->region());
    paintedDegrees_ = degrees;
}

}  // namespace kz::ui
