#pragma once
#include <QGraphicsDropShadowEffect>
#include <QImage>
#include <QPoint>

namespace kz::ui {

// An outer shadow (a button's glow) that is blurred again only when what it
// shadows changes. The toolkit's own effect blurs on every repaint of the
// area it covers, and a glowing button near an animated card edge is in
// that area on every frame; this one keeps the last picture and compares
// what it shadows, pixel by pixel, before using it.
class KeptShadowEffect : public QGraphicsDropShadowEffect {
    Q_OBJECT
public:
    explicit KeptShadowEffect(QObject* parent = nullptr);

    // How many times the shadow was made, for tests.
    int Blurs() const { return blurs_; }

protected:
    void draw(QPainter* painter) override;

private:
    struct Look {
        QImage source;  // what it shadows, padded to the shadow's reach
        QPoint offset;  // where that lies on the surface painted on
        qreal blur = 0;
        QPointF shift;
        QRgb color = 0;
    };
    bool Same(const QImage& source, QPoint offset) const;

    Look kept_;
    QImage picture_;  // the shadow with the source over it
    int blurs_ = 0;
};

}  // namespace kz::ui
