#pragma once
// The overlay's one control: drawn entirely in its paint pass from the
// fields below, which the overlay window's refresh writes.
#include <QColor>
#include <QFont>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QPainter;

namespace kz::ui {

class OverlayCanvas : public QWidget {
public:
    explicit OverlayCanvas(QWidget* parent = nullptr);

    QString App;                                // without ".exe"
    QString Style = QStringLiteral("compact");  // "mini", "compact" or "full"
    double Opacity = 0.8;                       // of the background, 0..1
    bool NotElevated = false;
    std::optional<QString> StatusMessage;
    std::optional<double> Fps, Low1, FrameMs, Cpu, Gpu, Ram, Temp, Ping;
    int Stutters = 0;
    int MicroStutters = 0;
    std::vector<double> Series;  // frame times of the last 4 s, oldest first

    // A piece of plain text with its font, colour and measured size.
    struct Text {
        QString text;
        QFont font;
        QColor colour;
        QSizeF size;
    };
    // Monospace family when `mono`, else the display family; sizes fixed.
    static Text F(const QString& text, double size, const QColor& colour, int weight, bool mono);

    // Draws everything into `painter` over `bounds`.
    void Render(QPainter& painter, QRectF bounds) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void Mini(QPainter& p, QRectF r) const;
    void Compact(QPainter& p, QRectF r) const;
    void Full(QPainter& p, QRectF r) const;
    void Graph(QPainter& p, QRectF rect, double textSize) const;
};

}  // namespace kz::ui
