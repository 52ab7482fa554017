/*
 * Builds SVG drawings from the icon table and paints them in the brush asked for. An Icon widget
 * hands its name and size to Icons::Paint, which gets a parsed renderer from Get, draws it into an
 * image in device pixels, colours that image and copies it to the painter. Parsed renderers are
 * cached by name, and finished images are cached for plain colours. Document takes a separate path
 * and returns SVG text without parsing it.
 */
#include "ui/icons.h"

#include <QCache>
#include <QHash>
#include <QImage>
#include <QPaintDevice>
#include <QPainter>
#include <QSvgRenderer>

#include <algorithm>
#include <cmath>
#include <memory>
#include <mutex>

#include "ui/icon_table.h"
#include "ui/theme.h"

namespace kz::ui {

namespace {

const IconSource* Find(const QString& name) {
    for (const IconSource& source : IconTable) {
        if (name == QLatin1String(source.name)) return &source;
    }
    return nullptr;
}

}  // namespace

const QSvgRenderer* Icons::Get(const QString& name) {
    static QHash<QString, std::shared_ptr<QSvgRenderer>> cache;
    if (auto it = cache.constFind(name); it != cache.constEnd()) return it->get();
    const IconSource* source = Find(name);
    if (!source) return nullptr;
    // Drawn in black; Paint tints the strokes with the wanted brush.
    const QByteArray svg = QByteArrayLiteral(
                               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" "
                               "viewBox=\"0 0 24 24\" fill=\"none\" color=\"#000000\" stroke=\"#000000\" "
                               "stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\" "
                               "stroke-miterlimit=\"10\">") +
                           QByteArray(source->markup).replace("currentColor", "#000000") + QByteArrayLiteral("</svg>");
    auto renderer = std::make_shared<QSvgRenderer>(svg);
    if (!renderer->isValid()) return nullptr;
    cache.insert(name, renderer);
    // The cache owns the renderer and drops nothing, so the lent pointer stays valid when later
    // inserts move the entries.
    return renderer.get();
}

QByteArray Icons::Document(const QString& name, const QColor& color) {
    const IconSource* source = Find(name);
    if (!source) return {};
    // HexRgb leaves out alpha, so a half-transparent colour comes out opaque in the document.
    const QByteArray hex = color.name(QColor::HexRgb).toLatin1();
    return QByteArrayLiteral(
               "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" "
               "fill=\"none\" stroke=\"") +
           hex + QByteArrayLiteral("\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">") +
           QByteArray(source->markup).replace("currentColor", hex) + QByteArrayLiteral("</svg>");
}

QStringList Icons::Names() {
    QStringList names;
    for (const IconSource& source : IconTable) names << QString::fromLatin1(source.name);
    return names;
}

void Icons::Paint(QPainter& painter, const QString& name, const QRectF& box, const QBrush& brush) {
    const QSvgRenderer* renderer = Get(name);
    if (!renderer || box.isEmpty()) return;
    // Render the strokes at device resolution, then colour them in place:
    // exact outlines at any scale, with any brush.
    // The scale to device pixels: the device's ratio, or the painter's
    // transform when a widget is rendered into a larger image.
    const double deviceRatio = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    // The determinant is the transform's area scale, so its root is the length scale: doubling
    // both axes gives 4, hence 2. A rotation leaves it unchanged.
    const double dpr = std::max({1.0, deviceRatio, std::sqrt(std::abs(painter.deviceTransform().determinant()))});
    const QSize pixels(static_cast<int>(std::ceil(box.width() * dpr)), static_cast<int>(std::ceil(box.height() * dpr)));
    // A plain colour gives the same picture wherever the box lies: drawn
    // icons are kept (most are drawn again on every repaint of their control).
    const bool plain = brush.style() == Qt::SolidPattern;
    // The ratio is part of the key because the kept image carries it: a 16 wide box at 1.5 and a
    // 24 wide box at 1 both take 24 pixels, but must be drawn at different sizes.
    const QString key = plain ? QStringLiteral("%1|%2x%3|%4|%5")
                                    .arg(name)
                                    .arg(pixels.width())
                                    .arg(pixels.height())
                                    .arg(brush.color().rgba())
                                    .arg(dpr)
                              : QString();
    static std::mutex cacheMutex;
    static QCache<QString, QImage> cache(2 * 1024 * 1024);  // bytes
    if (plain) {
        // The lock covers the drawing too, since the cache owns the kept image and an insert could
        // delete it meanwhile.
        std::lock_guard lock(cacheMutex);
        if (const QImage* kept = cache.object(key)) {
            painter.drawImage(box.topLeft(), *kept);
            return;
        }
    }
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        const_cast<QSvgRenderer*>(renderer)->render(&p, QRectF(QPointF(0, 0), QSizeF(pixels)));
        // SourceIn keeps the alpha of the strokes and takes the colour from the brush, so the
        // black does not show.
        p.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Maps the box onto the whole image, so a gradient given in the painter's coordinates
        // keeps its place. The factors also absorb the rounding up: 16.5 units at ratio 1 fill 17
        // pixels.
        p.scale(pixels.width() / box.width(), pixels.height() / box.height());
        p.translate(-box.topLeft());
        p.fillRect(box, brush);
    }
    // Must come before both the draw and the insert: without the ratio the picture would appear at
    // its pixel size, here and on later hits.
    image.setDevicePixelRatio(dpr);
    painter.drawImage(box.topLeft(), image);
    if (plain) {
        std::lock_guard lock(cacheMutex);
        cache.insert(key, new QImage(image), static_cast<qsizetype>(image.sizeInBytes()));
    }
}

Icon::Icon(const QString& iconName, double size, std::optional<QBrush> stroke, QWidget* parent)
    : QWidget(parent), name_(iconName), size_(size), stroke_(std::move(stroke)) {
    // Rounded up so a fractional size is not cut off: 14.5 gets a 15 wide widget, while paintEvent
    // still draws into 14.5.
    const int side = static_cast<int>(std::ceil(size_));
    setFixedSize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
}

void Icon::SetIconName(const QString& name) {
    if (name == name_) return;
    name_ = name;
    update();
}

void Icon::SetStroke(std::optional<QBrush> stroke) {
    stroke_ = std::move(stroke);
    update();
}

QSize Icon::sizeHint() const {
    const int side = static_cast<int>(std::ceil(size_));
    return {side, side};
}

void Icon::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Icons::Paint(painter, name_, QRectF(0, 0, size_, size_), stroke_.value_or(QBrush(Th::Text2)));
}

}  // namespace kz::ui
