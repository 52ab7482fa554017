#include "core/games/processes.h"

#include "core/base/ascii.h"

namespace kz::Processes {
namespace {

// The process by id and whether it may be changed: kGone when it is not
// running, `criticalMessage` when it is a system process.
std::optional<std::string> CheckChangeable(std::uint32_t pid, std::string_view criticalMessage) {
    const auto process = ProcessControl::Find(pid);
    if (!process) return std::string(kGone);
    if (IsCritical(ExeName(*process), pid)) return std::string(criticalMessage);
    return std::nullopt;
}

}  // namespace

std::uint32_t PriorityValue(std::string_view label) {
    for (const auto& entry : PriorityLabels)
        if (entry.Label == label) return entry.PriorityClass;
    return ProcessControl::kNormalPriorityClass;
}

std::string_view PriorityName(std::uint32_t priorityClass) {
    if (priorityClass == ProcessControl::kRealtimePriorityClass) return kRealtimeLabel;
    for (const auto& entry : PriorityLabels)
        if (entry.PriorityClass == priorityClass) return entry.Label;
    return "Normal";
}

std::string ExeName(std::uint32_t pid, std::string_view processName) {
    if (pid == 0 || pid == 4) return std::string(processName);
    return std::string(processName) + ".exe";
}

bool IsCriticalName(std::string_view name) {
    const bool hasExe = name.size() > 4 && Ascii::EqualsIgnoreCase(name.substr(name.size() - 4), ".exe");
    const std::string_view stem = hasExe ? name.substr(0, name.size() - 4) : std::string_view();
    for (std::string_view critical : CriticalNames) {
        if (Ascii::EqualsIgnoreCase(name, critical)) return true;
        // The bare entries also match the name the process list gives them.
        const bool bare = !Ascii::EqualsIgnoreCase(critical.substr(critical.size() - 4), ".exe");
        if (bare && hasExe && Ascii::EqualsIgnoreCase(stem, critical)) return true;
    }
    return false;
}

bool IsCritical(std::string_view name, std::uint32_t pid) {
    return pid == 0 || pid == 4 || pid == ProcessControl::CurrentPid() || IsCriticalName(name);
}

std::optional<std::string> SetPriority(std::uint32_t pid, std::string_view label) {
    if (auto refused = CheckChangeable(pid, kCriticalPriority)) return refused;
    if (!ProcessControl::SetPriorityClass(pid, PriorityValue(label))) return std::string(kAccessDenied);
    return std::nullopt;
}

std::optional<std::string> SetAffinity(std::uint32_t pid, std::uint64_t mask) {
    if (auto refused = CheckChangeable(pid, kCriticalAffinity)) return refused;
    if (!ProcessControl::SetAffinity(pid, mask)) return std::string(kAccessDenied);
    return std::nullopt;
}

std::optional<std::string> End(std::uint32_t pid) {
    if (auto refused = CheckChangeable(pid, kCriticalEnd)) return *refused == kGone ? std::nullopt : refused;
    ProcessControl::RequestClose(pid);
    if (ProcessControl::WaitForExit(pid, kEndWaitMs)) return std::nullopt;
    if (ProcessControl::Terminate(pid)) return std::nullopt;
    // It may have exited between the wait and the terminate.
    if (!ProcessControl::Find(pid)) return std::nullopt;
    return std::string(kAccessDenied);
}

bool SetEfficiencyMode(std::uint32_t pid, bool on) {
    return ProcessControl::SetEfficiencyMode(pid, on);
}

std::optional<std::uint64_t> AllProcessorsMask(int logicalProcessors) {
    if (logicalProcessors < 1 || logicalProcessors > 64) return std::nullopt;
    if (logicalProcessors == 64) return ~std::uint64_t{0};
    return (std::uint64_t{1} << logicalProcessors) - 1;
}

}  // namespace kz::Processes
