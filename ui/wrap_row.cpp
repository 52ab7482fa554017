/*
 * Lays out child widgets in rows that wrap when the width runs out. Size hints, height-for-width
 * and final placement share Measure, which turns the non-empty children into plain items and
 * leaves the line breaking to ShellRules::WrapLayout, so the height reported for a width matches
 * what is later placed. Minimum size is worked out separately. Margins are removed before
 * measuring and added back afterwards. Alignment travels as a dynamic property on the child
 * widget.
 */
#include "ui/wrap_row.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kz::ui {

namespace {

constexpr const char* kVAlignProperty = "kzVAlign";

// Gives -1 for top, 1 for bottom and 0 for centre; spacers, nested layouts and widgets without the
// property count as centred.
int VAlignOf(QLayoutItem* item) {
    const QWidget* w = item->widget();
    if (!w) return 0;
    const QVariant v = w->property(kVAlignProperty);
    if (!v.isValid()) return 0;
    const auto a = static_cast<Qt::Alignment>(v.toInt());
    if (a & Qt::AlignTop) return -1;
    if (a & Qt::AlignBottom) return 1;
    return 0;
}

}  // namespace

WrapRow::WrapRow(double spacing, double lineGap, QWidget* parent)
    : MeasuredLayout(parent), spacing_(spacing), lineGap_(lineGap) {}

void WrapRow::SetVAlign(QWidget* child, Qt::Alignment alignment) {
    if (child) child->setProperty(kVAlignProperty, static_cast<int>(alignment));
}

ShellRules::WrapResult WrapRow::Measure(double width) const {
    std::vector<ShellRules::WrapItem> items;
    std::vector<QLayoutItem*> shown;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        shown.push_back(item);
        const QSize hint = item->sizeHint();
        ShellRules::WrapItem w;
        w.width = hint.width();
        w.wraps = item->hasHeightForWidth();
        w.height = w.wraps ? item->heightForWidth(hint.width()) : hint.height();
        // A wrapping child may shrink to 120 pixels or its own larger minimum; any other child
        // keeps its hinted width.
        w.minWidth = w.wraps ? std::max(120, item->minimumSize().width()) : hint.width();
        w.valign = VAlignOf(item);
        items.push_back(w);
    }
    // The index refers to `shown`, not `items_`, since empty items were dropped. Flooring 150.7 to
    // 150 asks for the height at a width that really fits.
    ShellRules::WrapResult r = ShellRules::WrapLayout(items, width, spacing_, lineGap_, [&](int i, double w) -> double {
        return shown[static_cast<std::size_t>(i)]->heightForWidth(static_cast<int>(std::floor(w)));
    });
    return r;
}

QSize WrapRow::sizeHint() const {
    return cache_.Hint([&] {
        // Unlimited width keeps every child on one line.
        const auto r = Measure(std::numeric_limits<double>::infinity());
        const QMargins m = contentsMargins();
        return QSize(static_cast<int>(std::ceil(r.width)) + m.left() + m.right(),
                     static_cast<int>(std::ceil(r.height)) + m.top() + m.bottom());
    });
}

QSize WrapRow::minimumSize() const {
    return cache_.Minimum([&] {
        // As narrow as the widest child that cannot wrap.
        int w = 0;
        for (QLayoutItem* item : items_) {
            if (item->isEmpty()) continue;
            // A wrapping child hinted at 300 asks for 120 here, one hinted at 80 asks for 80.
            w = std::max(
                w, item->hasHeightForWidth() ? std::min(120, item->sizeHint().width()) : item->minimumSize().width());
        }
        const QMargins m = contentsMargins();
        return QSize(w + m.left() + m.right(), 0);
    });
}

int WrapRow::heightForWidth(int width) const {
    return cache_.HeightForWidth(width, [&](int) {
        const QMargins m = contentsMargins();
        const auto r = Measure(std::max(0, width - m.left() - m.right()));
        return static_cast<int>(std::ceil(r.height)) + m.top() + m.bottom();
    });
}

void WrapRow::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    const QRect area = rect.marginsRemoved(contentsMargins());
    const auto r = Measure(area.width());
    std::size_t k = 0;
    for (QLayoutItem* item : items_) {
        if (item->isEmpty()) continue;
        // `k` advances only for non-empty items, so this skip must match the one in Measure or
        // children take each other's places.
        const auto& p = r.items[k++];
        item->setGeometry(QRect(area.x() + static_cast<int>(std::round(p.x)),
                                area.y() + static_cast<int>(std::round(p.y)), static_cast<int>(std::round(p.width)),
                                static_cast<int>(std::round(p.height))));
    }
    // Count lines by the items' starts at x = 0.
    int lines = 0;
    for (const auto& p : r.items)
        if (p.x == 0) ++lines;
    lines_ = lines;
}

}  // namespace kz::ui
