#pragma once
// The processes Windows programs run as: what game detection looks through.
// Windows: every process. Linux: only the simulated machine's Windows
// processes, since the host's own are not Windows programs (a Linux binary
// under /usr/games is no Windows game).
#include <cstdint>
#include <optional>
#include <vector>

#include "core/platform/clock.h"
#include "core/platform/process_control.h"

namespace kz::DesktopProcesses {

// One enumeration, with each process's figures (ProcessControl::Snapshot).
std::vector<ProcessControl::ProcessFacts> Snapshot();

// When the process started, as an instant. Windows: opened with limited
// query rights and read from its process times; the handle is always closed.
// Nothing when it cannot be opened or queried.
std::optional<Clock::WallTime> CreationTime(std::uint32_t pid);

}  // namespace kz::DesktopProcesses
