#pragma once
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

#include "ui/turning_outline.h"

namespace kz::ui {

// What the splash's still drawing was made for.
struct SplashArtKey {
    QSize size;
    qreal ratio = 1;
    QRgb accent = 0;
    bool glow = true;
    bool operator==(const SplashArtKey&) const = default;
};

// The two arcs that chase round the splash's frame: a conic gradient that
// turns with time, in the outlines of three pens (widths 10, 5 and 2,
// opacities 0.1, 0.28 and 1), mixed from what was kept of them.
class SplashArcs {
public:
    static constexpr double kWidths[3] = {10, 5, 2};
    static constexpr double kOpacities[3] = {.1, .28, 1};

    SplashArcs() = default;
    SplashArcs(const QPainterPath& panel, QSize size, qreal ratio, QColor accent);

    // The stops of the gradient for an accent, as the frame draws it.
    static void SetStops(QGradient& gradient, QColor accent);

    // Draws the arcs with the gradient's start turned by `degrees` (the
    // gradient's own angle is minus that), over what `p` holds.
    void Draw(QPainter& p, double degrees) { outline_.Draw(p, degrees); }

private:
    TurningOutline outline_;
};

// The parts of the splash that never move, drawn once: the outer glow, the
// fill and the grid; what the turning arcs are mixed from; the logo with its
// glow, bright and dimmed by the flicker. Made from plain values into
// images, so that it can be drawn on any thread.
struct SplashArt {
    static constexpr double kLogoWidth = 380;

    SplashArtKey key;
    QPainterPath panel;
    QImage backdrop;
    SplashArcs arcs;
    QRect logoBox;   // the logo and its glow; empty without a logo
    QImage logo[2];  // bright, dimmed

    static SplashArt Draw(const SplashArtKey& key);

    // Starts drawing the art for `key` on a worker, so that it is ready when
    // the splash paints its first frame; TakeAhead gives it (waiting for the
    // worker if needed) once, and only for the same key.
    static void DrawAhead(const SplashArtKey& key);
    static std::optional<SplashArt> TakeAhead(const SplashArtKey& key);
};

}  // namespace kz::ui
