#include "ui/border.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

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

void Border::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double half = strokeWidth_ / 2;
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath path;
    path.addRoundedRect(box, radius_, radius_);
    painter.fillPath(path, fill_);
    if (strokeWidth_ > 0 && stroke_.alpha() > 0) {
        // The stroke as the ring between two rounded rectangles half its
        // width either side of the outline: the same shape, without the
        // stroker's work on every repaint (cards under an animation repaint
        // their edge 25 times a second).
        QPainterPath ring;
        ring.setFillRule(Qt::OddEvenFill);
        ring.addRoundedRect(box.adjusted(-half, -half, half, half), radius_ + half, radius_ + half);
        const double inner = std::max(0.0, radius_ - half);
        ring.addRoundedRect(box.adjusted(half, half, -half, -half), inner, inner);
        painter.fillPath(ring, stroke_);
    }
}

}  // namespace kz::ui
