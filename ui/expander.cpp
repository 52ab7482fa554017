/*
 * Shows a clickable header bar with a chevron over a body that stays hidden until opened. Mouse,
 * focus and key events on the bar arrive through an event filter, which either repaints or flips
 * the state. Changes of the open state run through SetExpanded, which updates the body, then the
 * chevron through Paint, and tells listeners last.
 */
#include "ui/expander.h"

#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/border.h"
#include "ui/icons.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

Expander::Expander(TextBlock* header, QWidget* content, QWidget* parent)
    : QWidget(parent), header_(header), content_(content) {
    chevron_ = new Icon(QStringLiteral("chevron-right"), 14, QBrush(Th::Text2));
    QWidget* row = U::Row(8, {chevron_, header_});
    bar_ = new Border(row);
    bar_->layout()->setAlignment(row, Qt::AlignVCenter);
    bar_->setObjectName(QStringLiteral("expanderHeader"));
    bar_->SetRadius(8);
    bar_->SetPadding(QMargins(10, 0, 10, 0));
    bar_->setMinimumHeight(36);
    bar_->setCursor(Qt::PointingHandCursor);
    bar_->setFocusPolicy(Qt::StrongFocus);
    // Clicks and keys on the bar reach Toggle through this filter alone; the focus policy above is
    // what lets the bar receive keys.
    bar_->installEventFilter(this);

    body_ = new Border(content_);
    body_->setObjectName(QStringLiteral("expanderContent"));
    body_->SetRadius(8);
    body_->SetPadding(QMargins(12, 10, 12, 10));
    body_->setVisible(false);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    layout->addWidget(bar_);
    layout->addWidget(body_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    Paint();
}

QWidget* Expander::HeaderBar() const {
    return bar_;
}

void Expander::SetExpanded(bool expanded) {
    // Setting the current state again emits nothing, so a listener may call back with the value it
    // was given without starting a loop.
    if (expanded == expanded_) return;
    expanded_ = expanded;
    body_->setVisible(expanded_);
    Paint();
    emit expandedChanged(expanded_);
}

void Expander::Paint() {
    bar_->SetFill(hovered_ ? Th::Surface2 : Th::WithAlpha(Th::Surface2, 0.55));
    bar_->SetStroke(hovered_ || bar_->hasFocus() ? Th::LineStrong : Th::Line, 1);
    body_->SetFill(Qt::transparent);
    body_->SetStroke(Th::Line, 1);
    chevron_->SetIconName(expanded_ ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"));
}

bool Expander::eventFilter(QObject* watched, QEvent* event) {
    if (watched != bar_) return QWidget::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::Enter:
            hovered_ = true;
            Paint();
            break;
        case QEvent::Leave:
            hovered_ = false;
            Paint();
            break;
        case QEvent::FocusIn:
        case QEvent::FocusOut:
            Paint();
            break;
        case QEvent::MouseButtonRelease:
            // A press dragged off the bar and released outside does nothing, as the release point
            // must still lie inside the bar's rectangle.
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton &&
                bar_->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
                Toggle();
                // Returning true keeps the event from the bar; hover and focus events break out
                // instead, so the bar still handles them itself.
                return true;
            }
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) {
                Toggle();
                return true;
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kz::ui
