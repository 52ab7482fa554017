/*
 * Turns embedded brand files into a logo widget and a window icon. The logo goes from asset bytes
 * to a cached image and on to a fixed-size view, with a text label when no image can be had. The
 * icon takes another path: its engine reads the file's directory at once, but decodes a picture
 * only when a pixmap of a matching size is asked for, and keeps it for later requests.
 */
#include "ui/brand.h"

#include <QBuffer>
#include <QByteArray>
#include <QIconEngine>
#include <QImageReader>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <utility>

#include "core/storage/assets.h"
#include "ui/theme.h"

namespace kz::ui {

namespace {

// The file where it lies in the program, without a copy.
std::optional<QByteArray> Embedded(const std::string& name) {
    const auto bytes = Assets::View(name);
    if (!bytes) return std::nullopt;
    // The array only points at the asset's bytes, so they must outlive it and its shared copies,
    // such as the one IcoEngine keeps.
    return QByteArray::fromRawData(reinterpret_cast<const char*>(bytes->data()), static_cast<qsizetype>(bytes->size()));
}

// Plate margins on each side: the constructor adds them twice to the size and paintEvent starts
// the logo after them, which keeps it centred.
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
    // Any thread may ask first: the splash draws it on a worker.
    static std::mutex mutex;
    static std::optional<QImage> cached;
    // Held during the load as well, so threads that ask together wait for one decode instead of
    // each doing their own.
    std::lock_guard lock(mutex);
    if (!cached) cached = Load(QStringLiteral("korvane-logo.png"));
    return cached;
}

QWidget* Brand::LogoImage(double height, QWidget* parent) {
    // The plate is decided here, when the view is built; the view keeps that choice afterwards.
    if (const auto logo = Logo()) return new LogoView(*logo, height, Th::Light, parent);
    auto* text = new QLabel(QStringLiteral("KORVANE"), parent);
    text->setTextFormat(Qt::PlainText);
    text->setFont(Th::FixedFont(Th::Display, height * 0.6, 700));
    QPalette palette = text->palette();
    palette.setColor(QPalette::WindowText, Th::Text);
    text->setPalette(palette);
    return text;
}

namespace {

// The sizes an icon file holds, from its directory: a six-byte header, then
// sixteen bytes per image whose first two give the width and height (0
// meaning 256).
QList<QSize> IcoSizes(const QByteArray& data) {
    QList<QSize> sizes;
    const auto byte = [&](qsizetype at) { return static_cast<unsigned char>(data.at(at)); };
    // Bytes 2 and 3 hold the type, low byte first, and 1 means icon. Other data gives an empty
    // list, which AppIcon::Window turns into a null icon.
    if (data.size() < 6 || byte(2) != 1 || byte(3) != 0) return sizes;
    const int count = byte(4) | (byte(5) << 8);
    // Stops at the last entry that fits whole: a file of 40 bytes that claims five images yields
    // two, since 6 + 32 fits and 6 + 48 does not.
    for (int i = 0; i < count && 6 + 16 * (i + 1) <= data.size(); ++i) {
        const int w = byte(6 + 16 * i), h = byte(7 + 16 * i);
        sizes.append(QSize(w ? w : 256, h ? h : 256));
    }
    return sizes;
}

// The window icon, decoded one size at a time when the system asks for it:
// a window or the tray needs one or two of the file's sizes, not all.
class IcoEngine : public QIconEngine {
public:
    // `sizes_` is read from the member `data_`, the parameter having been moved from, so `data_`
    // must stay declared before `sizes_`.
    explicit IcoEngine(QByteArray data) : data_(std::move(data)), sizes_(IcoSizes(data_)) {}

    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int best = Best(size);
        // Shrinks but does not enlarge: a 32 x 32 image asked for at 20 x 20 reports 20 x 20,
        // while a 256 x 256 one asked for at 300 x 300 reports 256 x 256.
        return best < 0 ? QSize() : sizes_.at(best).scaled(size, Qt::KeepAspectRatio).boundedTo(sizes_.at(best));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode, QIcon::State) override {
        const int best = Best(size);
        if (best < 0) return {};
        // The first request for an image inserts a null pixmap. A failed decode leaves it null, so
        // the next request tries again.
        QPixmap& image = decoded_[best];
        if (image.isNull()) image = Decode(best);
        if (image.isNull() || image.size() == size) return image;
        return image.scaled(size.boundedTo(image.size()), Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        painter->drawPixmap(rect, pixmap(rect.size(), mode, state));
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override { return sizes_; }
    bool isNull() override { return sizes_.isEmpty(); }
    QIconEngine* clone() const override { return new IcoEngine(*this); }

private:
    // The smallest image at least as big as asked, else the biggest.
    int Best(const QSize& size) const {
        int best = -1;
        for (int i = 0; i < sizes_.size(); ++i) {
            const QSize& s = sizes_.at(i);
            const bool fits = s.width() >= size.width() && s.height() >= size.height();
            if (best < 0) {
                best = i;
                continue;
            }
            const QSize& b = sizes_.at(best);
            const bool bestFits = b.width() >= size.width() && b.height() >= size.height();
            // With sizes 16, 32 and 48 and 24 asked for, 32 replaces 16 because it fits, and 48
            // loses to it as the wider one. With 64 asked for nothing fits, so the widest, 48,
            // wins.
            if (fits ? (!bestFits || s.width() < b.width()) : (!bestFits && s.width() > b.width())) best = i;
        }
        return best;
    }
    QPixmap Decode(int index) const {
        QBuffer buffer;
        buffer.setData(data_);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "ico");
        // Indexes follow the directory order of `sizes_`. A new reader already stands at image 0,
        // so only later ones need the jump.
        if (index > 0 && !reader.jumpToImage(index)) return {};
        return QPixmap::fromImage(reader.read());
    }

    QByteArray data_;
    QList<QSize> sizes_;
    std::map<int, QPixmap> decoded_;
};

}  // namespace

QIcon AppIcon::Window() {
    static const QIcon icon = [] {
        const auto data = Embedded("korvane.ico");
        // Every size the icon file holds, so each window picks the sharpest.
        return data && !IcoSizes(*data).isEmpty() ? QIcon(new IcoEngine(*data)) : QIcon();
    }();
    return icon;
}

LogoView::LogoView(QImage image, double height, bool plate, QWidget* parent)
    : QWidget(parent), image_(std::move(image)), height_(height), plate_(plate) {
    // The width follows the image's proportions: 400 x 100 at height 30 is 120 wide, and the plate
    // makes the widget 140 x 42. An image without height gives 0 instead of a division by zero.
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
    // Worked out again unrounded, so the picture keeps its proportions although the widget's size
    // was rounded up.
    const double width = image_.height() > 0 ? height_ * image_.width() / image_.height() : 0;
    painter.drawImage(QRectF(origin, QSizeF(width, height_)), image_);
}

}  // namespace kz::ui
