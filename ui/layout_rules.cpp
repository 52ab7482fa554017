/*
 * Works out sizes first and rectangles after, for a two-child row and for a grid. SpreadMeasure
 * and GridMeasure ask the children through callbacks; SpreadArrange and GridCell take that result
 * with the final size and do not ask again, so it must come from a measure of the same children.
 */
#include "ui/layout_rules.h"

#include <algorithm>
#include <cmath>

namespace kz::ui::LayoutRules {

SpreadResult SpreadMeasure(double W, double H, const Measure& left, const Measure& right) {
    SpreadResult r;
    if (!left) return r;
    if (!right) {
        r.left = left(QSizeF(W, H));
        r.size = r.left;
        return r;
    }
    // The right child goes first, because the width it takes decides what remains for the left
    // one.
    r.right = right(QSizeF(W, H));
    const QSizeF leftWanted = left(QSizeF(Unlimited, H));
    const bool finite = std::isfinite(W);
    // The left child counts for at most 180, so a wider one is narrowed before the pair stacks.
    // With W 400 and a right child of 220, 166 remain: a left child wanting 300 stacks, one
    // wanting 150 does not.
    r.stacked = finite && std::min(leftWanted.width(), 180.0) > W - r.right.width() - kSpreadGap;
    if (r.stacked) {
        r.left = left(QSizeF(W, Unlimited));
        r.right = right(QSizeF(W, Unlimited));
        r.size = QSizeF(std::max(r.left.width(), r.right.width()), r.left.height() + kStackGap + r.right.height());
        return r;
    }
    const double leftWidth = finite ? std::max(0.0, W - r.right.width() - kSpreadGap) : Unlimited;
    r.left = left(QSizeF(leftWidth, H));
    const double width = finite ? W : r.left.width() + kSpreadGap + r.right.width();
    r.size = QSizeF(width, std::max(r.left.height(), r.right.height()));
    return r;
}

SpreadPlacement SpreadArrange(const SpreadResult& m, double W, double H, bool hasRight, bool rightTop) {
    SpreadPlacement p;
    if (!hasRight) {
        p.left = QRectF(0, 0, W, H);
        return p;
    }
    if (m.stacked) {
        p.left = QRectF(0, 0, W, m.left.height());
        p.right = QRectF(0, m.left.height() + kStackGap, std::min(W, m.right.width()), m.right.height());
        return p;
    }
    p.left = QRectF(0, 0, std::max(0.0, W - m.right.width() - kSpreadGap), H);
    const double y = rightTop ? 0 : std::max(0.0, (H - m.right.height()) / 2);
    p.right = QRectF(W - m.right.width(), y, m.right.width(), m.right.height());
    return p;
}

int Columns(double width, int childCount, const GridSettings& s) {
    if (!std::isfinite(width)) return s.maxColumns;
    // n cells need n * minCell + (n - 1) * gap, hence the gap added to the width: at the default
    // settings 700 gives 714 / 234, room for 3 columns, and 600 has room for 2.
    const double n = std::floor((width + s.gap) / (s.gap + s.minCell));
    if (n <= 0) return 1;
    // Compared as doubles so that a huge width is capped before the cast to int.
    return static_cast<int>(std::min(n, static_cast<double>(std::max(1, std::min(childCount, s.maxColumns)))));
}

GridResult GridMeasure(double W, int childCount, const GridSettings& s,
                       const std::function<double(int, double)>& heightFor) {
    GridResult r;
    r.columns = std::max(1, Columns(W, childCount, s));
    const int c = r.columns;
    r.cellWidth = std::isfinite(W) ? (W - s.gap * (c - 1)) / c : s.minCell;
    for (int i = 0; i < childCount; ++i) {
        const auto row = static_cast<std::size_t>(i / c);
        if (row >= r.rowHeights.size()) r.rowHeights.push_back(0);
        r.rowHeights[row] = std::max(r.rowHeights[row], heightFor(i, r.cellWidth));
    }
    double height = 0;
    for (double rowHeight : r.rowHeights) height += rowHeight;
    if (r.rowHeights.size() >= 2) height += s.gap * static_cast<double>(r.rowHeights.size() - 1);
    const double width = std::isfinite(W) ? W : r.cellWidth * c + s.gap * (c - 1);
    r.size = QSizeF(width, height);
    return r;
}

QRectF GridCell(const GridResult& m, double W, const GridSettings& s, int i) {
    const int c = std::max(1, m.columns);
    // The cell width follows the final W, while columns and row heights stay as measured. With 3
    // columns, gap 14 and W 700, child 4 gets a 224 wide cell at x 238 in the second row.
    const double cell = (W - s.gap * (c - 1)) / c;
    const auto row = static_cast<std::size_t>(i / c);
    const int column = i % c;
    double y = 0;
    for (std::size_t k = 0; k < row && k < m.rowHeights.size(); ++k) y += m.rowHeights[k] + s.gap;
    const double h = row < m.rowHeights.size() ? m.rowHeights[row] : 0;
    return {column * (cell + s.gap), y, cell, h};
}

}  // namespace kz::ui::LayoutRules
