/*
 * Turns timer, boot, device and rule readings into the text of the latency panels, and turns
 * picked keys back into numbers. Choice lists pair a decimal key with a label: one set of
 * functions builds the lists, PriorityKey and AffinityKey preselect a key from them, and KeyNumber
 * and MaskOf parse the picked key. Both sides have to keep the same key format. The culture shapes
 * the tile numbers and the lower-cased labels, while keys go through QString::number and don't
 * vary with it.
 */
#include "ui/pages/optimization/latency_rules.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "core/platform/culture.h"

namespace kz::ui::LatencyRules {
namespace {

// An affinity mask has one bit per logical processor.
constexpr int kMaskBits = 64;

// The length is passed along because a string_view need not end in a zero byte.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QString Number(double value, std::string_view pattern) {
    return Q(Culture::Current().Format(value, pattern));
}

// Gives "?" for a code outside the table, so a rule holding an unexpected number can still be
// listed.
template <std::size_t N>
QString LabelOf(const std::array<PriorityRules::Level, N>& levels, std::int32_t code) {
    for (const auto& level : levels)
        if (level.Code == code) return Q(level.Label);
    return QStringLiteral("?");
}

// The key is the level's code in decimal, so KeyNumber returns the same code for a picked entry.
// Entries keep the table's order.
template <std::size_t N>
Choices ChoicesOf(const std::array<PriorityRules::Level, N>& levels, const QString& prefix, bool lower) {
    Choices out;
    for (const auto& level : levels) {
        const QString label = lower ? Q(Culture::Current().ToLower(level.Label)) : Q(level.Label);
        out.emplace_back(QString::number(level.Code), prefix + label);
    }
    return out;
}

}  // namespace

std::vector<Tile> TimerTiles(const TimerReading& r) {
    const QString ms = QStringLiteral(" ms");
    // The 0.1 ms floor keeps the division finite when the held average is zero or tiny: 15 over
    // 1.5 gives 10, while 2 over 0.05 counts as 2 over 0.1 and gives 20. With a plain average of
    // zero there is no ratio to show, hence the dash.
    const QString gain = r.Plain.AvgMs > 0
                             ? Number(r.Plain.AvgMs / std::max(0.1, r.Held.AvgMs), "0.0") + QStringLiteral("×")
                             : QStringLiteral("—");
    return {
        {QStringLiteral("Resolución actual"), Number(r.Resolution.Current, "0.###") + ms,
         QStringLiteral("más fina posible ") + Number(r.Resolution.Maximum, "0.###") + ms},
        {QStringLiteral("Sleep(1) sin pedir"), Number(r.Plain.AvgMs, "0.00") + ms,
         QStringLiteral("p99 ") + Number(r.Plain.P99Ms, "0.00") + ms},
        {QStringLiteral("Sleep(1) con 0,5 ms"), Number(r.Held.AvgMs, "0.00") + ms,
         QStringLiteral("p99 ") + Number(r.Held.P99Ms, "0.00") + ms},
        {QStringLiteral("Mejora"), gain, QStringLiteral("más preciso con KORVANE")},
    };
}

std::vector<BootRow> BootRows(const Bcd::Elements& elements) {
    struct Setting {
        const char* name;
        const char* label;
        const char* good;  // null: no value is singled out
    };
    static constexpr Setting kSettings[] = {
        {"disabledynamictick", "Tick dinámico desactivado", "yes"},
        {"useplatformclock", "Forzar HPET", "no"},
        {"useplatformtick", "Tick por hardware", nullptr},
        {"tscsyncpolicy", "Sincronización TSC", "enhanced"},
        {"hypervisorlaunchtype", "Hipervisor", nullptr},
    };
    std::vector<BootRow> rows;
    for (const Setting& s : kSettings) {
        // An element absent from the entry reads "predeterminado" and is not marked good, whatever
        // the setting's good value.
        const auto found = elements.find(s.name);
        BootRow row;
        row.Label = QString::fromUtf8(s.label);
        row.Value = found == elements.end() ? QStringLiteral("predeterminado") : Q(found->second);
        // bcdedit shows its yes and no in the system's language ("Sí"): compared
        // as the boot settings compare them, with case ignored.
        row.Good = s.good && found != elements.end() && Bcd::Normalize(found->second) == s.good;
        rows.push_back(std::move(row));
    }
    return rows;
}

