/*
 * Turns a live sample, plus an optional machine snapshot, into display texts and severity levels
 * without touching a widget. Each function builds its result from its arguments, and readings pass
 * through the current culture's number format. StatusCards alone carries state between calls: it
 * advances the caller's counters, so it must see each sample once and in order. Absent readings
 * shorten a text, give a placeholder or drop a line, depending on the function.
 */
#include "ui/pages/analysis/monitor_rules.h"

#include <QStringList>

#include <string>
#include <string_view>

#include "core/platform/culture.h"

namespace kz::ui::MonitorRules {
namespace {

// The length is passed along because a string_view need not end in a null byte.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// For display only: StatusCards compares the raw readings with its limits, so the decimals chosen
// by the pattern can't change a card's level.
QString N(double value, std::string_view pattern = "0") {
    return Q(Culture::Current().Format(value, pattern));
}

}  // namespace

Labels LabelsOf(const LiveSample& s) {
    Labels l;
    l.Cpu = N(s.Cpu) + QStringLiteral(" %");
    // Without a clock reading the label is just the percentage. 4200 MHz becomes 4.2 and is shown
    // with two decimals, using the culture's separator.
    if (s.CpuMhz) l.Cpu += QStringLiteral(" · ") + N(*s.CpuMhz / 1000, "0.00") + QStringLiteral(" GHz");
    l.Ram = N(s.Ram) + QStringLiteral(" % · ") + N(s.RamUsedGb, "0.0") + QStringLiteral(" GB");
    // Video memory is added only beside a load reading, so a sample with VramUsedMb but no Gpu
    // still shows the dash alone.
    if (!s.Gpu) {
        l.Gpu = QStringLiteral("—");
    } else {
        l.Gpu = N(*s.Gpu) + QStringLiteral(" %");
        if (s.VramUsedMb) l.Gpu += QStringLiteral(" · ") + N(*s.VramUsedMb / 1024, "0.0") + QStringLiteral(" GB VRAM");
    }
    l.Disk = N(s.DiskReadMbs, "0.0") + QStringLiteral(" ↓  ") + N(s.DiskWriteMbs, "0.0") + QStringLiteral(" ↑ MB/s");
    l.Net = N(s.RecvKbs) + QStringLiteral(" ↓  ") + N(s.SentKbs) + QStringLiteral(" ↑ KB/s");
    return l;
}

std::vector<ThreadBar> ThreadBars(const LiveSample& s) {
    std::vector<ThreadBar> bars;
    // The number in the label is the position in PerThread, counted from 0. An empty list gives no
    // bars.
    for (std::size_t i = 0; i < s.PerThread.size(); ++i)
        bars.push_back(
            {QStringLiteral("Hilo ") + QString::number(i), s.PerThread[i], N(s.PerThread[i]) + QStringLiteral(" %")});
    return bars;
}

QString Temperatures(const LiveSample& s) {
    QStringList lines;
    // "GPU" padded to 10 and "ACPI " plus a zone padded to 5 take the same width, so both values
    // start in the same column in a fixed-width font. A zone longer than 5 characters is kept
    // whole and pushes its value right.
    if (s.GpuTemp) lines << QStringLiteral("GPU").leftJustified(10) + N(*s.GpuTemp) + QStringLiteral(" °C");
    if (s.ThermalC)
        lines << QStringLiteral("ACPI ") + Q(s.ThermalZone).leftJustified(5) + N(*s.ThermalC) + QStringLiteral(" °C");
    if (s.CpuPerf) lines << QStringLiteral("CPU al ") + N(*s.CpuPerf) + QStringLiteral(" % de su frecuencia base");
    return lines.isEmpty() ? QStringLiteral("Sin sensores accesibles") : lines.join(QLatin1Char('\n'));
}

std::vector<StatusCard> StatusCards(const LiveSample& s, Counters& c, const std::optional<Snapshot>& snapshot) {
    // Counting comes before the cards so that the current sample is included. With kSustained at
    // 3, loads of 95, 95, 95 raise the warning on the third sample, while 95, 95, 70, 95 leaves
    // Busy at 1.
    c.Busy = s.Cpu >= 90 ? c.Busy + 1 : 0;
    c.MemoryFull = s.Ram >= 90 ? c.MemoryFull + 1 : 0;
    // A low clock counts only under load, since an idle processor slows down normally. A missing
    // CpuPerf resets the count, so a nonzero ClockHeld guarantees that CpuPerf can be dereferenced
    // for the card below.
    c.ClockHeld = s.CpuPerf && *s.CpuPerf < 60 && s.Cpu > 50 ? c.ClockHeld + 1 : 0;

    const QString ok = QStringLiteral("ok"), warn = QStringLiteral("warn"), bad = QStringLiteral("bad");
    std::vector<StatusCard> cards;
    if (c.Busy >= kSustained)
        cards.push_back({QStringLiteral("Procesador"), warn,
                         QStringLiteral("Lleva un rato al ") + N(s.Cpu) +
                             QStringLiteral(" %. Revisa en Procesos qué lo está usando.")});
    else
        cards.push_back({QStringLiteral("Procesador"), ok, N(s.Cpu) + QStringLiteral(" % de uso. Normal.")});
    if (c.ClockHeld >= kSustained)
        cards.push_back({QStringLiteral("Frecuencia"), warn,
                         QStringLiteral("El procesador trabaja al ") + N(*s.CpuPerf) +
                             QStringLiteral(" % de su velocidad con carga: puede ser temperatura o un plan de ahorro "
                                            "de energía.")});
    // The red card needs a sustained run, but the amber one needs a single sample: memory at 95 %
    // shows amber for two samples and turns red on the third.
    if (c.MemoryFull >= kSustained)
        cards.push_back({QStringLiteral("Memoria"), bad,
                         N(s.Ram) + QStringLiteral(" % en uso de forma sostenida: Windows empieza a usar el disco y "
                                                   "todo va más lento.")});
    else if (s.Ram >= 80)
        cards.push_back({QStringLiteral("Memoria"), warn,
                         N(s.Ram) + QStringLiteral(" % en uso. Cierra programas que no uses antes de jugar.")});
    else
        cards.push_back({QStringLiteral("Memoria"), ok, N(s.Ram) + QStringLiteral(" % en uso.")});

    const QString gpuTitle = QStringLiteral("Temperatura GPU");
    // A missing GPU temperature still gets a card, at "info" level, unlike the board temperature
    // below, which is left out. The limits are tested from the highest down, so 87 is "bad" and 86
    // is "warn".
    if (!s.GpuTemp)
        cards.push_back(
            {gpuTitle, QStringLiteral("info"),
             QStringLiteral("Tu tarjeta no expone la temperatura a Windows (solo NVIDIA con nvidia-smi).")});
    else if (*s.GpuTemp >= 87)
        cards.push_back({gpuTitle, bad,
                         N(*s.GpuTemp) + QStringLiteral(" °C: muy alta. Limpia el polvo y revisa los ventiladores.")});
    else if (*s.GpuTemp >= 80)
        cards.push_back(
            {gpuTitle, warn, N(*s.GpuTemp) + QStringLiteral(" °C: alta pero dentro de lo que aguantan la mayoría.")});
    else
        cards.push_back({gpuTitle, ok, N(*s.GpuTemp) + QStringLiteral(" °C.")});

    if (s.ThermalC) {
        const QString title = QStringLiteral("Temperatura de placa");
        if (*s.ThermalC >= 90)
            cards.push_back({title, warn, N(*s.ThermalC) + QStringLiteral(" °C en la zona térmica de la placa.")});
        else
            cards.push_back({title, ok, N(*s.ThermalC) + QStringLiteral(" °C.")});
    }

    // The total must be positive because it divides the share below. With 45 GB free of 500 the
    // share is 9, which is "bad"; 75 GB gives 15, "warn". The health check sits inside this
    // condition too.
    if (snapshot && snapshot->SystemDriveTotalGb > 0) {
        const double free = snapshot->SystemDriveFreeGb;
        const double share = free / snapshot->SystemDriveTotalGb * 100;
        const QString title = QStringLiteral("Disco");
        if (share < 10)
            cards.push_back({title, bad,
                             QStringLiteral("Quedan ") + N(free) + QStringLiteral(" GB (") + N(share) +
                                 QStringLiteral(" %): libera espacio en Limpieza.")});
        else if (share < 20)
            cards.push_back(
                {title, warn,
                 QStringLiteral("Quedan ") + N(free) + QStringLiteral(" GB (") + N(share) + QStringLiteral(" %).")});
        else
            cards.push_back({title, ok, N(free) + QStringLiteral(" GB libres.")});
        for (const Disk& disk : snapshot->Disks) {
            const std::string health = Culture::Current().ToLower(disk.Health);
            // The comparison is in lower case and accepts English and Spanish names. An empty or
            // unknown state raises no card.
            if (health.empty() || health == "healthy" || health == "correcto" || health == "desconocido") continue;
            cards.push_back({QStringLiteral("Salud del disco"), bad,
                             Q(disk.Name) + QStringLiteral(": Windows informa «") + Q(disk.Health) +
                                 QStringLiteral("». Haz una copia de tus archivos.")});
            // One health card at most: the first disk with another state ends the search.
            break;
        }
    }
    return cards;
}

QString ProtectionHeader(const std::vector<ProtectionItem>& items) {
    int warnings = 0;
    for (const ProtectionItem& item : items)
        if (item.Level == "bad" || item.Level == "warn") ++warnings;
    // An empty list also ends here, since nothing was counted.
    if (warnings == 0) return QStringLiteral("Todo en orden. KORVANE nunca desactiva estas protecciones.");
    return QString::number(warnings) + (warnings == 1 ? QStringLiteral(" aviso") : QStringLiteral(" avisos")) +
           QStringLiteral(". KORVANE nunca desactiva estas protecciones; aquí ves cómo volver a activarlas.");
}

}  // namespace kz::ui::MonitorRules
