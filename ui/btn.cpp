/*
 * Draws a push button and turns mouse and keyboard input into clicks. Event handlers keep the
 * hover and press flags; Refresh derives the glow from them and asks for a repaint, and paintEvent
 * picks the colours from the same flags plus the focus. A click by mouse or key ends in
 * RaiseClick, which runs the registered callbacks in order and then emits the signal. Changes to
 * kind, text or icon also pass through Refresh.
 */
#include "ui/btn.h"

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetricsF>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <cmath>

#include "ui/icons.h"
#include "ui/kept_shadow.h"
#include "ui/plain_text.h"
#include "ui/theme.h"

namespace kz::ui {

namespace {

// Gap between icon and label. sizeHint and paintEvent must use the same value, or the content
// would not fill the space reserved for it.
constexpr double kSpacing = 7;

}  // namespace

Btn::Btn(const QString& text, std::function<void()> onClick, BtnKind kind, const QString& iconName, const QString& size,
         const QString& toolTip, QWidget* parent)
    : QWidget(parent), kind_(kind), text_(text), hasLabel_(!text.isEmpty()), iconName_(iconName), size_(size) {
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    // Moves must arrive without a button held too, since mouseMoveEvent corrects the hover flag
    // from the pointer's position.
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    // The fixed policy makes sizeHint the button's size in a layout, so whatever changes the hint
    // has to call updateGeometry.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!toolTip.isEmpty()) setToolTip(PlainToolTip(toolTip));
    if (onClick) Click(std::move(onClick));
    Refresh();
}

void Btn::SetKind(BtnKind kind) {
    if (kind == kind_) return;
    kind_ = kind;
    Refresh();
}

void Btn::Text(const QString& text) {
    // A button built without text stays icon-only and ignores new text. One built with text may be
    // set to an empty string and get a label again later.
    if (!hasLabel_ || text == text_) return;
    text_ = text;
    updateGeometry();
    Refresh();
}

void Btn::SetIconName(const QString& name) {
    if (name == iconName_) return;
    iconName_ = name;
    updateGeometry();
    Refresh();
}

void Btn::Click(std::function<void()> callback) {
    // Empty functions are dropped here because RaiseClick calls each stored one without checking.
    if (callback) callbacks_.push_back(std::move(callback));
}

BtnColors Btn::ColorsFor(BtnKind kind, bool hovered, bool pressed, bool focused) {
    BtnColors c;
    switch (kind) {
        case BtnKind::Primary:
            // Pressed is tested before hovered because a press sets both flags.
            c.fill = pressed ? Th::AccentLo : hovered ? Th::AccentHi : Th::Accent;
            c.text = Th::AccentInk;
            c.border = c.fill;
            break;
        case BtnKind::Secondary:
            c.fill = (pressed || hovered) ? Th::Surface3 : Th::Surface2;
            c.text = Th::Text;
            c.border = hovered ? Th::Muted : Th::LineStrong;
            break;
        case BtnKind::Ghost:
            c.fill = pressed ? Th::Surface3 : hovered ? Th::Surface2 : QColor(Qt::transparent);
            c.text = hovered ? Th::Text : Th::Text2;
            c.border = QColor(Qt::transparent);
            break;
        case BtnKind::Danger:
            c.fill = Th::WithAlpha(Th::Bad, hovered ? 0.18 : 0.08);
            c.text = Th::Bad;
            c.border = Th::WithAlpha(Th::Bad, 0.5);
            break;
    }
    // Focus shows as an accent border. Primary is left out, as its border matches its fill.
    if (focused && kind != BtnKind::Primary) c.border = Th::Accent;
    return c;
}

std::optional<BtnGlow> Btn::GlowFor(BtnKind kind, bool enabled, bool hovered) {
    if (!enabled || !Th::Glow) return std::nullopt;
    // Primary glows even at rest, with blur 16 growing to 26 under the pointer; the other kinds
    // glow only while hovered.
    if (kind == BtnKind::Primary) return BtnGlow{hovered ? 26.0 : 16.0, Th::WithAlpha(Th::Accent, 0.45)};
    if (!hovered) return std::nullopt;
    return BtnGlow{14.0, Th::WithAlpha(kind == BtnKind::Danger ? Th::Bad : Th::Accent, 0.18)};
}

QFont Btn::LabelFont() const {
    return Th::Font(Th::Sans, Small() ? 12 : Large() ? 14.5 : 13, 600);
}

QSize Btn::sizeHint() const {
    const double padX = Small() ? 10 : Large() ? 20 : 14;
    const double padY = Small() ? 5 : Large() ? 11 : 8;
    const bool showIcon = Icons::Get(iconName_) != nullptr;
    const bool showLabel = hasLabel_ && !text_.isEmpty();
    const QFontMetricsF metrics(LabelFont());
    double w = 0;
    double h = 0;
    if (showIcon) {
        w += IconSize();
        h = IconSize();
    }
    if (showLabel) {
        if (showIcon) w += kSpacing;
        w += metrics.horizontalAdvance(text_);
        h = std::max(h, metrics.height());
    }
    // With neither icon nor label the button still gets the height of one text line.
    if (!showIcon && !showLabel) h = metrics.height();
    // The extra 2 leaves a pixel for the border on each side. At the default size, a label 40 wide
    // and 16 high gives 40 + 28 + 2 = 70 by 16 + 16 + 2 = 34.
    return {static_cast<int>(std::ceil(w + 2 * padX + 2)), static_cast<int>(std::ceil(h + 2 * padY + 2))};
}

void Btn::Refresh() {
    // The glow is an outer shadow; Qt draws it around the widget.
    if (const auto glow = GlowFor(kind_, isEnabled(), hovered_)) {
        // An effect already in place is reused, so a hover change only adjusts its blur and
        // colour. The widget owns the effect.
        auto* effect = qobject_cast<QGraphicsDropShadowEffect*>(graphicsEffect());
        if (!effect) {
            effect = new KeptShadowEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOffset(0, 0);
        effect->setBlurRadius(glow->blur);
        effect->setColor(glow->color);
    } else if (graphicsEffect()) {
        // Qt deletes the old effect when another, or null, is set.
        setGraphicsEffect(nullptr);
    }
    update();
}

void Btn::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.45);
    const BtnColors colors = ColorsFor(kind_, hovered_, pressed_, hasFocus());

