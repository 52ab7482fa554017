#pragma once
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <vector>

#include "ui/splash_art.h"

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
    // The Windows build of the footer, read when first needed.
    QString BuildNumber() const;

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
    // Draws the still parts again when the size, pixel ratio or theme changed.
    void PrepareLayers();

    double start_;
    bool animated_;
    std::vector<SplashLine> lines_;
    QString current_ = QStringLiteral("Iniciando núcleo");
    double target_ = 0.04;
    double shown_ = 0;
    mutable std::optional<QString> build_;
    QString site_;
    QTimer* redraw_;
    std::optional<SplashArt> art_;
};

// The borderless start-up window holding the canvas.
class SplashWindow : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 780;
    static constexpr int kHeight = 460;

    explicit SplashWindow(bool animated);

    // Starts, on workers, what the first frame needs that does not need the
    // interface thread: the still drawing (for the primary screen and the
    // configured theme), the Windows build of the footer and the monospace
    // family. Called once the theme is configured, so that they are ready
    // when the splash paints.
    static void Prepare();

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
