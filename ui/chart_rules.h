#pragma once
#include <QColor>
#include <QPointF>

#include <cstddef>
#include <vector>

// The arithmetic of the charts, free of widgets so that it can be tested
// with the numbers it is specified with.
namespace kz::ui::ChartRules {

// A fixed-size ring buffer of samples: the newest overwrites the oldest.
class SampleRing {
public:
    explicit SampleRing(std::size_t capacity);
    void Push(double value);
    void Clear();
    // i-th sample from the oldest (0) to the newest (Count() - 1).
    double At(std::size_t i) const;
    std::size_t Count() const { return count_; }
    std::size_t Capacity() const { return values_.size(); }
    double Largest() const;

private:
    std::vector<double> values_;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
};

// The value drawn at the top of the chart.
double ScaleTop(const SampleRing& samples, bool fixedMax, double max);

// Where the samples sit in a w x h chart: the newest at the right edge, a
// part-filled chart growing from the right.
struct ChartGeometry {
    double step;  // horizontal distance between samples
    double x0;    // x of the oldest stored sample
};
ChartGeometry Geometry(const SampleRing& samples, double w);
QPointF Point(const SampleRing& samples, std::size_t i, double w, double h, double top);

// The sample under a pointer at x, or -1 left of the first point.
long HoverIndex(const SampleRing& samples, double x, double w);

// One easing step of a ring's shown value (snapping when close).
double RingEaseStep(double shown, double target);
// A ring's arc sweep in degrees for a shown value; 0 draws no arc.
double RingSweep(double shown);

// A bar list row: how wide the label column and the bar are.
double BarLabelWidth(double w);
double BarLength(double w, double valueTextWidth);
// The level of a bar: 0 normal, 1 warning (>= 70 %), 2 critical (>= 90 %).
int BarLevel(double value, double max);
// The filled length of a bar of length `bar`.
double BarFill(double value, double max, double bar);

}  // namespace kz::ui::ChartRules