    const double radius = Small() ? 7 : 9;
    // The pen is centred on the outline: inset by half a pixel, its one-pixel line covers whole
    // pixels and stays inside the widget.
    const QRectF face = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(face, radius, radius);
    painter.fillPath(shape, colors.fill);
    painter.setPen(QPen(colors.border, 1));
    painter.drawPath(shape);

    const bool showIcon = Icons::Get(iconName_) != nullptr;
    const bool showLabel = hasLabel_ && !text_.isEmpty();
    const QFont font = LabelFont();
    const QFontMetricsF metrics(font);
    const double textWidth = showLabel ? metrics.horizontalAdvance(text_) : 0;
    const double contentWidth = (showIcon ? IconSize() : 0) + (showIcon && showLabel ? kSpacing : 0) + textWidth;
    // Icon, gap and label are centred as one group: content 60 wide in a button of 100 starts at
    // 20.
    double x = (width() - contentWidth) / 2;
    const double midY = height() / 2.0;
    if (showIcon) {
        Icons::Paint(painter, iconName_, QRectF(x, midY - IconSize() / 2, IconSize(), IconSize()), colors.text);
        x += IconSize() + kSpacing;
    }
    if (showLabel) {
        painter.setFont(font);
        painter.setPen(colors.text);
        // Centred on the cap height, so the label sits in the optical middle.
        const double baseline = midY + (metrics.capHeight()) / 2;
        painter.drawText(QPointF(x, baseline), text_);
    }
}

void Btn::enterEvent(QEnterEvent*) {
    hovered_ = true;
    Refresh();
}

void Btn::leaveEvent(QEvent*) {
    hovered_ = false;
    // Dropping the press as well means that a release after the pointer has left raises no click.
    pressed_ = false;
    Refresh();
}

void Btn::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    pressed_ = true;
    // The release needs the hover flag for a click, so a press sets it even if no enter event came
    // first.
    hovered_ = true;
    Refresh();
    event->accept();
}

void Btn::mouseMoveEvent(QMouseEvent* event) {
    // While the button holds the mouse Qt sends no leave: leaving the face
    // with the button down counts as exiting.
    const bool inside = rect().contains(event->position().toPoint());
    if (inside != hovered_) {
        hovered_ = inside;
        // Dragging out cancels the press for good: coming back restores the hover, but the release
        // then raises no click.
        if (!inside) pressed_ = false;
        Refresh();
    }
    QWidget::mouseMoveEvent(event);
}

void Btn::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    // The press is remembered, then cleared and repainted before RaiseClick, because a callback
    // may delete the button. After that call only the event may be touched, not the members.
    const bool wasPressed = pressed_;
    pressed_ = false;
    if (!rect().contains(event->position().toPoint())) hovered_ = false;
    Refresh();
    if (wasPressed && hovered_ && isEnabled()) RaiseClick();
    event->accept();
}

void Btn::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && isEnabled() && hasFocus()) {
        event->accept();
        RaiseClick();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Btn::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // A repaint is enough here: focus changes the border colour, but neither the glow nor the
    // size.
    update();
}

void Btn::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void Btn::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // Clearing the flags keeps a disabled button from coming back with an old hover or press.
        // Refresh runs in both directions, since the glow depends on the enabled state.
        if (!isEnabled()) hovered_ = pressed_ = false;
        Refresh();
    }
    QWidget::changeEvent(event);
}

void Btn::RaiseClick() {
    // A callback may delete the button: work on a copy.
    const auto callbacks = callbacks_;
    // Becomes null once the button is destroyed; the remaining callbacks and the signal are then
    // skipped. Because the loop runs over a copy, a callback added during a click first runs at
    // the next one.
    QPointer<Btn> self(this);
    for (const auto& callback : callbacks) {
        callback();
        if (!self) return;
    }
    emit clicked();
}

}  // namespace kz::ui
