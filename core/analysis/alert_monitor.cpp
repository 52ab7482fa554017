/*
 * Turns readings of the machine into user alerts and limits how often each one is repeated. Tick
 * runs the checks, then drops any alert whose id was raised too recently. Memory and processor
 * alerts need several bad calls in a row, so the object carries strike counts and the previous
 * processor times from one call to the next, and the time between calls decides how long "several
 * minutes" really is. Disk health and driver age come from the snapshot passed in and stay silent
 * without one.
 */
#include "core/analysis/alert_monitor.h"

#include <algorithm>
#include <set>

#include "core/analysis/findings.h"
#include "core/base/ascii.h"
#include "core/base/ignored_processes.h"
#include "core/base/program_names.h"
#include "core/platform/culture.h"
#include "core/platform/environment.h"
#include "core/platform/processors.h"

namespace kz {
namespace {

constexpr double kGib = 1024.0 * 1024.0 * 1024.0;

bool InGameSet(const std::vector<std::string>& games, std::string_view name) {
    return std::any_of(games.begin(), games.end(),
                       [&](const std::string& game) { return GameProfiles::SameExe(game, name); });
}

// The ignore set names the system's processes bare ("idle") and programs
// with ".exe": a name counts in either form.
bool Ignored(std::string_view exeName) {
    if (QuickFixes::IsIgnoredProcess(exeName)) return true;
    return QuickFixes::IsIgnoredProcess(ProcessControl::ProcessNameOf(exeName));
}

}  // namespace

AlertMonitor::Sources AlertMonitor::MachineSources(std::function<std::vector<std::string>()> gameExecutables) {
    Sources s;
    s.systemDrive = [] { return SystemDrive::Query(); };
    // Falls back to "C:" when the variable is not set.
    s.systemDriveName = [] { return Environment::Get("SystemDrive").value_or("C:"); };
    s.memory = [] { return Memory::Status(); };
    s.processes = [] { return ProcessControl::Snapshot(); };
    s.logicalProcessors = [] { return Processors::LogicalCount(); };
    s.gameExecutables = std::move(gameExecutables);
    return s;
}

AlertMonitor::AlertMonitor(Sources sources) : sources_(std::move(sources)) {}

std::vector<Alert> AlertMonitor::Tick(const std::optional<Snapshot>& snapshot) {
    // Every check runs on every call, even when its alert will be filtered out, because Ram and
    // Cpu must see each call to keep their strikes consecutive.
    std::vector<std::optional<Alert>> checks;
    checks.push_back(DiskAlert());
    checks.push_back(Ram());
    checks.push_back(Cpu());
    checks.push_back(HealthAlert(snapshot));
    checks.push_back(DriverAlert(snapshot));

    // The monotonic clock: a wall clock set back cannot silence or repeat one.
    const Clock::MonoTime now = Clock::Monotonic();
    std::vector<Alert> out;
    for (std::optional<Alert>& alert : checks) {
        if (!alert) continue;
        auto last = raised_.find(alert->Id);
        // An alert raised at second 0 is dropped at 43199 and raised again at 43200. A dropped
        // alert does not renew its time, so a lasting problem returns every 12 hours instead of
        // staying silent.
        if (last != raised_.end() && now - last->second < kRearm) continue;
        raised_[alert->Id] = now;
        out.push_back(std::move(*alert));
    }
    return out;
}

std::optional<Alert> AlertMonitor::DiskAlert() const {
    if (!sources_.systemDrive) return std::nullopt;
    const std::optional<SystemDrive::Space> space = sources_.systemDrive();
    // An unknown or empty size says nothing about the space left.
    if (!space || space->TotalBytes == 0) return std::nullopt;
    // With 100 GB in total, 8 free is 8 % and gives "warn", 4 free gives "bad"; exactly 10 % gives
    // no alert and exactly 5 % is still "warn".
    const double freePercent = static_cast<double>(space->FreeBytes) * 100.0 / static_cast<double>(space->TotalBytes);
    if (!(freePercent < 10.0)) return std::nullopt;
    // Keeps the letter and colon, so "C:\" and "C:" read the same in the message.
    const std::string drive = sources_.systemDriveName ? sources_.systemDriveName().substr(0, 2) : std::string();
    const std::string free = Culture::Current().Format(static_cast<double>(space->FreeBytes) / kGib, "0");
    return Alert{"disk_space",
                 "Disco casi lleno",
                 "Quedan " + free + " GB en " + drive + ".",
                 freePercent < 5.0 ? "bad" : "warn",
                 "cleaner",
                 "Liberar espacio"};
}

std::optional<Alert> AlertMonitor::Ram() {
    const Memory::Info memory = sources_.memory ? sources_.memory() : Memory::Info{};
    // One reading under 90 % starts the count again.
    ramStrikes_ = memory.UsedPercent >= 90.0 ? ramStrikes_ + 1 : 0;
    // The third high reading in a row raises the alert, and so does each one after it; Tick does
    // the spacing.
    if (ramStrikes_ < 3) return std::nullopt;
    return Alert{"ram", "RAM al límite", "Más del 90 % en uso durante varios minutos.", "warn", "turbo", "Liberar RAM"};
}

std::optional<Alert> AlertMonitor::Cpu() {
    const Clock::MonoTime now = Clock::Monotonic();
    const std::vector<std::string> games =
        sources_.gameExecutables ? sources_.gameExecutables() : std::vector<std::string>{};
    const std::vector<ProcessControl::ProcessFacts> processes =
        sources_.processes ? sources_.processes() : std::vector<ProcessControl::ProcessFacts>{};
    // At least one, since the count is a divisor below.
    const int processors = std::max(1, sources_.logicalProcessors ? sources_.logicalProcessors() : 1);
    // Stays 0 on the first call, which therefore only records times for the next one to compare
    // with.
    const double elapsedMs =
        lastCpuCheck_ ? std::chrono::duration<double, std::milli>(now - *lastCpuCheck_).count() : 0.0;

    // Built anew on each call, so processes that have ended drop out of the record.
    std::map<std::uint32_t, CpuRecord> times;
    std::vector<std::string> hot;
    for (const ProcessControl::ProcessFacts& process : processes) {
        // Idle and System are the processor's own time, never a program's.
        if (process.Pid == 0 || process.Pid == 4 || !process.CpuTime100ns) continue;
        const std::string name = process.Name + ".exe";
        // Recorded before the game and ignore filters, so a program that later leaves those lists
        // already has an earlier time to compare with.
        times[process.Pid] = CpuRecord{name, *process.CpuTime100ns};
        if (!lastCpuCheck_ || elapsedMs <= 0) continue;
        if (InGameSet(games, name) || Ignored(name)) continue;
        auto before = cpuTimes_.find(process.Pid);
        // A reused id is another program: it starts over.
        if (before == cpuTimes_.end() || before->second.Name != name) continue;
        // Under the same name a reused id can show a smaller time; the unsigned subtraction below
        // would wrap to a huge value.
        if (*process.CpuTime100ns < before->second.CpuTime100ns) continue;
        const double cpuMs = static_cast<double>(*process.CpuTime100ns - before->second.CpuTime100ns) / 10000.0;
        // Processor time comes in 100 ns units, 10000 to a millisecond. On 8 processors, 120 s of
        // processor time over 60 s is 120000 / 60000 / 8 * 100 = 25 %, which is just hot.
        const double percent = cpuMs / elapsedMs / static_cast<double>(processors) * 100.0;
        // Each process is measured alone, not summed by name, and several hot ones sharing a name
        // give one strike per call.
        if (percent >= kHotCpuPercent && std::find(hot.begin(), hot.end(), name) == hot.end()) hot.push_back(name);
    }
    cpuTimes_ = std::move(times);
    lastCpuCheck_ = now;

    // Names still hot keep their place and add a strike; newly hot ones
    // follow; the rest drop out.
    std::vector<std::pair<std::string, int>> strikes;
    // With A at 2 strikes and B newly hot, the list becomes A 3, B 1, whatever order the processes
    // were read in.
    for (const auto& [name, count] : cpuStrikes_)
        if (std::find(hot.begin(), hot.end(), name) != hot.end()) strikes.emplace_back(name, count + 1);
    for (const std::string& name : hot) {
        const bool kept = std::any_of(strikes.begin(), strikes.end(), [&](const auto& s) { return s.first == name; });
        if (!kept) strikes.emplace_back(name, 1);
    }
    cpuStrikes_ = std::move(strikes);

    for (const auto& [name, count] : cpuStrikes_) {
        // Three hot calls in a row are needed, so the fourth call is the earliest that can report,
        // the first having nothing to compare with. The list is ordered by age, so the program hot
        // for longest is the one named.
        if (count <= 2) continue;
        // The program is part of the id, so each one has its own 12-hour wait; lower case keeps
        // two spellings of a name from counting as two.
        return Alert{"cpu_" + Culture::ToLowerInvariant(name),
                     "Programa gastando CPU",
                     name + " lleva varios minutos usando mucha CPU en segundo plano.",
                     "warn",
                     "processes",
                     "Ver procesos"};
    }
    return std::nullopt;
}

std::optional<Alert> AlertMonitor::HealthAlert(const std::optional<Snapshot>& snapshot) {
    if (!snapshot) return std::nullopt;
    const Culture culture = Culture::Current();
    for (const Disk& disk : snapshot->Disks) {
        const std::string health = culture.ToLower(disk.Health);
        // Empty and unknown health are no evidence of trouble and pass; any other unlisted text
        // counts as a problem. The first such disk is the one reported.
        if (health.empty() || health == "healthy" || health == "correcto" || health == "desconocido") continue;
        return Alert{"disk_health",
                     "Un disco informa problemas",
                     disk.Name + ": " + disk.Health + ". Haz una copia de tus archivos.",
                     "bad",
                     "diagnostics",
                     "Ver diagnóstico"};
    }
    return std::nullopt;
}

std::optional<Alert> AlertMonitor::DriverAlert(const std::optional<Snapshot>& snapshot) {
    if (!snapshot) return std::nullopt;
    for (const Gpu& gpu : snapshot->Gpus) {
        const std::optional<std::int64_t> days = Diagnostics::DriverAgeDays(gpu.DriverDate);
        // An unreadable date gives no alert. Day 180 still passes; 181 days is reported as 181 /
        // 30 = 6 whole months.
        if (!days || *days <= 180) continue;
        return Alert{"gpu_driver",
                     "Controlador de gráficos antiguo",
                     gpu.Name + ": " + std::to_string(*days / 30) + " meses. Descárgalo en " +
                         Diagnostics::DriverVendorUrl(gpu.Name) + ".",
                     "warn",
                     "driver",
                     "Descargar driver"};
    }
    return std::nullopt;
}

}  // namespace kz
