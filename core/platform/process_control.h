#pragma once
// Other processes of the machine, one at a time: listing them with their
// figures, and changing or ending one. Every call names its process by id and
// opens, uses and closes it again.
//
// Windows: a Toolhelp snapshot and the process calls (OpenProcess,
// GetProcessTimes, SetPriorityClass, SetProcessAffinityMask,
// SetProcessInformation, TerminateProcess).
// Linux: two kinds of process side by side, routed by id. The host's real
// processes come from /proc and are changed for real (nice value, CPU
// affinity, signals), but never pid 1, a kernel thread, another user's
// process, this program or one of its ancestors. The simulated machine's
// Windows processes ("system.processes" of the machine document) have ids
// above kMaxHostPid and change only in the document.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/ascii.h"
#include "core/platform/win32.h"

namespace kz::ProcessControl {

// The process name of an executable file name: without its ".exe" (any
// letter case); other names as they are.
inline std::string ProcessNameOf(std::string_view fileName) {
    if (fileName.size() > 4 && Ascii::EqualsIgnoreCase(fileName.substr(fileName.size() - 4), ".exe"))
        fileName.remove_suffix(4);
    return std::string(fileName);
}

// Windows priority classes (the Win32 seam's values).
using Win32::kAboveNormalPriorityClass;
using Win32::kBelowNormalPriorityClass;
using Win32::kHighPriorityClass;
using Win32::kIdlePriorityClass;
using Win32::kNormalPriorityClass;
using Win32::kRealtimePriorityClass;

// Linux's largest possible pid; the simulated processes' ids lie above it.
inline constexpr std::uint32_t kMaxHostPid = 4194304;

// One running process. `Name` is the process name as the system gives it
// without a trailing ".exe" ("chrome", "svchost"); id 0 is "Idle" and id 4
// "System".
struct ProcessEntry {
    std::uint32_t Pid = 0;
    std::string Name;
    bool operator==(const ProcessEntry&) const = default;
};

// A process with the figures the sampler shows; a figure that could not be
// read is empty.
struct ProcessFacts {
    std::uint32_t Pid = 0;
    std::string Name;
    std::optional<std::uint64_t> CpuTime100ns;  // user plus kernel time since the process started
    std::optional<std::uint64_t> WorkingSetBytes;
    std::optional<std::uint32_t> PriorityClass;  // a Windows priority class (0x20 normal...)
    std::string Path;                            // full image path; empty when unreadable
};

struct AffinityMasks {
    std::uint64_t Process = 0;
    std::uint64_t System = 0;
};

// The running processes, in the system's enumeration order (ended processes
// that nobody reaped yet are not running).
std::vector<ProcessEntry> List();
// The same list with each process's figures, read in one pass.
std::vector<ProcessFacts> Snapshot();
// The running process with this id.
std::optional<ProcessEntry> Find(std::uint32_t pid);
// This program's own id.
std::uint32_t CurrentPid();

std::optional<std::uint32_t> PriorityClass(std::uint32_t pid);
std::optional<AffinityMasks> Affinity(std::uint32_t pid);
std::optional<std::string> ImagePath(std::uint32_t pid);

// Each change gives true when the system made it; false when the process
// could not be opened (gone, access refused) or refused the change.
bool SetPriorityClass(std::uint32_t pid, std::uint32_t priorityClass);
// The mask is handed over unchanged (bit n = logical processor n).
bool SetAffinity(std::uint32_t pid, std::uint64_t mask);
// Efficiency mode: opens the process with the set-information right, sets
// its power throttling (execution speed) on or off and then its priority
// class to idle (on) or normal (off), whose result is ignored. True when the
// throttling change was accepted.
bool SetEfficiencyMode(std::uint32_t pid, bool on);

// Asks the process's main window (its first visible top-level window without
// an owner) to close. False when it has none.
bool RequestClose(std::uint32_t pid);
// Waits up to `milliseconds` for the process to end; true when it is gone.
bool WaitForExit(std::uint32_t pid, std::uint32_t milliseconds);
// Ends the process at once.
bool Terminate(std::uint32_t pid);
// Empties the process's working set (opened with query-information and
// set-quota rights); false when it cannot be opened or trimmed. The Linux
// build records the request in the simulated machine.
bool TrimWorkingSet(std::uint32_t pid);

// One process opened once by id and held: its name and start time are read
// on it, and every change made through it reaches that very process, never
// one that took its id after it ended. Windows: one process handle, opened
// with the rights of the use. Linux: the host's process is named by id and
// start time, which each change checks again; a simulated process is checked
// and changed in one step of the machine document.
enum class HeldUse { Change, End };

class HeldProcess {
public:
    // Nothing when no process has the id or it cannot be opened for the use.
    static std::unique_ptr<HeldProcess> Open(std::uint32_t pid, HeldUse use);
    ~HeldProcess();
    HeldProcess(const HeldProcess&) = delete;
    HeldProcess& operator=(const HeldProcess&) = delete;

    std::uint32_t Pid() const;
    // The process name as ProcessEntry gives it ("chrome"), read on the held
    // process; "" when it cannot be read.
    const std::string& Name() const;
    // When it started, in the system's own unit; 0 when unknown.
    std::uint64_t StartTime() const;

    // As the id-based calls above, on the held process; false once the
    // process has ended.
    bool SetPriorityClass(std::uint32_t priorityClass);
    bool SetAffinity(std::uint64_t mask);
    bool WaitForExit(std::uint32_t milliseconds);
    bool Terminate();

    struct Impl;

private:
    explicit HeldProcess(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace kz::ProcessControl
