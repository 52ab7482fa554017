#include "ui/turning_outline.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace kz::ui {

TurningOutline::TurningOutline(const QPainterPath& outline, QSize size, qreal ratio,
                               const std::vector<OutlinePen>& pens, const std::function<void(QGradient&)>& stops,
                               double inset) {
    const std::size_t count = std::min<std::size_t>(pens.size(), 3);
    if (count == 0) return;
    const QSize device = (QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1));
    double widest = 0;
    for (std::size_t i = 0; i < count; ++i) widest = std::max(widest, pens[i].width);
    // The gradient over one turn, as the toolkit mixes its stops.
    QImage strip(kSteps, 1, QImage::Format_ARGB32_Premultiplied);
    {
        QLinearGradient line(0, 0, strip.width(), 0);
        stops(line);
        QPainter p(&strip);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(strip.rect(), line);
    }
    const auto* row = reinterpret_cast<const QRgb*>(strip.constScanLine(0));
    colours_.assign(row, row + strip.width());
    litBefore_.assign(2 * kSteps + 1, 0);
    for (int i = 0; i < 2 * kSteps; ++i)
        litBefore_[i + 1] = static_cast<std::uint16_t>(litBefore_[i] + (qAlpha(colours_[i % kSteps]) != 0 ? 1 : 0));

    // Only the edges hold the outline: four strips round the empty middle,
    // each with an image of its own (an image of the whole would be mostly
    // empty memory). The widest pen reaches half its width beyond the bounds.
    const QRectF bounds = outline.boundingRect();
    const double out = widest / 2 + 1;
    const auto toDevice = [ratio](const QRectF& r) {
        return QRectF(r.topLeft() * ratio, r.bottomRight() * ratio).toAlignedRect();
    };
    const QRect reach = toDevice(bounds.adjusted(-out, -out, out, out)).intersected(QRect(QPoint(0, 0), device));
    if (reach.isEmpty()) return;
    const QRect middle = toDevice(bounds.adjusted(inset, inset, -inset, -inset)).intersected(reach);
    std::vector<QRect> areas = {reach};
    if (!middle.isEmpty())
        areas = {QRect(QPoint(reach.left(), reach.top()), QPoint(reach.right(), middle.top() - 1)),
                 QRect(QPoint(reach.left(), middle.bottom() + 1), QPoint(reach.right(), reach.bottom())),
                 QRect(QPoint(reach.left(), middle.top()), QPoint(middle.left() - 1, middle.bottom())),
                 QRect(QPoint(middle.right() + 1, middle.top()), QPoint(reach.right(), middle.bottom()))};
    for (const QRect& area : areas) {
        if (area.isEmpty()) continue;
        Part part{area, QImage(area.size(), QImage::Format_ARGB32_Premultiplied)};
        part.image.fill(Qt::transparent);
        parts_.push_back(std::move(part));
    }

    const QPointF centre = bounds.center() * ratio;
    const auto cx = static_cast<float>(centre.x()), cy = static_cast<float>(centre.y());
    // About the widest pen's band round the outline, with its soft edges.
    pixels_.reserve(static_cast<std::size_t>(2 * (bounds.width() + bounds.height()) * (widest + 2) * ratio * ratio));
    for (std::uint8_t index = 0; index < parts_.size(); ++index) {
        const QRect& area = parts_[index].area;
        // How much of each device pixel each pen covers: pen i in colour
        // channel i (red, green, blue), added up, drawn into the part's own
        // image for now (one of the whole surface would be its empty middle).
        QImage& covers = parts_[index].image;
        {
            QPainter p(&covers);
            p.setRenderHint(QPainter::Antialiasing);
            p.setCompositionMode(QPainter::CompositionMode_Plus);
            p.translate(-area.topLeft());
            p.scale(ratio, ratio);
            const QColor channels[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
            for (std::size_t i = 0; i < count; ++i) p.strokePath(outline, QPen(channels[i], pens[i].width));
        }
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(covers.constScanLine(y - area.top()));
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb cover = line[x - area.left()];
                if (!(cover & 0x00FFFFFF)) continue;
                // Counter-clockwise on the screen (y grows downwards), from the right.
                const float angle =
                    std::atan2(cy - (static_cast<float>(y) + 0.5f), (static_cast<float>(x) + 0.5f) - cx);
                float turn = angle / (2 * static_cast<float>(M_PI));
                turn -= std::floor(turn);
                const int step = std::min(kSteps - 1, static_cast<int>(turn * static_cast<float>(kSteps)));
                sectorArea_[step / kStepsPerSector] |= QRect(x, y, 1, 1);
                // The pens' fills of one colour, one over the other: each lays
                // the colour with its cover k over what the ones below left,
                // w' = k + w (1 - a k). Three pens make w a cubic in the
                // colour's alpha a, whose coefficients are worked out here once.
                const int covers3[3] = {qRed(cover), qGreen(cover), qBlue(cover)};
                Pixel px{(y - area.top()) * area.width() + (x - area.left()),
                         static_cast<std::uint16_t>(step),
                         index,
                         {0, 0, 0, 0}};
                float* c = px.w;
                for (std::size_t i = 0; i < count; ++i) {
                    const float k = static_cast<float>(covers3[i]) * static_cast<float>(pens[i].opacity / 255);
                    c[3] -= k * c[2];
                    c[2] -= k * c[1];
                    c[1] -= k * c[0];
                    c[0] += k;
                }
                pixels_.push_back(px);
            }
        }
        // From here on the image holds the mixed outline.
        covers.fill(Qt::transparent);
        covers.setDevicePixelRatio(ratio);
    }
    std::stable_sort(pixels_.begin(), pixels_.end(), [](const Pixel& a, const Pixel& b) {
        return a.step / kStepsPerSector < b.step / kStepsPerSector;
    });
    std::size_t at = 0;
    for (int sector = 0; sector < kSectors; ++sector) {
        sectorStart_[sector] = at;
        while (at < pixels_.size() && pixels_[at].step / kStepsPerSector == sector) ++at;
        // In the surface's pixels: device pixels scaled back, rounded outwards.
        const QRect& d = sectorArea_[sector];
        if (!d.isEmpty())
            sectorArea_[sector] =
                QRectF(QPointF(d.topLeft()) / ratio, QPointF(d.bottomRight() + QPoint(1, 1)) / ratio).toAlignedRect();
    }
    sectorStart_[kSectors] = pixels_.size();
}

