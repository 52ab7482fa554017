#include "ui/border.h"

#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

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
        painter.setPen(QPen(stroke_, strokeWidth_));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(path);
    }
}

}  // namespace kz::ui
