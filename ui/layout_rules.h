#pragma once
#include <QRectF>
#include <QSizeF>

#include <functional>
#include <limits>
#include <optional>
#include <vector>

// The arithmetic of the layout panels, free of widgets. An unlimited
// width or height is Unlimited (infinity).
namespace kz::ui::LayoutRules {

inline constexpr double Unlimited = std::numeric_limits<double>::infinity();

// How a child answers a measure: the size it wants within the space offered.
using Measure = std::function<QSizeF(QSizeF available)>;

// ---- SpreadPanel: one child left, one right; stacked when they do not fit.
inline constexpr double kSpreadGap = 14;
inline constexpr double kStackGap = 8;

struct SpreadResult {
    bool stacked = false;
    QSizeF size{0, 0};
    QSizeF left{0, 0};   // the left child's measured size
    QSizeF right{0, 0};  // the right child's measured size
};
// `left`/`right` may be empty (no child).
SpreadResult SpreadMeasure(double W, double H, const Measure& left, const Measure& right);

struct SpreadPlacement {
    QRectF left;
    QRectF right;
};
// Places the children of a measure in the final W x H; `rightTop` keeps the
// right child at the top instead of centring it vertically.
SpreadPlacement SpreadArrange(const SpreadResult& measured, double W, double H, bool hasRight, bool rightTop);

// ---- AutoGrid: a grid whose column count follows the width.
struct GridSettings {
    int maxColumns = 3;
    double gap = 14;
    double minCell = 220;
};

int Columns(double width, int childCount, const GridSettings& settings);

struct GridResult {
    int columns = 1;
    double cellWidth = 0;
    std::vector<double> rowHeights;
    QSizeF size;
};
// `heightFor(i, cellWidth)`: the height child i wants at that width.
GridResult GridMeasure(double W, int childCount, const GridSettings& settings,
                       const std::function<double(int, double)>& heightFor);
// Child i's cell in the final width W, from a measure's columns and rows.
QRectF GridCell(const GridResult& measured, double W, const GridSettings& settings, int i);

}  // namespace kz::ui::LayoutRules
