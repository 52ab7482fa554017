/*
 * Draws the parts of the splash that do not move into images, either at once or ahead of time on
 * workers. Draw builds the backdrop, the arcs and the logo in turn on the calling thread;
 * DrawAhead starts the same three as separate jobs, and TakeAhead waits for them and joins them
 * through Assemble. The drawing helpers take their size, pixel ratio, accent and glow from the
 * SplashArtKey, so both ways give the same picture for the same key. One pending drawing is held
 * at a time, guarded by a mutex.
 */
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
    // `size` is in logical units: 780 by 460 at a ratio of 1.5 makes 1170 by 690 pixels. At least
    // one pixel is kept because a painter cannot open on an empty image.
    QImage layer((size * ratio).toSize().expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied);
    // Set before the painter opens, so that `draw` can work in logical coordinates.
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
        // Three outlines around the panel, fainter the further out they lie, add up to a soft
        // edge.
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
        // A texture brush tiles from the painter's origin, so it is shifted to the panel's corner.
        grid.setTransform(QTransform::fromTranslate(panel.left(), panel.top()));
        p.fillPath(shape, grid);
    });
}

QImage Logo(const SplashArtKey& key, const QImage& logo, const QRectF& box, const QRect& area, bool dim) {
    return Layer(area.size(), key.ratio, [&](QPainter& p) {
        // The image covers only `area`, while `box` stays in window coordinates; this shift
        // reconciles the two.
        p.translate(-area.topLeft());
        if (key.glow) {
            QRadialGradient glow(box.center(), 1);
            glow.setColorAt(0, QColor(239, 35, 35, dim ? 24 : 70));
            glow.setColorAt(1, QColor(255, 255, 255, 0));
            p.save();
            p.translate(box.center());
            // Stretches a circle of radius 1 into an ellipse with half-axes of 235.6 and 0.95
            // times the logo's height. The moves before and after keep its centre in place.
            p.scale(235.6, 0.95 * box.height());
            p.translate(-box.center());
            p.setPen(Qt::NoPen);
            p.setBrush(glow);
            p.drawEllipse(box.center(), 1.0, 1.0);
            p.restore();
        }
        // Affects the logo only; the glow above has its own weaker alpha for the dimmed look.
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
    // The box stays empty, which paintEvent tests before it draws either look.
    if (!logo || logo->isNull()) return out;
    const QRectF panel = PanelRect(key);
    // Keeps the logo's proportions: an image of 760 by 200 becomes 380 by 100. The lower bound
    // avoids a division by zero.
    const double w = SplashArt::kLogoWidth, h = w * logo->height() / std::max(1, logo->width());
    const QRectF rect(panel.center().x() - w / 2, panel.top() + 60, w, h);
    const QRectF glowBox(rect.center() - QPointF(235.6, 0.95 * h), QSizeF(2 * 235.6, 2 * 0.95 * h));
    // Rounds outwards to whole units, so that the edge of the glow is not cut off and the image
    // lands on an integer position.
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
    // Guards the key and the three futures. A set key means that all three hold a result or are
    // working on one.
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
    // The two peaks, at .06 and .56, lie half a turn apart, the second one weaker. The gradient is
    // clear at both 0 and 1, so no seam shows where the circle closes.
    gradient.setColorAt(0, clear);
    gradient.setColorAt(.06, accent);
    gradient.setColorAt(.14, clear);
    gradient.setColorAt(.5, clear);
    gradient.setColorAt(.56, Th::WithAlpha(accent, .55));
    gradient.setColorAt(.62, clear);
    gradient.setColorAt(1, clear);
}

SplashArcs::SplashArcs(const QPainterPath& panel, QSize size, qreal ratio, QColor accent)
    : outline_(
          panel, size, ratio, {{kWidths[0], kOpacities[0]}, {kWidths[1], kOpacities[1]}, {kWidths[2], kOpacities[2]}},
          [accent](QGradient& gradient) { SetStops(gradient, accent); },
          // The corners' curve and the widest pen stay outside this.
          22 + kWidths[0]) {}

SplashArt SplashArt::Draw(const SplashArtKey& key) {
    const QPainterPath panel = PanelPath(key);
    return Assemble(key, Backdrop(key, PanelRect(key), panel),
                    SplashArcs(panel, key.size, key.ratio, QColor::fromRgba(key.accent)), DrawLogo(key));
}

void SplashArt::DrawAhead(const SplashArtKey& key) {
    Ahead& ahead = Pending();
    std::lock_guard lock(ahead.mutex);
    // A drawing already pending is kept, even for another key, until TakeAhead collects it.
    if (ahead.key) return;
    ahead.key = key;
    // The arcs first: they take longest.
    ahead.arcs =
        U::Ahead([key] { return SplashArcs(PanelPath(key), key.size, key.ratio, QColor::fromRgba(key.accent)); });
    // Each job copies the key, since the caller's reference may be gone by the time it runs.
    ahead.logo = U::Ahead([key] { return DrawLogo(key); });
    ahead.backdrop = U::Ahead([key] { return Backdrop(key, PanelRect(key), PanelPath(key)); });
}

std::optional<SplashArt> SplashArt::TakeAhead(const SplashArtKey& key) {
    Ahead& ahead = Pending();
    // Held while waiting for the workers, so a DrawAhead on another thread waits as well.
    std::lock_guard lock(ahead.mutex);
    if (!ahead.key) return std::nullopt;
    // A key that no longer holds (another screen, another theme) leaves the
    // drawing to the caller; the workers' results are dropped either way.
    SplashArt art = Assemble(*ahead.key, ahead.backdrop.get(), ahead.arcs.get(), ahead.logo.get());
    const bool same = *ahead.key == key;
    // The futures are spent at this point; clearing the key lets a later DrawAhead start again.
    ahead.key.reset();
    if (!same) return std::nullopt;
    return art;
}

}  // namespace kz::ui
