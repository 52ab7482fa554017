#include "core/games/processes.h"

#include <functional>
#include <memory>

#include "core/base/ascii.h"

namespace kz::Processes {
namespace {

std::function<void()>& BetweenCheckAndChange() {
    static std::function<void()> hook;
    return hook;
}

// The process opened once by id and checked on that very process, so that
// the change reaches the process that was checked: nothing and the refusal
// (kGone when it is not running, `criticalMessage` for a system process,
// kAccessDenied when it cannot be opened or named), or the held process.
struct Target {
    std::unique_ptr<ProcessControl::HeldProcess> Process;
    std::optional<std::string> Refused;
};

Target Hold(std::uint32_t pid, std::string_view criticalMessage, ProcessControl::HeldUse use) {
    if (IsCritical(std::string_view(), pid)) return {nullptr, std::string(criticalMessage)};
    auto held = ProcessControl::HeldProcess::Open(pid, use);
    if (!held) {
        // Only the message comes from the list here; nothing is changed.
        const auto listed = ProcessControl::Find(pid);
        if (!listed) return {nullptr, std::string(kGone)};
        if (IsCritical(ExeName(*listed), pid)) return {nullptr, std::string(criticalMessage)};
        return {nullptr, std::string(kAccessDenied)};
    }
    if (held->Name().empty()) return {nullptr, std::string(kAccessDenied)};
    if (IsCritical(ExeName(pid, held->Name()), pid)) return {nullptr, std::string(criticalMessage)};
    if (BetweenCheckAndChange()) BetweenCheckAndChange()();
    return {std::move(held), std::nullopt};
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
    Target target = Hold(pid, kCriticalPriority, ProcessControl::HeldUse::Change);
    if (target.Refused) return target.Refused;
    if (!target.Process->SetPriorityClass(PriorityValue(label))) return std::string(kAccessDenied);
    return std::nullopt;
}

std::optional<std::string> SetAffinity(std::uint32_t pid, std::uint64_t mask) {
    Target target = Hold(pid, kCriticalAffinity, ProcessControl::HeldUse::Change);
    if (target.Refused) return target.Refused;
    if (!target.Process->SetAffinity(mask)) return std::string(kAccessDenied);
    return std::nullopt;
}

std::optional<std::string> End(std::uint32_t pid) {
    Target target = Hold(pid, kCriticalEnd, ProcessControl::HeldUse::End);
    if (target.Refused) return *target.Refused == kGone ? std::nullopt : target.Refused;
    ProcessControl::HeldProcess& process = *target.Process;
    // The window is asked by id: only while the held process still runs.
    if (!process.WaitForExit(0)) ProcessControl::RequestClose(pid);
    if (process.WaitForExit(kEndWaitMs)) return std::nullopt;
    if (process.Terminate()) return std::nullopt;
    // It may have exited between the wait and the terminate.
    if (process.WaitForExit(0)) return std::nullopt;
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

namespace testing {

void SetBetweenCheckAndChange(std::function<void()> hook) {
    BetweenCheckAndChange() = std::move(hook);
}

}  // namespace testing
}  // namespace kz::Processes
