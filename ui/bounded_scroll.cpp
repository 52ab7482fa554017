/*
 * Offers the content's own height, capped at the maximum height, as the view's preferred height,
 * so that scrolling starts only past the cap.
 */
#include "ui/bounded_scroll.h"

#include <algorithm>

namespace kz::ui {

BoundedScroll::BoundedScroll(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setWidgetResizable(true);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QScrollArea { background: transparent; }"));
}

int BoundedScroll::ContentHeight(int w) const {
    const QWidget* content = widget();
    if (!content) return 0;
    const int h = content->hasHeightForWidth() ? content->heightForWidth(w) : content->sizeHint().height();
    return std::max({h, content->minimumSizeHint().height(), content->minimumHeight(), 0});
}

int BoundedScroll::heightForWidth(int w) const {
    // Content 900 high under a maximum of 600 gives 600, and the remaining 300 scroll.
    return std::min(ContentHeight(w), maximumHeight());
}

QSize BoundedScroll::sizeHint() const {
    // At width 0 wrapped text could not be measured sensibly, so 400 is used.
    const int w = width() > 0 ? width() : 400;
    return QSize(w, heightForWidth(w));
}

}  // namespace kz::ui
