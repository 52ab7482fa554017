/*
 * Provides the rounded area where the training tests take place and the circle drawn for them. The
 * surface passes mouse and key input to its owner through the optional callbacks pressed, moved
 * and key, and knows nothing of the tests themselves. Its two texts sit in an overlay that ignores
 * the mouse, so a press on them still counts as one on the surface. Changes to the text or the
 * width both end in FitSmall, which keeps room for the wrapped lines.
 */
#include "ui/pages/performance/training_surface.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

TrainingSurface::TrainingSurface(int height, Qt::CursorShape cursor, const QString& big, const QString& small)
    : fill_(Th::Surface2) {
    setFixedHeight(height);
    setCursor(cursor);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends move events only while a button is held.
    setMouseTracking(true);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    big_ = U::T(big, 34, Th::Text, 700, false, Th::Display);
    big_->setObjectName(QStringLiteral("surfaceBig"));
    big_->setAlignment(Qt::AlignHCenter);
    small_ = U::T(small, 13, Th::Text2, 400, true);
    small_->setObjectName(QStringLiteral("surfaceSmall"));
    small_->setAlignment(Qt::AlignHCenter);
    small_->setFixedWidth(520);
    overlay_ = new QWidget(this);
    overlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto* layout = new QVBoxLayout(overlay_);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(6);
    layout->addStretch(1);
    layout->addWidget(big_, 0, Qt::AlignHCenter);
    layout->addWidget(small_, 0, Qt::AlignHCenter);
    layout->addStretch(1);
}

void TrainingSurface::SetFill(const QColor& fill) {
    fill_ = fill;
    update();
}

// Leaving out the colour restores the theme colours, so a colour from an earlier call doesn't
// linger.
void TrainingSurface::SetTexts(const QString& big, const QString& small, std::optional<QColor> color) {
    big_->setText(big);
    small_->setText(small);
    big_->SetColor(color.value_or(Th::Text));
    small_->SetColor(color.value_or(Th::Text2));
    FitSmall();
}

void TrainingSurface::FitSmall() {
    // Every wrapped line of the small text gets its room.
    small_->setFixedHeight(std::max(1, small_->heightForWidth(small_->width())));
}

void TrainingSurface::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // The base colour goes under the fill, so a translucent fill blends with it and not with what
    // lies behind the widget.
    p.fillPath(path, Th::Surface2);
    p.fillPath(path, fill_);
    p.setPen(QPen(hasFocus() ? Th::LineStrong : Th::Line, 1));
    p.drawPath(path);
}

void TrainingSurface::resizeEvent(QResizeEvent*) {
    // A wrapped text measures its lines at the width it is given: a fixed one.
    small_->setFixedWidth(std::max(40, std::min(520, width() - 32)));
    FitSmall();
    overlay_->setGeometry(rect());
    // Children stay inside the rounded box.
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TrainingSurface::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    // Focus is taken before the callback runs, so key presses after a click arrive here.
    setFocus(Qt::MouseFocusReason);
    if (pressed) pressed(event->position());
    event->accept();
}

// Qt sends the second press of a quick pair as a double click, and its default handler would call
// mousePressEvent. Accepting it here keeps it from reaching pressed.
void TrainingSurface::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void TrainingSurface::mouseMoveEvent(QMouseEvent* event) {
    if (moved) moved(event->position());
    QWidget::mouseMoveEvent(event);
}

void TrainingSurface::keyPressEvent(QKeyEvent* event) {
    // The callback returns true for a key it used; other keys go on to the default handling.
    if (key && key(event->key())) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

TrainingCircle::TrainingCircle(double diameter, QWidget* parent)
    : QWidget(parent), fill_(Th::WithAlpha(Th::Accent, 0.18)) {
    // Rounded up so that a fractional diameter isn't cut off. The circle starts hidden and lets
    // the mouse through to whatever is beneath it.
    const int size = static_cast<int>(std::ceil(diameter));
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    hide();
}

void TrainingCircle::SetFill(const QColor& fill) {
    if (fill == fill_) return;
    fill_ = fill;
    update();
}

void TrainingCircle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the ellipse's edge, so half of it lies outside. An outline of 4 gives
    // an inset of 2.5, which keeps the stroke and its smoothed edge inside the widget.
    const double inset = outline / 2 + 0.5;
    const QRectF box = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    p.setBrush(fill_);
    p.setPen(outline > 0 ? QPen(Th::Accent, outline) : Qt::NoPen);
    p.drawEllipse(box);
}

}  // namespace kz::ui
