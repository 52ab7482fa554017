#include "ui/splash_art.h"

#include <QLinearGradient>
#include <QPainter>
#include <QRadialGradient>

#include <algorithm>
#include <cmath>
#include <functional>
#include <future>
#include <mutex>

#include "ui/brand.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

QImage Layer(QSizeF size, qreal ratio, const std::function<void(QPainter&)>& draw) {
    QImage layer((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(ratio);
    layer.fill(Qt::transparent);
    QPainter p(&layer);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    draw(p);
    return layer;
}

QImage Backdrop(const SplashArtKey& key, const QRectF& panel, const QPainterPath& shape) {
    const QColor a = QColor::fromRgba(key.accent);
    return Layer(key.size, key.ratio, [&](QPainter& p) {
        const double glowAlpha[] = {.04, .06, .09};
        const double inflate[] = {6, 4, 2};
        for (int i = 0; i < 3; ++i) {
            p.setPen(QPen(Th::WithAlpha(a, glowAlpha[i]), 2));
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(panel.adjusted(-inflate[i], -inflate[i], inflate[i], inflate[i]), 26, 26);
        }
        QLinearGradient fill(panel.topLeft(), panel.bottomRight());
        fill.setColorAt(0, QColor(0x0D, 0x0D, 0x10));
        fill.setColorAt(1, QColor(0x04, 0x04, 0x05));
        p.fillPath(shape, fill);
        // The grid, clipped to the panel: one 28-pixel cell with a line on its
        // top and left edges, tiled from the panel's corner (much cheaper
        // than drawing each line).
        QImage cell(28, 28, QImage::Format_ARGB32_Premultiplied);
        cell.fill(Qt::transparent);
        {
            QPainter c(&cell);
            const QColor line(255, 255, 255, 10);
            c.fillRect(QRect(0, 0, 1, 28), line);
            c.fillRect(QRect(0, 0, 28, 1), line);
        }
        QBrush grid(cell);
        grid.setTransform(QTransform::fromTranslate(panel.left(), panel.top()));
        p.fillPath(shape, grid);
    });
}

QImage Logo(const SplashArtKey& key, const QImage& logo, const QRectF& box, const QRect& area, bool dim) {
    return Layer(area.size(), key.ratio, [&](QPainter& p) {
        p.translate(-area.topLeft());
        if (key.glow) {
            QRadialGradient glow(box.center(), 1);
            glow.setColorAt(0, QColor(239, 35, 35, dim ? 24 : 70));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.save();
            p.translate(box.center());
            p.scale(235.6, 0.95 * box.height());
            p.translate(-box.center());
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(box.center(), 1.0, 1.0);
            p.restore();
        }
        p.setOpacity(dim ? 0.35 : 1);
        p.drawImage(box, logo);
    });
}

QRectF PanelRect(const SplashArtKey& key) {
    return QRectF(14, 14, key.size.width() - 28, key.size.height() - 28);
}

QPainterPath PanelPath(const SplashArtKey& key) {
    QPainterPath path;
    path.addRoundedRect(PanelRect(key), 22, 22);
    return path;
}

// The logo and its glow, in both looks; empty without a logo.
struct LogoLooks {
    QRect box;
    QImage looks[2];
};

LogoLooks DrawLogo(const SplashArtKey& key) {
    LogoLooks out;
    const auto logo = Brand::Logo();
    if (!logo || logo->isNull()) return out;
    const QRectF panel = PanelRect(key);
    const double w = SplashArt::kLogoWidth, h = w * logo->height() / std::max(1, logo->width());
    const QRectF rect(panel.center().x() - w / 2, panel.top() + 60, w, h);
    const QRectF glowBox(rect.center() - QPointF(235.6, 0.95 * h), QSizeF(2 * 235.6, 2 * 0.95 * h));
    out.box = rect.united(glowBox).toAlignedRect();
    for (const bool dim : {false, true}) out.looks[dim ? 1 : 0] = Logo(key, *logo, rect, out.box, dim);
    return out;
}

SplashArt Assemble(const SplashArtKey& key, QImage backdrop, SplashArcs arcs, LogoLooks logo) {
    SplashArt art;
    art.key = key;
    art.panel = PanelPath(key);
    art.backdrop = std::move(backdrop);
    art.arcs = std::move(arcs);
    art.logoBox = logo.box;
    art.logo[0] = std::move(logo.looks[0]);
    art.logo[1] = std::move(logo.looks[1]);
    return art;
}

// The three parts drawn ahead, each on its own worker.
struct Ahead {
    std::mutex mutex;
    std::optional<SplashArtKey> key;
    std::future<LogoLooks> logo;
    std::future<QImage> backdrop;
    std::future<SplashArcs> arcs;
};

Ahead& Pending() {
    static Ahead ahead;
    return ahead;
}

}  // namespace

void SplashArcs::SetStops(QGradient& gradient, QColor accent) {
    QColor clear = accent;
    clear.setAlpha(0);
    gradient.setColorAt(0, clear);
    gradient.setColorAt(.06, accent);
    gradient.setColorAt(.14, clear);
    gradient.setColorAt(.5, clear);
    gradient.setColorAt(.56, Th::WithAlpha(accent, .55));
    gradient.setColorAt(.62, clear);
    gradient.setColorAt(1, clear);
}

SplashArcs::SplashArcs(const QPainterPath& panel, QSize size, qreal ratio, QColor accent) {
    const QSize device = (QSizeF(size) * ratio).toSize().expandedTo(QSize(1, 1));
    // How much of each device pixel each pen's outline covers: pen i in
    // colour channel i (red, green, blue), added up, so one image holds all
    // three and is drawn by the toolkit's fastest path.
    QImage covers(device, QImage::Format_ARGB32_Premultiplied);
    covers.fill(Qt::transparent);
    {
        QPainter p(&covers);
        p.setRenderHint(QPainter::Antialiasing);
        p.setCompositionMode(QPainter::CompositionMode_Plus);
        p.scale(ratio, ratio);
        const QColor channels[3] = {QColor(255, 0, 0), QColor(0, 255, 0), QColor(0, 0, 255)};
        for (int i = 0; i < 3; ++i) p.strokePath(panel, QPen(channels[i], kWidths[i]));
    }
    // The gradient over one turn, as the toolkit mixes its stops.
    QImage strip(1024, 1, QImage::Format_ARGB32_Premultiplied);
    {
        QLinearGradient line(0, 0, strip.width(), 0);
        SetStops(line, accent);
        QPainter p(&strip);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.fillRect(strip.rect(), line);
    }
    const auto* row = reinterpret_cast<const QRgb*>(strip.constScanLine(0));
    colours_.assign(row, row + strip.width());

    // Only the frame's edges hold arcs: four strips round the empty middle,
    // each with an image of its own (a whole-window image would be mostly
    // empty memory).
    // The widest pen reaches half its width beyond the panel's edge.
    const QRectF bounds = panel.boundingRect();
    const double out = kWidths[0] / 2 + 1;
    const QRect reach = QRectF(bounds.adjusted(-out, -out, out, out).topLeft() * ratio,
                               bounds.adjusted(-out, -out, out, out).bottomRight() * ratio)
                            .toAlignedRect()
                            .intersected(covers.rect());
    if (reach.isEmpty()) return;
    const double in = 22 + kWidths[0];
    const QRect middle = QRectF(bounds.adjusted(in, in, -in, -in).topLeft() * ratio,
                                bounds.adjusted(in, in, -in, -in).bottomRight() * ratio)
                             .toAlignedRect()
                             .intersected(reach);
    std::vector<QRect> areas = {reach};
    if (!middle.isEmpty())
        areas = {QRect(QPoint(reach.left(), reach.top()), QPoint(reach.right(), middle.top() - 1)),
                 QRect(QPoint(reach.left(), middle.bottom() + 1), QPoint(reach.right(), reach.bottom())),
                 QRect(QPoint(reach.left(), middle.top()), QPoint(middle.left() - 1, middle.bottom())),
                 QRect(QPoint(middle.right() + 1, middle.top()), QPoint(reach.right(), middle.bottom()))};
    for (const QRect& area : areas) {
        if (area.isEmpty()) continue;
        Part part{area, QImage(area.size(), QImage::Format_ARGB32_Premultiplied)};
        part.image.setDevicePixelRatio(ratio);
        part.image.fill(Qt::transparent);
        parts_.push_back(std::move(part));
    }

    const QPointF centre = bounds.center() * ratio;
    const auto cx = static_cast<float>(centre.x()), cy = static_cast<float>(centre.y());
    // About the widest pen's band round the panel, with its soft edges.
    pixels_.reserve(
        static_cast<std::size_t>(2 * (bounds.width() + bounds.height()) * (kWidths[0] + 2) * ratio * ratio));
    for (std::uint8_t index = 0; index < parts_.size(); ++index) {
        const QRect& area = parts_[index].area;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            const auto* line = reinterpret_cast<const QRgb*>(covers.constScanLine(y));
            for (int x = area.left(); x <= area.right(); ++x) {
                const QRgb cover = line[x];
                if (!(cover & 0x00FFFFFF)) continue;
                // Counter-clockwise on the screen (y grows downwards), from the right.
                const float angle =
                    std::atan2(cy - (static_cast<float>(y) + 0.5f), (static_cast<float>(x) + 0.5f) - cx);
                float turn = angle / (2 * static_cast<float>(M_PI));
                turn -= std::floor(turn);
                pixels_.push_back({(y - area.top()) * area.width() + (x - area.left()),
                                   turn,
                                   index,
                                   {static_cast<std::uint8_t>(qRed(cover)), static_cast<std::uint8_t>(qGreen(cover)),
                                    static_cast<std::uint8_t>(qBlue(cover))}});
            }
        }
    }
}

