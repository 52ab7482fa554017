#pragma once
// The programs that the CPU checks never blame: the quick fixes and the
// background alerts read the same table, so it lives below both.
#include <array>
#include <string_view>

#include "core/base/program_names.h"

namespace kz::QuickFixes {

// Compared ignoring case; the bare names are the system's own processes as
// the process list names them.
inline constexpr std::array<std::string_view, 10> IgnoredProcesses = {
    "idle",    "system",    "registry",    "memcompression",       "memory compression",
    "dwm.exe", "csrss.exe", "svchost.exe", "korvanezorariviv.exe", "msmpeng.exe",
};

inline bool IsIgnoredProcess(std::string_view name) {
    for (std::string_view ignored : IgnoredProcesses)
        if (GameProfiles::SameExe(name, ignored)) return true;
    return false;
}

}  // namespace kz::QuickFixes
