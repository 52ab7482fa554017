/*
 * Two Qt layouts that leave the arithmetic to LayoutRules and do the translation to and from Qt
 * items. In both, Measure hands the children's sizes to the rules; the size queries go through
 * cache_, while setGeometry measures again for the real rectangle, places the children and keeps
 * what the accessors report. Margins are taken off before measuring and added back to the sizes
 * returned.
 */
#include "ui/panels.h"

#include <QWidget>

#include <algorithm>
#include <cmath>

namespace kz::ui {

using namespace LayoutRules;

namespace {

// A Qt item answering a measure: at most the width offered, and the height
// it wants at that width.
Measure MeasureOf(QLayoutItem* item) {
    // An empty measure stands for a missing child, so a panel with one child or none can still be
    // measured.
    if (!item) return {};
    return [item](QSizeF available) {
        const QSize hint = item->sizeHint();
        double w = hint.width();
        // An infinite width skips this block, since casting it to int would be undefined.
        if (std::isfinite(available.width())) {
            w = std::min(w, available.width());
            // Raises the width to the item's minimum, as far as the offer allows. With a hint of
            // 100 and a minimum of 120, an offer of 200 gives 120 and an offer of 90 gives 90.
            w = std::max(
                w, static_cast<double>(std::min(item->minimumSize().width(), static_cast<int>(available.width()))));
        }
        const double h =
            item->hasHeightForWidth() ? item->heightForWidth(static_cast<int>(std::round(w))) : hint.height();
        return QSizeF(w, h);
    };
}

// Rounds up so that a fraction never costs the last pixel: 40.2 becomes 41. Infinity and NaN
// become Qt's largest layout size.
int Ceil(double v) {
    return std::isfinite(v) ? static_cast<int>(std::ceil(v)) : QLAYOUTSIZE_MAX;
}

// The rules place children from (0, 0); the origin moves the rounded rectangle to where the layout
// really stands.
QRect Snap(const QRectF& r, const QPoint& origin) {
    return QRect(origin + QPoint(static_cast<int>(std::round(r.x())), static_cast<int>(std::round(r.y()))),
                 QSize(static_cast<int>(std::round(r.width())), static_cast<int>(std::round(r.height()))));
}

}  // namespace

// ---- SpreadPanel ----

void SpreadPanel::addItem(QLayoutItem* item) {
    if (items_.size() >= 2) {
        // A third child has no place: give it back hidden rather than lose it.
        if (QWidget* w = item->widget()) w->hide();
        // Qt hands the item over to the layout, so a refused one has to be deleted here. Deleting
        // a widget's item does not delete the widget.
        delete item;
        return;
    }
    MeasuredLayout::addItem(item);
}

SpreadResult SpreadPanel::Measure(double w, double h) const {
    return SpreadMeasure(w, h, MeasureOf(itemAt(0)), MeasureOf(itemAt(1)));
}

QSize SpreadPanel::sizeHint() const {
    return cache_.Hint([&] {
        const QMargins m = contentsMargins();
        const QSizeF s = Measure(Unlimited, Unlimited).size;
        return QSize(Ceil(s.width()), Ceil(s.height())).grownBy(m);
    });
}

QSize SpreadPanel::minimumSize() const {
    return cache_.Minimum([&] {
        int w = 0;
        // Stacked children have a line each, so the wider minimum is enough and not the sum: 100
        // and 80 need 100.
        for (QLayoutItem* item : items_) w = std::max(w, item->minimumSize().width());
        // A right child that cannot wrap needs its whole line; one that wraps
        // (a row of buttons) goes onto further lines instead of being cut off.
        if (items_.size() == 2 && !items_.at(1)->hasHeightForWidth()) w = std::max(w, items_.at(1)->sizeHint().width());
        const QMargins m = contentsMargins();
        // heightForWidth takes the outer width and removes the margins itself, so they are added
        // before the call.
        return QSize(w + m.left() + m.right(), heightForWidth(w + m.left() + m.right()));
    });
}

int SpreadPanel::heightForWidth(int width) const {
    return cache_.HeightForWidth(width, [&](int) {
        const QMargins m = contentsMargins();
        const double inner = std::max(0, width - m.left() - m.right());
        const SpreadResult measured = Measure(inner, Unlimited);
        // A wrapping left child is measured at its own preferred width but placed
        // at the whole width left to it: its height is the one at that width, or
        // it gets room for lines it never draws.
        QLayoutItem* left = itemAt(0);
        // Without a wrapping left child the measured height already holds.
        if (!left || !left->hasHeightForWidth()) return Ceil(measured.size.height()) + m.top() + m.bottom();
        // Arranged here just to learn the width the left child will really get.
        const SpreadPlacement p = SpreadArrange(measured, inner, measured.size.height(), items_.size() == 2, false);
        const double leftHeight = left->heightForWidth(static_cast<int>(std::round(p.left.width())));
        // With a left height of 40 and a right one of 30, stacking needs 70 plus the gap, and side
        // by side needs 40.
        const double height = measured.stacked ? leftHeight + kStackGap + measured.right.height()
                                               : std::max(leftHeight, measured.right.height());
        return Ceil(height) + m.top() + m.bottom();
    });
}

void SpreadPanel::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // Measured again with the real size, so stacked_ describes the pass on screen and not an
    // earlier size query.
    const SpreadResult measured = Measure(inner.width(), inner.height());
    stacked_ = measured.stacked;
    const bool rightTop = items_.size() == 2 && (items_.at(1)->alignment() & Qt::AlignTop);
    const SpreadPlacement p = SpreadArrange(measured, inner.width(), inner.height(), items_.size() == 2, rightTop);
    if (QLayoutItem* left = itemAt(0)) left->setGeometry(Snap(p.left, inner.topLeft()));
    if (QLayoutItem* right = itemAt(1)) right->setGeometry(Snap(p.right, inner.topLeft()));
}

