#pragma once
#include <QPainterPath>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

class QPainter;
class QTimer;

namespace kz::ui {

// One line of the splash's step log.
struct SplashLine {
    QString text;
    bool done = false;
};

// The splash's drawing: the framed panel with the logo, the step log, the
// progress bar and the footer, animated from the time since construction.
class SplashCanvas : public QWidget {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 4;

    explicit SplashCanvas(bool animated, QWidget* parent = nullptr);

    // Marks the last line done and appends `text`; the bar's target moves to
    // `progress` (capped at 1) unless it is already further.
    void Step(const QString& text, double progress);
    // The last line done, "Listo" and a full bar.
    void Done();
    // Stops the redraws and frees the cached drawing (a later paint draws it again).
    void ReleaseLayers();

    const std::vector<SplashLine>& Lines() const { return lines_; }
    QString CurrentText() const { return current_; }
    double TargetProgress() const { return target_; }
    double ShownProgress() const { return shown_; }
    bool Animated() const { return animated_; }
    QTimer* RedrawTimer() const { return redraw_; }
    QString BuildNumber() const { return build_; }

    // The texts as drawn at elapsed time `t`.
    QString StatusText(double t) const;
    QString PercentText() const;
    QString FooterLeft() const;
    QString FooterRight() const;
    static QString LineText(const SplashLine& line, double t);

protected:
    void paintEvent(QPaintEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // What the cached layers were drawn for.
    struct LayerKey {
        QSize size;
        qreal ratio;
        QRgb accent;
        bool glow;
        bool operator==(const LayerKey&) const = default;
    };
    QPixmap Layer(QSizeF size, const std::function<void(QPainter&)>& draw) const;
    // Redraws the still parts when the size, pixel ratio or theme changed.
    void PrepareLayers();
    const QPixmap& LogoLayer(bool dim);

    double start_;
    bool animated_;
    std::vector<SplashLine> lines_;
    QString current_ = QStringLiteral("Iniciando núcleo");
    double target_ = 0.04;
    double shown_ = 0;
    QString build_;
    QString site_;
    QTimer* redraw_;
    std::optional<LayerKey> layersKey_;
    QPainterPath panelPath_;
    QPixmap backdrop_;
    std::vector<QPainterPath> arcOutlines_;
    static constexpr double kLogoWidth = 380;
    QRectF logoRect_;        // the logo itself
    QRect logoBox_;          // the logo and its glow
    QPixmap logoLayers_[2];  // bright, dimmed
};

// The borderless start-up window holding the canvas.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    explicit SplashWindow(bool animated);

    SplashCanvas* Canvas() const { return canvas_; }
    void Step(const QString& text, double progress) { canvas_->Step(text, progress); }
    // Done, a short hold (420 ms animated, 10 ms not), a fade-out in 16 ms
    // steps of 0.08; then `handOver` runs and the window closes.
    void Finish(std::function<void()> handOver);
    bool Finishing() const { return finishing_; }

private:
    SplashCanvas* canvas_;
    bool finishing_ = false;
};

}  // namespace kz::ui
