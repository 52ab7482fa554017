#pragma once
#include <QRect>
#include <QRegion>

#include <vector>

namespace kz::ui {

// The toolkit hands a fill or image draw of more than about a hundred spans
// to its thread pool, whose wake-ups cost more than the drawing itself when
// a frame repaints a few strips: such rectangles are drawn in bands of at
// most kBandRows rows, each one span a row.
inline constexpr int kBandRows = 64;

// The rectangles of `region` inside `bounds`, cut into bands of at most
// kBandRows rows.
std::vector<QRect> Bands(const QRegion& region, const QRect& bounds);

}  // namespace kz::ui
