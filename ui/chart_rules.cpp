/*
 * Does the arithmetic of the charts: SampleRing keeps the latest samples, and Geometry gives the
 * horizontal layout that Point and HoverIndex share, so drawing and pointer lookup agree. The ring
 * and bar functions work from their arguments alone.
 */
#include "ui/chart_rules.h"

#include <algorithm>
#include <cmath>

namespace kz::ui::ChartRules {

// A capacity of 0 becomes 1, since the index arithmetic takes remainders by the size.
SampleRing::SampleRing(std::size_t capacity) : values_(std::max<std::size_t>(capacity, 1), 0.0) {}

void SampleRing::Push(double value) {
    values_[next_] = value;
    next_ = (next_ + 1) % values_.size();
    if (count_ < values_.size()) ++count_;
}

void SampleRing::Clear() {
    count_ = 0;
    next_ = 0;
}

double SampleRing::At(std::size_t i) const {
    if (i >= count_) return 0;
    // The size is added before subtracting so the unsigned result cannot wrap: capacity 5, next_ 1
    // and 3 samples give slot 3.
    const std::size_t oldest = (next_ + values_.size() - count_) % values_.size();
    return values_[(oldest + i) % values_.size()];
}

double SampleRing::Largest() const {
    double largest = 0;
    // Starting from the first sample keeps the result right when all are negative.
    for (std::size_t i = 0; i < count_; ++i) largest = i == 0 ? At(i) : std::max(largest, At(i));
    return largest;
}

double ScaleTop(const SampleRing& samples, bool fixedMax, double max) {
    if (fixedMax) return max;
    return std::max(samples.Largest() * 1.15, 1.0);
}

ChartGeometry Geometry(const SampleRing& samples, double w) {
    const double capacity = static_cast<double>(samples.Capacity());
    const double step = capacity > 1 ? w / (capacity - 1) : w;
    // With capacity 60, 10 samples and w 590, step is 10 and x0 is 500, so the newest sits at 590.
    return {step, (capacity - static_cast<double>(samples.Count())) * step};
}

QPointF Point(const SampleRing& samples, std::size_t i, double w, double h, double top) {
    const ChartGeometry g = Geometry(samples, w);
    const double ratio = top > 0 ? std::clamp(samples.At(i) / top, 0.0, 1.0) : 0.0;
    // Leaves 2 units free above and below: for h 100, y runs from 98 at ratio 0 to 2 at ratio 1.
    return {g.x0 + static_cast<double>(i) * g.step, h - 2 - ratio * (h - 4)};
}

long HoverIndex(const SampleRing& samples, double x, double w) {
    if (samples.Count() == 0) return -1;
    const ChartGeometry g = Geometry(samples, w);
    if (x < g.x0 || g.step <= 0) return -1;
    const double index = std::nearbyint((x - g.x0) / g.step);  // half to even (default rounding mode)
    return static_cast<long>(std::clamp(index, 0.0, static_cast<double>(samples.Count() - 1)));
}

double RingEaseStep(double shown, double target) {
    const double next = shown + (target - shown) * 0.12;
    // Without the snap the value would keep closing in on the target by ever smaller steps.
    return std::abs(target - next) < 0.2 ? target : next;
}

double RingSweep(double shown) {
    return shown > 0.1 ? shown / 100.0 * 359.9 : 0.0;
}

double BarLabelWidth(double w) {
    return std::min(w * 0.36, 170.0);
}

double BarLength(double w, double valueTextWidth) {
    return std::max(0.0, w - BarLabelWidth(w) - valueTextWidth - 12);
}

int BarLevel(double value, double max) {
    // A max of 0 counts as an empty bar and avoids the division.
    const double fraction = max != 0 ? value / max : 0;
    return fraction >= 0.9 ? 2 : fraction >= 0.7 ? 1 : 0;
}

double BarFill(double value, double max, double bar) {
    const double fraction = max != 0 ? value / max : 0;
    return std::clamp(fraction, 0.0, 1.0) * bar;
}

}  // namespace kz::ui::ChartRules
