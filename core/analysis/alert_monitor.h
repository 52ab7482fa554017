#pragma once
// The background alerts: five checks on every call (system drive space,
// memory pressure, a background program eating CPU, disk health, an old
// graphics driver), each alert raised at most once in 12 hours. Only reads
// the machine; one caller at a time; never throws.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/platform/clock.h"
#include "core/platform/memory.h"
#include "core/platform/process_control.h"
#include "core/platform/system_drive.h"

namespace kz {

struct Alert {
    std::string Id;  // stable: the key of the 12-hour re-arm
    std::string Title;
    std::string Detail;
    std::string Level;   // "warn" or "bad"
    std::string Action;  // a page key or a named action for the main window
    std::string ActionLabel;
    bool operator==(const Alert&) const = default;
};

class AlertMonitor {
public:
    // An alert id raised again only after this long.
    static constexpr std::chrono::seconds kRearm{43200};
    // A background program is hot at this share of the whole machine.
    static constexpr double kHotCpuPercent = 25;

    // Where the checks read the machine; tests hand in their own.
    struct Sources {
        std::function<std::optional<SystemDrive::Space>()> systemDrive;
        std::function<std::string()> systemDriveName;  // "C:\" or "C:"
        std::function<Memory::Info()> memory;
        std::function<std::vector<ProcessControl::ProcessFacts>()> processes;
        std::function<int()> logicalProcessors;
        // The game executables ("game.exe"), compared ignoring case.
        std::function<std::vector<std::string>()> gameExecutables;
    };
    // The machine's sources, with the game set handed in by the caller.
    static Sources MachineSources(std::function<std::vector<std::string>()> gameExecutables);

    explicit AlertMonitor(Sources sources);

    // The new alerts in check order (possibly none). Strikes count calls.
    std::vector<Alert> Tick(const std::optional<Snapshot>& snapshot);

    // The checks one by one; Tick runs them in this order and then filters.
    std::optional<Alert> DiskAlert() const;
    std::optional<Alert> Ram();
    std::optional<Alert> Cpu();
    static std::optional<Alert> HealthAlert(const std::optional<Snapshot>& snapshot);
    static std::optional<Alert> DriverAlert(const std::optional<Snapshot>& snapshot);

private:
    struct CpuRecord {
        std::string Name;
        std::uint64_t CpuTime100ns = 0;
    };

    Sources sources_;
    std::map<std::string, Clock::MonoTime> raised_;  // alert id -> when it was last raised
    int ramStrikes_ = 0;
    std::map<std::uint32_t, CpuRecord> cpuTimes_;  // process id -> processor time at the previous check
    std::optional<Clock::MonoTime> lastCpuCheck_;
    std::vector<std::pair<std::string, int>>
        cpuStrikes_;  // program -> consecutive strikes, in the order they became hot
};

}  // namespace kz
