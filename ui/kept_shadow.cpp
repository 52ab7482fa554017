#include "ui/kept_shadow.h"

#include <QPainter>
#include <QPixmap>

namespace kz::ui {

KeptShadowEffect::KeptShadowEffect(QObject* parent) : QGraphicsDropShadowEffect(parent) {}

bool KeptShadowEffect::Same(const QImage& source, QPoint offset) const {
    return !picture_.isNull() && kept_.offset == offset && kept_.blur == blurRadius() &&
           kept_.shift == this->offset() && kept_.color == color().rgba() && kept_.source == source;
}

void KeptShadowEffect::draw(QPainter* painter) {
    if (blurRadius() <= 0 && offset().isNull()) {
        drawSource(painter);
        return;
    }
    QPoint at;
    const QPixmap pixmap = sourcePixmap(Qt::DeviceCoordinates, &at, PadToEffectiveBoundingRect);
    if (pixmap.isNull()) return;
    const QImage source = pixmap.toImage();
    if (!Same(source, at)) {
        // The toolkit's effect draws at `at` on the surface, untransformed;
        // a view that moves `at` to the picture's corner catches it there.
        // `at` and the view are in the surface's coordinates, the picture at
        // the source's pixel ratio.
        QImage picture(source.size(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(source.devicePixelRatio());
        picture.fill(Qt::transparent);
        {
            const QSize size = source.deviceIndependentSize().toSize();
            QPainter p(&picture);
            p.setWindow(QRect(at, size));
            p.setViewport(QRect(QPoint(0, 0), size));
            QGraphicsDropShadowEffect::draw(&p);
        }
        picture_ = picture;
        kept_ = {source, at, blurRadius(), offset(), color().rgba()};
        ++blurs_;
    }
    const QTransform world = painter->worldTransform();
    painter->setWorldTransform(QTransform());
    painter->drawImage(at, picture_);
    painter->setWorldTransform(world);
}

}  // namespace kz::ui
