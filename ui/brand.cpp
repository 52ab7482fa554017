#include "ui/brand.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>

#include "core/storage/assets.h"
#include "ui/theme.h"

namespace kz::ui {

namespace {

std::optional<QByteArray> Embedded(const std::string& name) {
    const auto bytes = Assets::ReadBytes(name);
    if (!bytes) return std::nullopt;
    return QByteArray(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

constexpr double kPlateX = 10;
constexpr double kPlateY = 6;

}  // namespace

std::optional<QImage> Brand::Load(const QString& fileName) {
    const auto data = Embedded("Brand/" + fileName.toStdString());
    if (!data) return std::nullopt;
    QImage image;
    if (!image.loadFromData(*data) || image.isNull()) return std::nullopt;
    return image;
}

std::optional<QImage> Brand::Logo() {
    static std::optional<QImage> cached;
    if (!cached) cached = Load(QStringLiteral("korvane-logo.png"));
    return cached;
}

QWidget* Brand::LogoImage(double height, QWidget* parent) {
    if (const auto logo = Logo()) return new LogoView(*logo, height, Th::Light, parent);
    auto* text = new QLabel(QStringLiteral("KORVANE"), parent);
    text->setTextFormat(Qt::PlainText);
    text->setFont(Th::FixedFont(Th::Display, height * 0.6, 700));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Th::Text);
    text->setPalette(palette);
    return text;
}

QIcon AppIcon::Window() {
    static const QIcon icon = [] {
        QIcon out;
        const auto data = Embedded("korvane.ico");
        if (!data) return out;
        // Every size the icon file holds, so each window picks the sharpest.
        QBuffer buffer;
        buffer.setData(*data);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "ico");
        for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
            if (i > 0 && !reader.jumpToImage(i)) break;
            const QImage image = reader.read();
            if (!image.isNull()) out.addPixmap(QPixmap::fromImage(image));
        }
        return out;
    }();
    return icon;
}

LogoView::LogoView(QImage image, double height, bool plate, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), height_(height), plate_(plate) {
    const double width = image_.height() > 0 ? height_ * image_.width() / image_.height() : 0;
    const double padX = plate_ ? 2 * kPlateX : 0;
    const double padY = plate_ ? 2 * kPlateY : 0;
    setFixedSize(static_cast<int>(std::ceil(width + padX)), static_cast<int>(std::ceil(height_ + padY)));
}

void LogoView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    QPointF origin(0, 0);
    if (plate_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 10, 10);
        painter.fillPath(shape, PlateColor);
        origin = QPointF(kPlateX, kPlateY);
    }
    const double width = image_.height() > 0 ? height_ * image_.width() / image_.height() : 0;
    painter.drawImage(QRectF(origin, QSizeF(width, height_)), image_);
}

}  // namespace kz::ui
