#pragma once
#include <QColor>
#include <QImage>
#include <QMargins>
#include <QWidget>

#include <optional>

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
    // What a paint looks like: the tiles below hold for one look.
    struct Look {
        QSize size;
        qreal ratio = 0;
        QRgb fill = 0, stroke = 0;
        double radius = 0, strokeWidth = 0;
        bool operator==(const Look&) const = default;
    };
    // The surface drawn once at the smallest size that holds its four
    // corners, fill and stroke apart: a repaint copies its corners and
    // stretches its straight middles, instead of rasterising the rounded
    // outline again (a card under an animated edge repaints its edge 25
    // times a second).
    struct Tiles {
        QImage fill, stroke;  // at the look's device pixels a pixel
    };
    // Paints the surface as its rounded outline at `bounds`.
    void PaintShape(QPainter& painter, const QRectF& bounds, bool fill, bool stroke) const;
    // Paints `region` from the tiles, made on the third paint at one look (a
    // surface painted once or twice is not worth their memory); false when
    // there are none to paint from.
    bool PaintTiles(QPainter& painter, const QRegion& region, qreal ratio);

    void UpdateMargins();
    std::optional<Look> look_;
    int paintsAtLook_ = 0;
    std::optional<Tiles> tiles_;
    QWidget* child_;
    QColor fill_ = Qt::transparent;
    QColor stroke_ = Qt::transparent;
    double strokeWidth_ = 0;
    double radius_ = 0;
    QMargins padding_;
};

}  // namespace kz::ui
