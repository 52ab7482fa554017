#pragma once
#include <QColor>
#include <QPointF>
#include <QWidget>

#include <functional>

namespace kz::ui {

class TextBlock;

// The surface a training test is played on: a rounded box with a line
// border and a fill the test changes, focusable, clipping its content, with
// the two centred texts every test writes to.
class TrainingSurface : public QWidget {
public:
    TrainingSurface(int height, Qt::CursorShape cursor, const QString& big, const QString& small);

    void SetFill(const QColor& fill);
    QColor Fill() const { return fill_; }
    // Both texts; in `color`, or else the primary and secondary text colours.
    void SetTexts(const QString& big, const QString& small, std::optional<QColor> color = std::nullopt);
    TextBlock* Big() const { return big_; }
    TextBlock* Small() const { return small_; }
    // The centred column of the two texts (the drills' start overlay).
    QWidget* Overlay() const { return overlay_; }

    // A left-button press (after taking the focus), its position in the surface.
    std::function<void(QPointF)> pressed;
    // A key on the focused surface; true when the test handled it.
    std::function<bool(int key)> key;
    // The pointer moving over the surface.
    std::function<void(QPointF)> moved;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // A double click's second press has come as a press already.
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void FitSmall();
    QColor fill_;
    TextBlock* big_;
    TextBlock* small_;
    QWidget* overlay_;
};

// A circle on a drill's canvas that never takes the pointer.
class TrainingCircle : public QWidget {
public:
    TrainingCircle(double diameter, QWidget* parent);
    void SetFill(const QColor& fill);
    QColor Fill() const { return fill_; }
    // The outline's width; 0 for none.
    double outline = 2.5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

}  // namespace kz::ui