int TurningOutline::ShiftFor(double degrees) {
    double turns = degrees / 360.0;
    turns -= std::floor(turns);
    return static_cast<int>(turns * kSteps + 0.5) % kSteps;
}

bool TurningOutline::Coloured(int sector, int shift) const {
    const int first = (sector * kStepsPerSector + shift) & (kSteps - 1);
    return litBefore_[first + kStepsPerSector] != litBefore_[first];
}

QRegion TurningOutline::Changed(double from, double to) const {
    static_assert(kSectors <= 64, "one bit a sector");
    const int a = ShiftFor(from), b = ShiftFor(to);
    std::uint64_t sectors = 0;
    for (int sector = 0; sector < kSectors; ++sector)
        if (!sectorArea_[sector].isEmpty() && (Coloured(sector, a) || Coloured(sector, b)))
            sectors |= std::uint64_t{1} << sector;
    if (sectors != changedSectors_ || (sectors != 0 && changed_.isEmpty())) {
        // United in pairs, then pairs of pairs: adding the rectangles one by
        // one to a growing region costs a pass over it each time.
        std::vector<QRegion> parts;
        for (int sector = 0; sector < kSectors; ++sector)
            if (sectors & (std::uint64_t{1} << sector)) parts.emplace_back(sectorArea_[sector]);
        while (parts.size() > 1) {
            std::vector<QRegion> united;
            for (std::size_t i = 0; i + 1 < parts.size(); i += 2) united.push_back(parts[i].united(parts[i + 1]));
            if (parts.size() % 2) united.push_back(parts.back());
            parts = std::move(united);
        }
        changedSectors_ = sectors;
        changed_ = parts.empty() ? QRegion() : parts.front();
    }
    return changed_;
}

void TurningOutline::Draw(QPainter& p, double degrees, const QRegion& region) {
    if (pixels_.empty()) return;
    std::vector<QRgb*> outs;
    for (Part& part : parts_) outs.push_back(reinterpret_cast<QRgb*>(part.image.bits()));
    const int shift = ShiftFor(degrees);
    for (int sector = 0; sector < kSectors; ++sector) {
        if (!Coloured(sector, shift) && !(mixedShift_ && Coloured(sector, *mixedShift_))) continue;
        for (std::size_t i = sectorStart_[sector]; i < sectorStart_[sector + 1]; ++i) {
            const Pixel& px = pixels_[i];
            const QRgb c = colours_[(px.step + shift) & (kSteps - 1)];
            if (qAlpha(c) == 0) {
                outs[px.part][px.offset] = 0;
                continue;
            }
            const float alpha = static_cast<float>(qAlpha(c)) * (1.f / 255.f);
            const float weight = px.w[0] + alpha * (px.w[1] + alpha * (px.w[2] + alpha * px.w[3]));
            const auto scaled = [weight](int channel) {
                return static_cast<int>(static_cast<float>(channel) * weight + 0.5f);
            };
            outs[px.part][px.offset] = qRgba(scaled(qRed(c)), scaled(qGreen(c)), scaled(qBlue(c)), scaled(qAlpha(c)));
        }
    }
    mixedShift_ = shift;
    for (const Part& part : parts_) {
        const qreal ratio = part.image.devicePixelRatio();
        for (int y = 0; y < part.area.height(); y += kTile) {
            for (int x = 0; x < part.area.width(); x += kTile) {
                const QRect tile(x, y, std::min(kTile, part.area.width() - x), std::min(kTile, part.area.height() - y));
                const QRectF device(tile.translated(part.area.topLeft()));
                const QRectF shown(device.topLeft() / ratio, device.size() / ratio);
                if (!region.isEmpty() && !region.intersects(shown.toAlignedRect())) continue;
                p.drawImage(shown.topLeft(), part.image, QRectF(tile));
            }
        }
    }
}

}  // namespace kz::ui
