#pragma once
#include <QBrush>
#include <QRectF>
#include <QString>
#include <QWidget>

#include <optional>

class QPainter;
class QSvgRenderer;

namespace kz::ui {

// The icon table: 96 outlines in a 24 x 24 drawing, stroked 2 wide with
// round caps and joins. Each is parsed once, on first use.
class Icons {
public:
    // The parsed drawing of `name`; nothing for an unknown name or data
    // that do not parse (and nothing is cached for those).
    static const QSvgRenderer* Get(const QString& name);
    // A stand-alone SVG document of the icon stroked in `color` (for the
    // style sheet's images); empty for an unknown name.
    static QByteArray Document(const QString& name, const QColor& color);
    // The names in table order.
    static QStringList Names();
    // Strokes the icon into `box` with `brush` (any brush: gradients too).
    // Draws nothing for an unknown name.
    static void Paint(QPainter& painter, const QString& name, const QRectF& box, const QBrush& brush);
};

// A drawn icon, `size` square, stroked with `Stroke` or Th.Text2 at paint time.
class Icon : public QWidget {
    Q_OBJECT
public:
    explicit Icon(const QString& iconName = QStringLiteral("circle"), double size = 16,
                  std::optional<QBrush> stroke = std::nullopt, QWidget* parent = nullptr);

    QString IconName() const { return name_; }
    void SetIconName(const QString& name);
    std::optional<QBrush> Stroke() const { return stroke_; }
    void SetStroke(std::optional<QBrush> stroke);
    double Size() const { return size_; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString name_;
    double size_;
    std::optional<QBrush> stroke_;
};

}  // namespace kz::ui
