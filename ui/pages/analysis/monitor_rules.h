#pragma once
// The live monitor's texts, without the interface: the chart labels, the
// per-thread bars, the temperatures, the status cards and the security
// card's header.
#include <QString>

#include <optional>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/analysis/protection.h"
#include "core/analysis/snapshot.h"

namespace kz::ui::MonitorRules {

struct Labels {
    QString Cpu, Ram, Gpu, Disk, Net;
    bool operator==(const Labels&) const = default;
};
Labels LabelsOf(const LiveSample& sample);

struct ThreadBar {
    QString Label;
    double Value = 0;
    QString Text;
    bool operator==(const ThreadBar&) const = default;
};
std::vector<ThreadBar> ThreadBars(const LiveSample& sample);

// The lines that apply (GPU, thermal zone, clock share) or "Sin sensores accesibles".
QString Temperatures(const LiveSample& sample);

// Consecutive samples with the processor busy, the memory full and the
// clock held back under load.
struct Counters {
    int Busy = 0;
    int MemoryFull = 0;
    int ClockHeld = 0;
};
inline constexpr int kSustained = 3;

struct StatusCard {
    QString Title;
    QString Level;
    QString Text;
    bool operator==(const StatusCard&) const = default;
};
// Counts the sample in, then the cards in their order.
std::vector<StatusCard> StatusCards(const LiveSample& sample, Counters& counters,
                                    const std::optional<Snapshot>& snapshot);

// "Todo en orden…" with no "warn" or "bad" item, else "1 aviso. …" / "n avisos. …".
QString ProtectionHeader(const std::vector<ProtectionItem>& items);

}  // namespace kz::ui::MonitorRules