// ---- AutoGrid ----

void AutoGrid::SetMaxColumns(int columns) {
    // Zero or less becomes one column. The setters invalidate the layout because sizes worked out
    // with the old settings no longer hold.
    settings_.maxColumns = std::max(1, columns);
    invalidate();
}

void AutoGrid::SetGap(double gap) {
    settings_.gap = std::max(0.0, gap);
    invalidate();
}

void AutoGrid::SetMinCell(double minCell) {
    settings_.minCell = std::max(1.0, minCell);
    invalidate();
}

int AutoGrid::Columns(double width) const {
    return LayoutRules::Columns(width, count(), settings_);
}

GridResult AutoGrid::Measure(double w) const {
    // Gives the height of one child in a cell. The cast cuts the fraction, so wrapping text is
    // measured at 150 in a cell of 150.7 and never at more than the cell's width.
    return GridMeasure(w, count(), settings_, [this](int i, double cell) {
        QLayoutItem* item = items_.at(i);
        return item->hasHeightForWidth() ? static_cast<double>(item->heightForWidth(static_cast<int>(cell)))
                                         : static_cast<double>(item->sizeHint().height());
    });
}

QSize AutoGrid::sizeHint() const {
    return cache_.Hint([&] {
        const QSizeF s = Measure(Unlimited).size;
        return QSize(Ceil(s.width()), Ceil(s.height())).grownBy(contentsMargins());
    });
}

QSize AutoGrid::minimumSize() const {
    return cache_.Minimum([&] {
        int w = 0;
        // The narrowest form is a single column, as wide as the widest minimum among the children.
        for (QLayoutItem* item : items_) w = std::max(w, item->minimumSize().width());
        const QMargins m = contentsMargins();
        return QSize(w + m.left() + m.right(), heightForWidth(w + m.left() + m.right()));
    });
}

int AutoGrid::heightForWidth(int width) const {
    return cache_.HeightForWidth(width, [&](int) {
        const QMargins m = contentsMargins();
        return Ceil(Measure(std::max(0, width - m.left() - m.right())).size.height()) + m.top() + m.bottom();
    });
}

void AutoGrid::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect inner = rect.marginsRemoved(contentsMargins());
    // Kept for LastColumns and RowHeights; the loop below places the cells from this same result.
    last_ = Measure(inner.width());
    for (int i = 0; i < count(); ++i) {
        items_.at(i)->setGeometry(Snap(GridCell(last_, inner.width(), settings_, i), inner.topLeft()));
    }
}

}  // namespace kz::ui
