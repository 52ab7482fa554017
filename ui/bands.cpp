/*
 * Clips each rectangle of the region to the bounds and slices it: 150 rows become bands of 64, 64
 * and 22.
 */
#include "ui/bands.h"

#include <algorithm>

namespace kz::ui {

std::vector<QRect> Bands(const QRegion& region, const QRect& bounds) {
    std::vector<QRect> bands;
    for (const QRect& part : region) {
        const QRect r = part.intersected(bounds);
        // A rectangle outside `bounds` gives an empty intersection, whose bottom lies above its
        // top, and adds no band.
        for (int top = r.top(); top <= r.bottom(); top += kBandRows)
            bands.emplace_back(QPoint(r.left(), top), QPoint(r.right(), std::min(r.bottom(), top + kBandRows - 1)));
    }
    return bands;
}

}  // namespace kz::ui
