#pragma once
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <optional>
#include <vector>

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
// turns with time, filled into the outlines of three pens (widths 10, 5 and
// 2, opacities 0.1, 0.28 and 1). Each pixel that the outlines touch keeps
// its place round the panel's centre and how much each pen covers it, so a
// frame only looks colours up and mixes them, instead of rasterising three
// outlines and the gradient again (most of a frame's cost).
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
    void Draw(QPainter& p, double degrees);

private:
    struct Pixel {
        std::int32_t offset;  // in its part's image, row by row
        float turn;           // angle round the centre, counter-clockwise from the right, in turns
        std::uint8_t part;
        std::uint8_t cover[3];
    };
    // A strip round the panel that holds arcs, in device pixels.
    struct Part {
        QRect area;
        QImage image;
    };
    std::vector<Pixel> pixels_;
    std::vector<QRgb> colours_;  // the gradient, premultiplied, over one turn
    std::vector<Part> parts_;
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
