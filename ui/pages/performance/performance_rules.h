#pragma once
// The performance page's texts, free of widgets: the benchmark's six tiles
// with their change against the first result, its footer, and the rows of
// the before-and-after comparison.
#include <QColor>
#include <QString>

#include <cstddef>
#include <map>
#include <string>
#include <vector>

#include "core/performance/benchmark.h"
#include "core/performance/measure.h"
#include "core/platform/culture.h"

namespace kz::ui::PerformanceRules {

struct BenchTile {
    QString caption;
    QString value;
    QString change;  // " (+3,5 % vs. la primera)", or empty
};
// The six tiles of the latest result, with the changes of the first result
// against it (none with a single result).
std::vector<BenchTile> BenchTiles(const BenchResult& latest, const std::map<std::string, double>& changes,
                                  const Culture& culture);
// "{count} pruebas guardadas · última {created}", the created time's T a blank.
QString BenchFooter(std::size_t count, const BenchResult& latest);

// Without a pair: the text for `count` stored measurements.
QString MissingPairText(std::size_t count);

struct MeasureRow {
    QString label;
    QString line;  // "{before} {unit} → {after} {unit}  ({sign}{change} %)"
    QColor colour;
};
MeasureRow RowOf(const Measure::ComparisonRow& row, const Culture& culture);

}  // namespace kz::ui::PerformanceRules
