/*
 * Shows a clickable header and defers making its content until it is needed. The header has no
 * click signal of its own here, so the event filter turns a left-button release on it into
 * SetOpen, which builds, shows or hides the content and swaps the chevron.
 */
#include "ui/pages/optimization/lazy_expander.h"

#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "ui/icons.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

LazyExpander::LazyExpander(const QString& header, std::function<QWidget*()> build, QWidget* parent)
    : QWidget(parent), build_(std::move(build)) {
    chevron_ = new Icon(QStringLiteral("chevron-right"), 14, QBrush(Th::Text2));
    header_ = U::Row(6, {chevron_, U::T(header, 12, Th::Text2, 400)});
    header_->setObjectName(QStringLiteral("expanderHeader"));
    header_->setCursor(Qt::PointingHandCursor);
    header_->installEventFilter(this);
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(0);
    layout_->addWidget(header_, 0, Qt::AlignLeft);
}

void LazyExpander::SetOpen(bool open) {
    if (open == open_) return;
    open_ = open;
    // Content is kept after closing, so its state survives reopening. If the builder returned
    // null, the next opening calls it again.
    if (open && !content_ && build_) {
        content_ = build_();
        if (content_) layout_->addWidget(content_);
    }
    if (content_) content_->setVisible(open);
    chevron_->SetIconName(open ? QStringLiteral("chevron-down") : QStringLiteral("chevron-right"));
}

bool LazyExpander::eventFilter(QObject* watched, QEvent* event) {
    if (watched == header_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // Returning true stops the release from reaching the header.
        SetOpen(!open_);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kz::ui
