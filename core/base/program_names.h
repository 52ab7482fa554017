#pragma once
// The shared tables of games and background apps.
//
// NeverClose and CanClose are inline here: the preferences (core/storage)
// filter the turbo close list with them, and storage links nothing above
// itself.
#include <array>
#include <string_view>

namespace kz::GameProfiles {

// Processes that are never closed for a game (compared ignoring case): the
// shell, the system's own processes, the antivirus, this program, Discord and
// the audio engine.
inline constexpr std::array<std::string_view, 12> NeverClose = {
    "explorer.exe",         "dwm.exe",      "csrss.exe",
    "winlogon.exe",         "services.exe", "lsass.exe",
    "svchost.exe",          "msmpeng.exe",  "securityhealthsystray.exe",
    "korvanezorariviv.exe", "discord.exe",  "audiodg.exe",
};

// Executable names compare ordinally with ASCII letters folded.
inline bool SameExe(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// True when the name is at least 4 characters long, ends in ".exe" in any
// letter case and is not one of NeverClose.
inline bool CanClose(std::string_view name) {
    if (name.size() < 4 || !SameExe(name.substr(name.size() - 4), ".exe")) return false;
    for (std::string_view protectedName : NeverClose)
        if (SameExe(name, protectedName)) return false;
    return true;
}

}  // namespace kz::GameProfiles
