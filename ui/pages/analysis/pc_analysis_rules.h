#pragma once
// The PC analysis page's texts and verdict, without the interface: the rows of
// the log, stutter and DPC parts and the health score of a full analysis.
#include <QString>

#include <optional>
#include <vector>

#include "core/analysis/health_event.h"
#include "core/performance/dpc_tracer.h"
#include "core/performance/stutter_test.h"

namespace kz::ui::PcAnalysisRules {

// One status row: level word, title and detail.
struct Row {
    QString Status;
    QString Title;
    QString Detail;
    bool operator==(const Row&) const = default;
};

// The row when the logs hold nothing, and one row per event.
Row NoEvents();
Row EventRow(const HealthEvent& event);

Row StutterRow(const StutterResult& result);

// The DPC card without administrator rights.
Row AdminRow();

struct Bar {
    QString Label;
    double Value = 0;
    QString Text;
    bool operator==(const Bar&) const = default;
};

// The DPC card: its row and, without a trace error, a bar per listed driver
// (the first kListedDrivers) on a scale of at least 1000 µs.
struct DpcView {
    Row Head;
    std::vector<Bar> Bars;
    double Scale = 1000;
    bool operator==(const DpcView&) const = default;
};
inline constexpr std::size_t kListedDrivers = 10;
DpcView DpcRows(const DpcReport& report);

struct Verdict {
    int Score = 100;
    QString Level;  // "good" from 80, "bad" below 55, else "warn"
    QString Headline;
    QString SubLine;
    bool operator==(const Verdict&) const = default;
};

// The score of the kept results: the events' score, less 20 / 8 for a
// "bad" / "warn" stutter level and 15 / 5 for the DPC report's; no result
// deducts nothing.
Verdict Judge(const std::vector<HealthEvent>& events, const std::optional<StutterResult>& stutter,
              const std::optional<DpcReport>& dpc);

}  // namespace kz::ui::PcAnalysisRules
