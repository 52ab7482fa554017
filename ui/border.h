#pragma once
#include <QColor>
#include <QMargins>
#include <QWidget>

namespace kz::ui {

// A rounded surface: a fill, an optional stroke and padding round one child.
class Border : public QWidget {
    Q_OBJECT
public:
    explicit Border(QWidget* child = nullptr, QWidget* parent = nullptr);

    void SetFill(const QColor& fill);
    QColor Fill() const { return fill_; }
    void SetStroke(const QColor& stroke, double width = 1);
    QColor Stroke() const { return stroke_; }
    double StrokeWidth() const { return strokeWidth_; }
    void SetRadius(double radius);
    double Radius() const { return radius_; }
    // Space between the stroke and the child.
    void SetPadding(const QMargins& padding);
    QMargins Padding() const { return padding_; }
    QWidget* Child() const { return child_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void UpdateMargins();
    QWidget* child_;
    QColor fill_ = Qt::transparent;
    QColor stroke_ = Qt::transparent;
    double strokeWidth_ = 0;
    double radius_ = 0;
    QMargins padding_;
};

}  // namespace kz::ui