void SplashArcs::Draw(QPainter& p, double degrees) {
    if (pixels_.empty()) return;
    std::vector<QRgb*> outs;
    for (Part& part : parts_) outs.push_back(reinterpret_cast<QRgb*>(part.image.bits()));
    const float shift = static_cast<float>(degrees / 360.0);
    const int last = static_cast<int>(colours_.size()) - 1;
    for (const Pixel& px : pixels_) {
        float t = px.turn + shift;
        t -= std::floor(t);
        const QRgb c = colours_[std::min(last, static_cast<int>(t * static_cast<float>(colours_.size())))];
        const float alpha = static_cast<float>(qAlpha(c)) / 255.f;
        // Three fills of one colour, one over the other: together they lay
        // the colour with the weight k3 + k2(1 - a k3) + k1(1 - a k2)(1 - a k3).
        const float k1 = px.cover[0] * static_cast<float>(kOpacities[0] / 255);
        const float k2 = px.cover[1] * static_cast<float>(kOpacities[1] / 255);
        const float k3 = px.cover[2] * static_cast<float>(kOpacities[2] / 255);
        const float weight = k3 + k2 * (1 - alpha * k3) + k1 * (1 - alpha * k2) * (1 - alpha * k3);
        const auto scaled = [weight](int channel) { return static_cast<int>(channel * weight + 0.5f); };
        outs[px.part][px.offset] = qRgba(scaled(qRed(c)), scaled(qGreen(c)), scaled(qBlue(c)), scaled(qAlpha(c)));
    }
    for (const Part& part : parts_) {
        const qreal ratio = part.image.devicePixelRatio();
        p.drawImage(QPointF(part.area.topLeft()) / ratio, part.image);
    }
}

