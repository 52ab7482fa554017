/*
 * Paints and runs an on/off switch whose logical state changes at once while the knob slides after
 * it. Mouse and keyboard input both go through SetChecked, which flips checked_, starts or skips
 * the slide and then, if asked, tells the callbacks and emits the signal. The timer moves
 * position_ towards the end given by checked_, and paintEvent derives the knob, the colours and
 * the glow from position_ alone.
 */
#include "ui/switch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QTimer>

#include <cmath>

#include "ui/theme.h"

namespace kz::ui {

// The position starts at its end, so a new switch shows its state without sliding.
Switch::Switch(bool checked, QWidget* parent) : QWidget(parent), checked_(checked), position_(checked ? 1 : 0) {
    setFixedSize(sizeHint());
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize Switch::sizeHint() const {
    return {kTrackWidth + 2 * kMargin, kTrackHeight + 2 * kMargin};
}

bool Switch::Animating() const {
    return timer_ && timer_->isActive();
}

void Switch::Toggled(std::function<void(bool)> callback) {
    if (callback) callbacks_.push_back(std::move(callback));
}

double Switch::EaseStep(double position, double target) {
    const double next = position + (target - position) * 0.35;
    // Snaps to the exact target, since steps of 35% alone would only creep closer. From 0 to 1 it
    // goes 0.35, 0.5775 and so on, arriving at the eleventh step.
    return std::abs(target - next) < 0.01 ? target : next;
}

void Switch::SetChecked(bool checked, bool raise) {
    // Setting the current state again notifies nobody, which also ends loops between controls that
    // set each other.
    if (checked == checked_) return;
    checked_ = checked;
    const double target = checked ? 1 : 0;
    if (timer_) timer_->stop();
    if (Th::ReduceMotion) {
        position_ = target;
        update();
    } else {
        if (!timer_) {
            timer_ = new QTimer(this);
            timer_->setInterval(16);
            connect(timer_, &QTimer::timeout, this, [this] {
                // Read at each tick, because the timer is created once and serves both directions;
                // a change halfway turns the knob round from where it is.
                const double end = checked_ ? 1 : 0;
                position_ = EaseStep(position_, end);
                // The exact comparison works because EaseStep returns the target itself at the
                // end.
                if (position_ == end) timer_->stop();
                update();
            });
        }
        timer_->start();
    }
    if (!raise) return;
    // A copy, because a callback may register another one or delete the switch, and either would
    // upset a loop over the member.
    const auto callbacks = callbacks_;
    QPointer<Switch> self(this);
    for (const auto& callback : callbacks) {
        callback(checked);
        // A callback has deleted the switch, so no member may be touched and the signal is not
        // sent.
        if (!self) return;
    }
    emit toggled(checked);
}

QColor Switch::TrackColor(double p) {
    const QColor a = Th::Surface3;
    const QColor b = Th::Accent;
    // Each channel moves linearly from the off colour at 0 to the accent at 1.
    auto mix = [p](int from, int to) { return static_cast<int>(from + (to - from) * p); };
    return {mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue())};
}

double Switch::KnobX(double p) {
    // The knob is 16 wide with 3 to spare on either side: it starts at 3 and, at p = 1, ends 3
    // short of the track's right edge.
    return (kTrackWidth - 16 - 6) * p + 3;
}

void Switch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setOpacity(isEnabled() ? 1.0 : 0.4);
    painter.translate(kMargin, kMargin);
    const double p = position_;
    const double w = kTrackWidth;
    const double h = kTrackHeight;
    const double r = h / 2;
    // Border, glow and knob colour switch at the halfway point, while the track's fill blends
    // gradually.
    const bool on = p > 0.5;

    QPainterPath track;
    track.addRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), r - 0.5, r - 0.5);
    if (on && Th::Glow) painter.strokePath(track, QPen(Th::WithAlpha(Th::Accent, 0.25), 4));
    painter.fillPath(track, TrackColor(p));
    painter.strokePath(track, QPen(on ? Th::Accent : Th::LineStrong, 1));

    painter.setPen(Qt::NoPen);
    painter.setBrush(on ? Th::AccentInk : Th::Text2);
    painter.drawEllipse(QRectF(KnobX(p), (h - 16) / 2, 16, 16));

    if (hasFocus()) {
        QPainterPath ring;
        ring.addRoundedRect(QRectF(-2, -2, w + 4, h + 4), r + 2, r + 2);
        painter.strokePath(ring, QPen(Th::Accent, 1));
    }
}

void Switch::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && isEnabled()) {
        SetChecked(!checked_, true);
        event->accept();
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void Switch::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && isEnabled() && hasFocus()) {
        event->accept();
        SetChecked(!checked_, true);
        return;
    }
    QWidget::keyPressEvent(event);
}

void Switch::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The focus ring is drawn only while focused, so gaining or losing focus needs a repaint.
    update();
}

void Switch::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

void Switch::changeEvent(QEvent* event) {
    // The opacity drops to 0.4 when disabled.
    if (event->type() == QEvent::EnabledChange) update();
    QWidget::changeEvent(event);
}

}  // namespace kz::ui
