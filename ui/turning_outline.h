#pragma once
#include <QColor>
#include <QGradient>
#include <QImage>
#include <QPainterPath>
#include <QRect>
#include <QSize>

#include <QRegion>

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QPainter;

namespace kz::ui {

// One pen of a turning outline: its width and the opacity it is drawn at.
struct OutlinePen {
    double width = 1;
    double opacity = 1;
};

// An outline stroked with up to three pens, one over the other, in a conic
// gradient that turns with time (the splash's chasing arcs, the neon line
// round a card). Each pixel the pens touch keeps its place round the
// outline's centre and how much each pen covers it, so a frame only looks
// colours up and mixes them, instead of rasterising the pens and the
// gradient again. Made from plain values, so any thread can make one.
class TurningOutline {
public:
    TurningOutline() = default;
    // `outline` in a surface of `size` at `ratio` device pixels per pixel;
    // `stops` sets the gradient's stops over one turn; `inset` is how far in
    // from the outline's bounds no pen reaches (the middle left out).
    TurningOutline(const QPainterPath& outline, QSize size, qreal ratio, const std::vector<OutlinePen>& pens,
                   const std::function<void(QGradient&)>& stops, double inset);

    bool Empty() const { return pixels_.empty(); }

    // Draws the outline with the gradient's start turned by `degrees`
    // counter-clockwise (a conic gradient of angle minus that), over what
    // `p` holds; only the tiles of it that meet `region` (in the surface's
    // pixels) when one is given.
    void Draw(QPainter& p, double degrees, const QRegion& region = {});

    // All that can look different between the outline turned by `from` and
    // by `to` degrees, in the surface's pixels: the sectors round the centre
    // that are coloured at either angle. The rest of the turn is clear at
    // both, so a frame repaints only where the arcs were and are.
    QRegion Changed(double from, double to) const;

private:
    // The gradient's table has kSteps entries over one turn, grouped in
    // kSectors sectors of the turn.
    static constexpr int kSteps = 1024;
    static constexpr int kSectors = 64;
    static constexpr int kStepsPerSector = kSteps / kSectors;
    // The strips are drawn in tiles of at most kTile device pixels a side:
    // the toolkit hands a draw of more than about a hundred spans to its
    // thread pool, whose wake-ups cost more than a frame's few tiles.
    static constexpr int kTile = 32;
    static int ShiftFor(double degrees);
    // Whether any step of `sector` takes a colour that is not clear when the
    // gradient is shifted by `shift` steps.
    bool Coloured(int sector, int shift) const;

    struct Pixel {
        std::int32_t offset;  // in its part's image, row by row
        std::uint16_t step;   // angle round the centre, counter-clockwise from the right, in table steps
        std::uint8_t part;
        // The pens' layered weight as a function of the colour's alpha a:
        // w = w0 + w1 a + w2 a^2 + w3 a^3 (covers and opacities folded in).
        float w[4];
    };
    // A strip round the outline that holds it, in device pixels.
    struct Part {
        QRect area;
        QImage image;
    };
    std::vector<Pixel> pixels_;  // sector by sector
    std::vector<QRgb> colours_;  // the gradient, premultiplied, over one turn
    // How many of the first i steps of two turns take a colour that is not
    // clear: whether a run of steps is clear is then one subtraction.
    std::vector<std::uint16_t> litBefore_;
    std::vector<Part> parts_;
    // Where each sector's pixels start in pixels_ (one more for the end),
    // and the surface's pixels each sector's pixels lie in.
    std::array<std::size_t, kSectors + 1> sectorStart_{};
    std::array<QRect, kSectors> sectorArea_{};
    // The last region Changed gave, for the set of sectors it covers: an
    // arc crosses into another sector only every few frames.
    mutable std::uint64_t changedSectors_ = 0;
    mutable QRegion changed_;
    // The shift the parts' images were last mixed at: every pixel of a
    // sector clear at it holds nothing, so the next mix can skip the sectors
    // clear at both.
    std::optional<int> mixedShift_;
};

}  // namespace kz::ui
