#pragma once
// The Linux build's real processes, read from /proc and changed for real.
// process_control_sim.cpp routes the ids at or below kMaxHostPid here. Only
// the Linux build compiles the implementation (host_processes_posix.cpp).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/process_control.h"

namespace kz::HostProcesses {

// The fields of one /proc/<pid>/stat line that the program reads.
struct StatLine {
    std::uint32_t Pid = 0;
    std::string Comm;  // the kernel's short name, at most 15 bytes
    char State = '?';  // 'R', 'S', 'Z' (ended, not reaped)...
    std::uint32_t ParentPid = 0;
    std::uint32_t Flags = 0;  // PF_KTHREAD marks a kernel thread
    std::uint64_t UserTicks = 0;
    std::uint64_t SystemTicks = 0;
    long Nice = 0;
    std::uint64_t StartTicks = 0;  // clock ticks after boot
    std::uint64_t ResidentPages = 0;
};

inline constexpr std::uint32_t kKernelThreadFlag = 0x00200000;

// One stat line; nothing when it does not have the fields up to the
// resident set (the name may hold spaces and parentheses).
std::optional<StatLine> ParseStat(std::string_view line);

// Windows priority classes as nice values and back: idle 19, below normal
// 10, normal 0, above normal -5, high -10, real time -20.
std::optional<int> NiceOf(std::uint32_t priorityClass);
std::uint32_t ClassOf(long nice);

std::vector<ProcessControl::ProcessEntry> List();
std::vector<ProcessControl::ProcessFacts> Snapshot();
std::optional<ProcessControl::ProcessEntry> Find(std::uint32_t pid);
std::optional<std::uint32_t> PriorityClass(std::uint32_t pid);
std::optional<ProcessControl::AffinityMasks> Affinity(std::uint32_t pid);
std::optional<std::string> ImagePath(std::uint32_t pid);
// When the running process started (clock ticks after boot): with the id,
// it names one process, whose id may later be reused.
std::optional<std::uint64_t> StartTicks(std::uint32_t pid);

// Whether the program may change the process at all: never pid 1, a kernel
// thread, another user's process, this program or one of its ancestors.
bool MayChange(std::uint32_t pid);

// The changes, each refused (false) where MayChange is false; WaitForExit
// does not wait for such a process.
bool SetPriorityClass(std::uint32_t pid, std::uint32_t priorityClass);
bool SetAffinity(std::uint32_t pid, std::uint64_t mask);
bool WaitForExit(std::uint32_t pid, std::uint32_t milliseconds);
bool Terminate(std::uint32_t pid);

}  // namespace kz::HostProcesses
