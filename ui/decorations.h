#pragma once
#include <QColor>
#include <QImage>
#include <QWidget>

#include <optional>
#include <vector>

#include "ui/anim.h"
#include "ui/bands.h"
#include "ui/turning_outline.h"

namespace kz::ui {

// The main window's backdrop: a faint grid, a soft accent glow from above
// and a vignette; when animated, a scan band sweeps down at 90 px/s.
class CyberBackground : public QWidget, public AnimatedPart {
    Q_OBJECT
public:
    explicit CyberBackground(QWidget* parent = nullptr, double step = 36, bool animated = false);

    double Step() const { return step_; }
    bool Animated() const { return animated_; }
    // Top of the scan band's gradient rectangle at time `now` for height h.
    static double BandY(double now, double h);
    // The scan band where it was last drawn and where the next frame draws
    // it (at this moment): all of the backdrop that changes between them.
    QRegion NextFrameRegion() override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRect BandRect(double now) const;
    // The accent's glow from above, drawn small once per size and look and
    // scaled up: a soft gradient loses nothing at an eighth of the size, and
    // a repaint then costs a scaled copy instead of a radial gradient.
    const QImage& Glow();

    struct GlowKey {
        QSize size;
        QRgb accent = 0;
        bool operator==(const GlowKey&) const = default;
    };
    std::optional<GlowKey> glowKey_;
    QImage glow_;

    double step_;
    bool animated_;
    QRect lastBand_;
    double bandTime_ = -1;  // when the next frame's band is placed; < 0: at paint time
};

// A glowing edge that runs round a highlighted card: two bright arcs of a
// conic gradient chase each other along its rounded outline.
class NeonLine : public QWidget, public AnimatedPart {
    Q_OBJECT
public:
    explicit NeonLine(QWidget* parent = nullptr, double radius = 14, double speed = 0.2, double intensity = 1.0);

    // Only the sectors of the outline's band where its arcs were last drawn
    // and where the next frame draws them: the card's inside and the clear
    // part of the turn are not repainted on every frame.
    QRegion NextFrameRegion() override;

    double Phase() const { return phase_; }
    void SetPhase(double phase);
    void SetColor(std::optional<QColor> color);
    // The gradient's start as a fraction of a turn at time `now`.
    double AngleFraction(double now) const;

    // The stops of its gradient for a colour and an intensity.
    static void SetStops(QGradient& gradient, QColor color, double intensity);
    // The pens of its outline: a wide soft glow under the line when the
    // theme glows, the line alone otherwise.
    static std::vector<OutlinePen> Pens(bool glow);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The outline as the widget's size, pixel ratio, colour and glow make
    // it, made again when one of them changes.
    struct OutlineKey {
        QSize size;
        qreal ratio = 0;
        QRgb color = 0;
        bool glow = false;
        bool operator==(const OutlineKey&) const = default;
    };

    double radius_;
    double speed_;
    double intensity_;
    double phase_;
    std::optional<QColor> color_;
    // The band round the edge its outline is drawn in.
    QRegion Band() const;
    double Degrees(double now) const { return -AngleFraction(now) * 360.0; }

    std::optional<OutlineKey> outlineKey_;
    TurningOutline outline_;
    double frameTime_ = -1;                 // when the next frame's arcs are placed; < 0: at paint time
    std::optional<double> paintedDegrees_;  // where the arcs were last drawn
};

}  // namespace kz::ui
