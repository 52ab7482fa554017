#pragma once
// The program's one place for touching other processes one at a time: the
// Spanish priority labels, the system processes it never changes, and the
// guarded actions (priority, affinity, ending, efficiency mode). Stateless
// apart from its constant tables.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/platform/process_control.h"

namespace kz::Processes {

struct PriorityLabel {
    std::string_view Label;
    std::uint32_t PriorityClass;
};

// The labels the interface offers, in its order.
inline constexpr std::array<PriorityLabel, 5> PriorityLabels = {{
    {"Baja", ProcessControl::kIdlePriorityClass},
    {"Por debajo de lo normal", ProcessControl::kBelowNormalPriorityClass},
    {"Normal", ProcessControl::kNormalPriorityClass},
    {"Por encima de lo normal", ProcessControl::kAboveNormalPriorityClass},
    {"Alta", ProcessControl::kHighPriorityClass},
}};
// Shown for the real-time class, which the program never sets.
inline constexpr std::string_view kRealtimeLabel = "Tiempo real";

// Processes the program never changes (compared ignoring case). The bare
// names ("system", "registry"...) also match with ".exe" added, the form the
// process list gives them.
inline constexpr std::array<std::string_view, 20> CriticalNames = {
    "system",      "system idle process", "registry",        "smss.exe",           "csrss.exe",
    "wininit.exe", "winlogon.exe",        "services.exe",    "lsass.exe",          "svchost.exe",
    "dwm.exe",     "explorer.exe",        "fontdrvhost.exe", "memory compression", "lsaiso.exe",
    "sihost.exe",  "ctfmon.exe",          "audiodg.exe",     "msmpeng.exe",        "securityhealthservice.exe",
};

// The failure words of the actions.
inline constexpr std::string_view kGone = "El proceso ya terminó.";
inline constexpr std::string_view kAccessDenied = "Windows denegó el acceso. Algunos procesos requieren administrador.";
inline constexpr std::string_view kCriticalPriority = "Es un proceso del sistema; KORVANE no cambia su prioridad.";
inline constexpr std::string_view kCriticalAffinity = "Es un proceso del sistema; KORVANE no cambia su afinidad.";
inline constexpr std::string_view kCriticalEnd = "Es un proceso del sistema; cerrarlo dejaría Windows inestable.";

// How long End waits for a process to exit before it terminates it.
inline constexpr std::uint32_t kEndWaitMs = 3000;

// The class of the label (exact, case-sensitive); any other text is normal.
std::uint32_t PriorityValue(std::string_view label);
// The label of the class: "Tiempo real" for real time; any other unknown
// value is "Normal".
std::string_view PriorityName(std::uint32_t priorityClass);

// The one form of a process's name: the process name plus ".exe", except
// processes 0 and 4, which keep their bare names ("Idle", "System").
std::string ExeName(std::uint32_t pid, std::string_view processName);
inline std::string ExeName(const ProcessControl::ProcessEntry& process) {
    return ExeName(process.Pid, process.Name);
}

bool IsCriticalName(std::string_view name);
// True for ids 0 and 4, this program's own id, and the critical names.
bool IsCritical(std::string_view name, std::uint32_t pid);

// The actions: nothing on success, else a Spanish message.
std::optional<std::string> SetPriority(std::uint32_t pid, std::string_view label);
std::optional<std::string> SetAffinity(std::uint32_t pid, std::uint64_t mask);
// Asks the main window to close when there is one, waits up to kEndWaitMs
// for the process to exit and terminates it if it has not. A process that is
// already gone counts as ended.
std::optional<std::string> End(std::uint32_t pid);
// Windows efficiency mode on or off (the priority becomes idle or normal);
// true when Windows accepted the change.
bool SetEfficiencyMode(std::uint32_t pid, bool on);

// The mask of all `logicalProcessors` processors, for the affinity choices;
// nothing beyond 64 processors, where a 64-bit mask cannot name them all and
// only "all cores" (no mask set) is offered.
std::optional<std::uint64_t> AllProcessorsMask(int logicalProcessors);

namespace testing {
// Runs inside each action after its checks and before its change (tests of a
// process whose id is reused in between); empty to remove it.
void SetBetweenCheckAndChange(std::function<void()> hook);
}  // namespace testing

}  // namespace kz::Processes
