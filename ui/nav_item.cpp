/*
 * Draws one clickable entry with an icon and a label, and passes its key to a callback on a left
 * release inside it or on Return, Enter or Space. The event handlers and SetActive record hover,
 * focus and active state and request a repaint, in which paintEvent reads them. Navigating does
 * not mark the item active; that takes a separate call to SetActive.
 */
#include "ui/nav_item.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolTip>

#include "ui/icons.h"
#include "ui/plain_text.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

NavItem::NavItem(const QString& key, const QString& title, const QString& iconName, const QString& toolTip,
                 std::function<void(const QString&)> navigate, QWidget* parent)
    : QWidget(parent), key_(key), navigate_(std::move(navigate)) {
    setObjectName(QStringLiteral("nav_") + key);
    setFixedHeight(36);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setToolTip(PlainToolTip(toolTip));
    // The toolkit's own tooltip comes sooner than the sidebar wants: the item
    // shows its tooltip itself once the pointer has rested long enough.
    tipTimer_ = new QTimer(this);
    tipTimer_->setSingleShot(true);
    tipTimer_->setInterval(kToolTipDelayMs);
    connect(tipTimer_, &QTimer::timeout, this, [this] {
        // Both conditions are read when the timer fires, as the pointer or the text may have
        // changed during the wait.
        if (hovered_ && !this->toolTip().isEmpty()) QToolTip::showText(QCursor::pos(), this->toolTip(), this);
    });
    icon_ = new Icon(iconName, 17, QBrush(Th::Text2));
    label_ = U::T(title, 13, Th::Text2, 500);
    auto* row = new QHBoxLayout(this);
    // The 3-wide indicator and its 8 of margin sit left of the icon.
    row->setContentsMargins(2 + 3 + 8, 0, 10, 0);
    row->setSpacing(11);
    row->addWidget(icon_, 0, Qt::AlignVCenter);
    row->addWidget(label_, 1, Qt::AlignVCenter);
}

QSize NavItem::sizeHint() const {
    return {QWidget::sizeHint().width(), 36};
}

// Active is tested first, so hovering over the active item does not change its face.
QColor NavItem::Background() const {
    if (active_) return Th::WithAlpha(Th::Accent, .1);
    if (hovered_) return Th::WithAlpha(Th::Surface2, .9);
    return Qt::transparent;
}

void NavItem::SetActive(bool active) {
    active_ = active;
    icon_->SetStroke(QBrush(active ? Th::Accent : Th::Text2));
    label_->SetColor(active ? Th::Text : Th::Text2);
    QFont font = label_->font();
    font.setWeight(active ? QFont::DemiBold : QFont::Medium);
    label_->setFont(font);
    indicator_ = Th::Accent;
    update();
}

void NavItem::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Half a pixel in, so the 1-wide focus line covers whole pixels: at height 36 the edges lie at
    // 0.5 and 35.5.
    const QRectF face = QRectF(rect()).adjusted(.5, .5, -.5, -.5);
    QPainterPath path;
    path.addRoundedRect(face, 9, 9);
    p.fillPath(path, Background());
    if (focused_) p.strokePath(path, QPen(Th::WithAlpha(Th::Accent, .7), 1));
    if (active_) {
        // Fits the space the left margin reserves. In an item 36 high the bar runs from 7 to 29.
        const QRectF bar(2, 7, 3, height() - 14);
        if (Th::Glow) {
            // A soft halo in place of the shadow: widening strokes, fading out.
            for (int i = 5; i >= 1; --i) {
                QPainterPath halo;
                halo.addRoundedRect(bar.adjusted(-i, -i, i, i), 2 + i, 2 + i);
                // The widest shape comes first at alpha 0.048 and the narrowest last at 0.24; they
                // overlap, so the halo grows denser towards the bar.
                p.fillPath(halo, Th::WithAlpha(Th::Accent, .8 * 0.06 * (6 - i)));
            }
        }
        QPainterPath indicator;
        indicator.addRoundedRect(bar, 2, 2);
        p.fillPath(indicator, Th::Accent);
    }
}

// The toolkit's tooltip event is always consumed, so QWidget never shows the tip early. It only
// restarts the timer when the pointer is still here, no wait is running and no tip is visible,
// which lets a tip that has vanished come back.
bool NavItem::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        if (!tipTimer_->isActive() && !QToolTip::isVisible() && hovered_) tipTimer_->start();
        return true;
    }
    return QWidget::event(event);
}

void NavItem::enterEvent(QEnterEvent*) {
    hovered_ = true;
    tipTimer_->start();
    update();
}

void NavItem::leaveEvent(QEvent*) {
    hovered_ = false;
    // Leaving before the delay is over cancels the pending tip.
    tipTimer_->stop();
    update();
}

// Releasing outside the item does nothing, so a press can be taken back by dragging away.
void NavItem::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && navigate_) navigate_(key_);
}

// Without a callback these keys go to QWidget like the others.
void NavItem::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        navigate_) {
        navigate_(key_);
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void NavItem::focusInEvent(QFocusEvent* event) {
    focused_ = true;
    update();
    QWidget::focusInEvent(event);
}

void NavItem::focusOutEvent(QFocusEvent* event) {
    focused_ = false;
    update();
    QWidget::focusOutEvent(event);
}

}  // namespace kz::ui
