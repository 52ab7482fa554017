#pragma once
// The latency page's choice lists and texts, without the interface: the timer
// tiles, the boot rows, the device and rule choices and the rule line.
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/engine/bcd.h"
#include "core/engine/timer_resolution.h"
#include "core/games/priority_rules.h"
#include "core/performance/sleep_test.h"

namespace kz::ui::LatencyRules {

using Choices = std::vector<std::pair<QString, QString>>;  // (key, label)

// What one timer measurement gives: the resolution read first, then 1 ms
// sleeps without and with the 0.5 ms hold.
struct TimerReading {
    TimerResolution::Resolution Resolution;
    SleepPrecision Plain;
    SleepPrecision Held;
};

struct Tile {
    QString Caption;
    QString Value;
    QString Sub;
    bool operator==(const Tile&) const = default;
};

// The four tiles, numbers in the current culture.
std::vector<Tile> TimerTiles(const TimerReading& reading);

struct BootRow {
    QString Label;
    QString Value;  // the entry's value, or "predeterminado"
    bool Good = false;
    bool operator==(const BootRow&) const = default;
};

// The five boot settings in their order; Good when the setting has a good
// value and the shown value equals it ignoring case, with the yes and no
// words of either language folded (Bcd::Normalize).
std::vector<BootRow> BootRows(const Bcd::Elements& elements);

// "0" "Prioridad normal", "3" "Prioridad alta", "1" "Prioridad baja".
const Choices& PriorityChoices();
// "0" "Sin afinidad fija", then one entry per logical processor (at most 64,
// one bit of the mask each): key the mask in decimal, "Núcleo lógico i".
Choices AffinityChoices(int logicalCount);
// A device's preselected keys: its value when it is a choice, else the
// first choice.
QString PriorityKey(std::optional<std::int32_t> priority);
QString AffinityKey(std::optional<std::uint64_t> mask, const Choices& affinities);
// A choice key read back as a number (0 when it is not one).
std::int32_t KeyNumber(const QString& key);
std::uint64_t MaskOf(const QString& key);

// The rule lists: CPU labels as they are, "E/S " and "Memoria " before the
// lower-cased I/O and memory labels.
Choices CpuChoices();
Choices IoChoices();
Choices MemoryChoices();
// "CPU Alta · E/S Normal · Memoria Normal", "?" for a value outside its table.
QString RuleLine(const PriorityRule& rule);
// The typed name trimmed, ".exe" added unless it ends so in any case.
QString ProgramName(const QString& typed);

// "MSI activado en <name>. Reinicia para aplicar." (or "desactivado").
QString MsiToast(bool on, const QString& deviceName);
QString RestoredAllToast(int count);

}  // namespace kz::ui::LatencyRules
