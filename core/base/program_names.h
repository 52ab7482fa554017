#pragma once
// The shared tables of games and background apps.
//
// NeverClose and CanClose are inline here: the preferences (core/storage)
// filter the turbo close list with them, and storage links nothing above
// itself.
#include <array>
#include <cstddef>
#include <string_view>

#include "core/base/utf8.h"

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

// True for a program file name that may become part of a registry path or a
// command: 5 to 128 characters (UTF-16 units, valid UTF-8), ending in ".exe"
// in any letter case, with no control character and none of \ / : * ? " < > |.
inline bool ValidExe(std::string_view name) {
    if (name.size() < 4 || !SameExe(name.substr(name.size() - 4), ".exe")) return false;
    std::size_t units = 0;
    for (std::size_t i = 0; i < name.size();) {
        char32_t cp = 0;
        if (!Utf8::Decode(name, i, cp)) return false;
        if (cp < 0x20 || (cp >= 0x7F && cp <= 0x9F) ||
            std::u32string_view(U"\\/:*?\"<>|").find(cp) != std::u32string_view::npos)
            return false;
        units += cp >= 0x10000 ? 2 : 1;
    }
    return units >= 5 && units <= 128;
}

}  // namespace kz::GameProfiles
