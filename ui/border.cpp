#include "ui/border.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/bands.h"

namespace kz::ui {

Border::Border(QWidget* child, QWidget* parent) : QWidget(parent), child_(child) {
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    if (child) layout->addWidget(child);
    UpdateMargins();
}

void Border::SetFill(const QColor& fill) {
    fill_ = fill;
    update();
}

void Border::SetStroke(const QColor& stroke, double width) {
    stroke_ = stroke;
    strokeWidth_ = width;
    UpdateMargins();
    update();
}

void Border::SetRadius(double radius) {
    radius_ = radius;
    update();
}

void Border::SetPadding(const QMargins& padding) {
    padding_ = padding;
    UpdateMargins();
}

void Border::UpdateMargins() {
    const int s = static_cast<int>(std::ceil(strokeWidth_));
    layout()->setContentsMargins(padding_ + QMargins(s, s, s, s));
}

void Border::PaintShape(QPainter& painter, const QRectF& bounds, bool fill, bool stroke) const {
    const double half = strokeWidth_ / 2;
    const QRectF box = bounds.adjusted(half, half, -half, -half);
    if (fill) {
        QPainterPath path;
        path.addRoundedRect(box, radius_, radius_);
        painter.fillPath(path, fill_);
    }
    if (stroke && strokeWidth_ > 0 && stroke_.alpha() > 0) {
        // The stroke as the ring between two rounded rectangles half its
        // width either side of the outline: the same shape, without the
        // stroker's work.
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(box.adjusted(-half, -half, half, half), radius_ + half, radius_ + half);
        const double inner = std::max(0.0, radius_ - half);
        ring.addRoundedRect(box.adjusted(half, half, -half, -half), inner, inner);
        painter.fillPath(ring, stroke_);
    }
}

bool Border::PaintTiles(QPainter& painter, const QRegion& region, qreal ratio) {
    const Look look{size(), ratio, fill_.rgba(), stroke_.rgba(), radius_, strokeWidth_};
    if (look_ != look) {
        look_ = look;
        paintsAtLook_ = 0;
        tiles_.reset();
    }
    ++paintsAtLook_;
    // A whole number of device pixels a pixel keeps every corner on the same
    // place of the pixel grid as in the small surface.
    if (ratio != std::round(ratio) || ratio <= 0) return false;
    const int c = static_cast<int>(std::ceil(std::max(0.0, radius_) + strokeWidth_)) + 1;
    const int m = 2 * c + 1;
    const int w = width(), h = height();
    if (w < m || h < m) return false;
    if (!tiles_) {
        if (paintsAtLook_ < 3) return false;
        Tiles tiles;
        for (const bool fillLayer : {true, false}) {
            QImage layer(QSize(m, m) * static_cast<int>(ratio), QImage::Format_ARGB32_Premultiplied);
            layer.setDevicePixelRatio(ratio);
            layer.fill(Qt::transparent);
            {
                QPainter p(&layer);
                p.setRenderHint(QPainter::Antialiasing);
                PaintShape(p, QRectF(0, 0, m, m), fillLayer, !fillLayer);
            }
            (fillLayer ? tiles.fill : tiles.stroke) = std::move(layer);
        }
        tiles_ = std::move(tiles);
    }
    // The three columns (and rows) of pieces: where each goes, and where it
    // starts in the small surface; the middle one is one pixel, stretched.
    const auto place = [c](int i, int length) {
        return i == 0 ? std::pair{0, c} : i == 1 ? std::pair{c, length - 2 * c} : std::pair{length - c, c};
    };
    const auto from = [c](int i) { return i == 0 ? 0 : i == 1 ? c : c + 1; };
    for (const QRect& band : Bands(region, rect())) {
        for (int j = 0; j < 3; ++j) {
            const auto [y, tall] = place(j, h);
            for (int i = 0; i < 3; ++i) {
                const auto [x, wide] = place(i, w);
                const QRect target = QRect(x, y, wide, tall).intersected(band);
                if (target.isEmpty()) continue;
                if (i == 1 && j == 1) {  // the inside: the fill alone
                    painter.fillRect(target, fill_);
                    continue;
                }
                const double sx = i == 1 ? from(i) : from(i) + (target.x() - x);
                const double sy = j == 1 ? from(j) : from(j) + (target.y() - y);
                const double sw = i == 1 ? 1 : target.width();
                const double sh = j == 1 ? 1 : target.height();
                const QRectF source(sx * ratio, sy * ratio, sw * ratio, sh * ratio);
                painter.drawImage(QRectF(target), tiles_->fill, source);
                painter.drawImage(QRectF(target), tiles_->stroke, source);
            }
        }
    }
    return true;
}

void Border::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // What is really painted on (a picture at twice the size, say) sets the
    // detail; the painter names the widget even when painting elsewhere.
    const QPaintDevice* target = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    const qreal ratio = target ? target->devicePixelRatioF() : devicePixelRatioF();
    if (PaintTiles(painter, event->region(), ratio)) return;
    painter.setRenderHint(QPainter::Antialiasing);
    PaintShape(painter, QRectF(rect()), true, true);
}

}  // namespace kz::ui