SplashArt SplashArt::Draw(const SplashArtKey& key) {
    const QPainterPath panel = PanelPath(key);
    return Assemble(key, Backdrop(key, PanelRect(key), panel),
                    SplashArcs(panel, key.size, key.ratio, QColor::fromRgba(key.accent)), DrawLogo(key));
}

void SplashArt::DrawAhead(const SplashArtKey& key) {
    Ahead& ahead = Pending();
    std::lock_guard lock(ahead.mutex);
    if (ahead.key) return;
    ahead.key = key;
    // The arcs first: they take longest.
    ahead.arcs =
        U::Ahead([key] { return SplashArcs(PanelPath(key), key.size, key.ratio, QColor::fromRgba(key.accent)); });
    ahead.logo = U::Ahead([key] { return DrawLogo(key); });
    ahead.backdrop = U::Ahead([key] { return Backdrop(key, PanelRect(key), PanelPath(key)); });
}

std::optional<SplashArt> SplashArt::TakeAhead(const SplashArtKey& key) {
    Ahead& ahead = Pending();
    std::lock_guard lock(ahead.mutex);
    if (!ahead.key) return std::nullopt;
    // A key that no longer holds (another screen, another theme) leaves the
    // drawing to the caller; the workers' results are dropped either way.
    SplashArt art = Assemble(*ahead.key, ahead.backdrop.get(), ahead.arcs.get(), ahead.logo.get());
    const bool same = *ahead.key == key;
    ahead.key.reset();
    if (!same) return std::nullopt;
    return art;
}

}  // namespace kz::ui
