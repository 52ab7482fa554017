#include "ui/page.h"

#include <QLayout>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ui/main_window.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

Page::~Page() {
    // A view placed in the window belongs to it; one never placed is ours.
    if (view_ && !view_->parent()) delete view_.data();
}

QWidget* Page::View() {
    if (!view_) view_ = Wrap(Build());
    return view_;
}

void Page::DropView() {
    if (!view_) return;
    QWidget* old = view_;
    view_ = nullptr;
    old->hide();
    old->deleteLater();
}

QWidget* Page::Wrap(QWidget* body) {
    TextBlock* subtitle = nullptr;
    const QString sub = Subtitle();
    if (!sub.isEmpty()) {
        subtitle = U::T(sub, 13.5, Th::Text2, 400, true);
        subtitle->setObjectName(QStringLiteral("pageSubtitle"));
        subtitle->setMaximumWidth(860);
    }
    TextBlock* title = U::H1(Title());
    title->setObjectName(QStringLiteral("pageTitle"));
    QWidget* heading = U::Col(6, {title, subtitle});
    QWidget* headingRow = U::Spread(heading, HeaderActions());
    headingRow->setObjectName(QStringLiteral("pageHeading"));

    QWidget* column = U::Col(18, {headingRow, body});
    column->setObjectName(QStringLiteral("pageColumn"));
    column->layout()->setContentsMargins(32, 26, 32, 40);
    // A short page keeps its content at the top of a tall viewport.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);

    // Made where it is shown: moving it there once it has its content would
    // style the whole page a second time.
    auto* scroll = new QScrollArea(W ? W->PageHost() : nullptr);
    scroll->setObjectName(QStringLiteral("pageScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setWidget(column);
    // The window's backdrop shows through (setWidget turns the content's fill on).
    column->setAutoFillBackground(false);
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setAutoFillBackground(false);
    return scroll;
}

}  // namespace kz::ui