// The normal priority has to stay first, because KeyAmong falls back to the front entry.
const Choices& PriorityChoices() {
    static const Choices choices{{QStringLiteral("0"), QStringLiteral("Prioridad normal")},
                                 {QStringLiteral("3"), QStringLiteral("Prioridad alta")},
                                 {QStringLiteral("1"), QStringLiteral("Prioridad baja")}};
    return choices;
}

Choices AffinityChoices(int logicalCount) {
    Choices out{{QStringLiteral("0"), QStringLiteral("Sin afinidad fija")}};
    // The clamp keeps the shift below 64, where it would be undefined, and a negative count leaves
    // just the unpinned entry. Processor 3 gets key "8"; processor 63 needs the unsigned 64-bit
    // one.
    const int count = std::clamp(logicalCount, 0, kMaskBits);
    for (int i = 0; i < count; ++i)
        out.emplace_back(QString::number(std::uint64_t{1} << i), QStringLiteral("Núcleo lógico ") + QString::number(i));
    return out;
}

namespace {

// An empty key matches no entry of the lists built here, so an absent value ends up on the first
// choice too.
QString KeyAmong(const QString& key, const Choices& choices) {
    for (const auto& [k, label] : choices)
        if (k == key) return key;
    return choices.empty() ? QString() : choices.front().first;
}

}  // namespace

QString PriorityKey(std::optional<std::int32_t> priority) {
    return KeyAmong(priority ? QString::number(*priority) : QString(), PriorityChoices());
}

// Each pinned choice has a single bit, so a stored mask of 3 (processors 0 and 1) matches none and
// preselects "0".
QString AffinityKey(std::optional<std::uint64_t> mask, const Choices& affinities) {
    return KeyAmong(mask ? QString::number(*mask) : QString(), affinities);
}

std::int32_t KeyNumber(const QString& key) {
    bool ok = false;
    const int value = key.toInt(&ok);
    return ok ? value : 0;
}

// Parsed as unsigned 64-bit, since the key for bit 63 would overflow a signed type and come back
// as 0.
std::uint64_t MaskOf(const QString& key) {
    bool ok = false;
    const qulonglong value = key.toULongLong(&ok);
    return ok ? value : 0;
}

Choices CpuChoices() {
    return ChoicesOf(PriorityRules::CpuLevels, QString(), false);
}

Choices IoChoices() {
    return ChoicesOf(PriorityRules::IoLevels, QStringLiteral("E/S "), true);
}

Choices MemoryChoices() {
    return ChoicesOf(PriorityRules::PageLevels, QStringLiteral("Memoria "), true);
}

QString RuleLine(const PriorityRule& rule) {
    return QStringLiteral("CPU ") + LabelOf(PriorityRules::CpuLevels, rule.CpuPriority) + QStringLiteral(" · E/S ") +
           LabelOf(PriorityRules::IoLevels, rule.IoPriority) + QStringLiteral(" · Memoria ") +
           LabelOf(PriorityRules::PageLevels, rule.PagePriority);
}

// " game " becomes "game.exe" and "Game.EXE" stays as typed. Blank input yields ".exe", so
// emptiness has to be tested on the typed text.
QString ProgramName(const QString& typed) {
    const QString name = typed.trimmed();
    return name.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive) ? name : name + QStringLiteral(".exe");
}

QString MsiToast(bool on, const QString& deviceName) {
    return QStringLiteral("MSI ") + (on ? QStringLiteral("activado") : QStringLiteral("desactivado")) +
           QStringLiteral(" en ") + deviceName + QStringLiteral(". Reinicia para aplicar.");
}

QString RestoredAllToast(int count) {
    return QString::number(count) + QStringLiteral(" dispositivos restaurados. Reinicia para aplicar.");
}

}  // namespace kz::ui::LatencyRules
