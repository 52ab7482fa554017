// The desktop's processes on Windows: all of them.
#include <windows.h>

#include "core/platform/desktop_processes.h"
#include "core/platform/win32.h"

namespace kz::DesktopProcesses {

std::vector<ProcessControl::ProcessFacts> Snapshot() {
    return ProcessControl::Snapshot();
}

// Turns the creation time into a Clock instant; the other three times are read only because the
// call requires them.
std::optional<Clock::WallTime> CreationTime(std::uint32_t pid) {
    const Win32::Handle process = Win32::OpenProcess(Win32::kProcessQueryLimitedInformation, false, pid);
    if (process == 0) return std::nullopt;
    FILETIME created{}, exited{}, kernel{}, user{};
    const bool ok = ::GetProcessTimes(reinterpret_cast<HANDLE>(process), &created, &exited, &kernel, &user) != 0;
    Win32::CloseHandle(process);
    if (!ok) return std::nullopt;
    // File time: 100-ns units since 1601-01-01 UTC.
    constexpr std::uint64_t kUnixEpoch = 116444736000000000ull;
    // The two 32-bit halves form one count. For example, 116444736010000000 less the epoch leaves
    // 10,000,000 ticks, one second after 1970 began.
    const std::uint64_t ticks = (static_cast<std::uint64_t>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
    // The subtraction below is unsigned, so an earlier time would wrap to a huge value.
    if (ticks < kUnixEpoch) return std::nullopt;
    const auto since = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>(ticks - kUnixEpoch);
    return Clock::WallTime(std::chrono::duration_cast<Clock::WallTime::duration>(since));
}

}  // namespace kz::DesktopProcesses
