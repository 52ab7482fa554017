/*
 * Formats benchmark and measurement figures as display texts for the performance page. Each
 * function builds its result from its arguments alone: numbers go through the given culture, units
 * and signs are added around them, and no state is kept. The percentage changes for the tiles come
 * in ready, while RowOf works out its own.
 */
#include "ui/pages/performance/performance_rules.h"

#include "ui/theme.h"

namespace kz::ui::PerformanceRules {
namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

}  // namespace

std::vector<BenchTile> BenchTiles(const BenchResult& latest, const std::map<std::string, double>& changes,
                                  const Culture& culture) {
    struct Row {
        const char* caption;
        double value;
        const char* pattern;
        const char* unit;
        const char* key;
    };
    // `key` links a row to its entry in `changes`, so it must match the name used there exactly.
    // The order of the rows is the order of the tiles.
    const Row rows[] = {
        {"CPU 1 hilo", latest.CpuSingleMbs, "0", " MB/s", "cpu_single_mb_s"},
        {"CPU todos los hilos", latest.CpuMultiMbs, "0", " MB/s", "cpu_multi_mb_s"},
        {"Memoria", latest.MemoryGbs, "0.0", " GB/s", "memory_gb_s"},
        {"Disco escritura", latest.DiskWriteMbs, "0", " MB/s", "disk_write_mb_s"},
        {"Disco lectura", latest.DiskReadMbs, "0", " MB/s", "disk_read_mb_s"},
        {"Retraso del temporizador", latest.TimerLatencyUs, "0", " µs", "timer_latency_us"},
    };
    std::vector<BenchTile> tiles;
    for (const Row& row : rows) {
        BenchTile tile;
        tile.caption = QString::fromUtf8(row.caption);
        // Only the timer treats zero as "no reading" and shows a dash. The negated test also
        // catches negative values and NaN.
        const bool timer = std::string_view(row.key) == "timer_latency_us";
        tile.value = timer && !(row.value > 0)
                         ? QStringLiteral("—")
                         : Q(culture.Format(row.value, row.pattern)) + QString::fromUtf8(row.unit);
        // Without an entry the change text stays empty. Only the plus sign is added by hand, since
        // a negative number brings its own minus: 3.5 gives "+3.5" where the culture uses a point.
        const auto found = changes.find(row.key);
        if (found != changes.end())
            tile.change = QStringLiteral(" (") + (found->second >= 0 ? QStringLiteral("+") : QString()) +
                          Q(culture.Format(found->second, "0.#")) + QStringLiteral(" % vs. la primera)");
        tiles.push_back(std::move(tile));
    }
    return tiles;
}

QString BenchFooter(std::size_t count, const BenchResult& latest) {
    return QString::number(count) + QStringLiteral(" pruebas guardadas · última ") +
           Q(latest.Created).replace(QLatin1Char('T'), QLatin1Char(' '));
}

QString MissingPairText(std::size_t count) {
    if (count == 0) return QStringLiteral("Sin mediciones. Empieza con «Medir antes».");
    return QStringLiteral("Hay ") + QString::number(count) +
           QStringLiteral(" mediciones; falta un par «antes» → «después».");
}

// A zero "before" would divide by zero, so its change is shown as 0. Otherwise 200 to 150 gives
// -50 / 200 x 100 = -25 %.
MeasureRow RowOf(const Measure::ComparisonRow& row, const Culture& culture) {
    const double change = row.Before == 0 ? 0 : (row.After - row.Before) / row.Before * 100;
    const QString unit = Q(row.Unit);
    MeasureRow out;
    out.label = Q(row.Label);
    out.line = Q(culture.Format(row.Before, "0.##")) + QStringLiteral(" ") + unit + QStringLiteral(" → ") +
               Q(culture.Format(row.After, "0.##")) + QStringLiteral(" ") + unit + QStringLiteral("  (") +
               (change >= 0 ? QStringLiteral("+") : QString()) + Q(culture.Format(change, "0.#")) +
               QStringLiteral(" %)");
    // The colour follows the flags of the comparison row, not the percentage above: an unchanged
    // row stays neutral even if its figures differ slightly, and a changed one is Good only with
    // `Lower` set.
    out.colour = !row.Changed ? Th::Text2 : row.Lower ? Th::Good : Th::Bad;
    return out;
}

}  // namespace kz::ui::PerformanceRules
