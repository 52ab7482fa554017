#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/registry.h"

namespace kz {

// One program Windows starts at sign-in.
struct StartupItem {
    std::string Name;         // the Run value's name, or the start-up file's name
    std::string Command;      // the value's data (expanded), or the file's full path
    std::string Source;       // "Usuario", "Equipo", "Equipo (32 bits)", "Carpeta de inicio"
    std::string Hive;         // "HKCU" or "HKLM"
    std::string ApprovedKey;  // "Run", "Run32" or "StartupFolder"
    bool Enabled = true;
    bool NeedsAdmin = false;

    // Hive|ApprovedKey|Name, unique across all sources.
    std::string Key() const { return Hive + "|" + ApprovedKey + "|" + Name; }
    std::string ToString() const;
    friend bool operator==(const StartupItem&, const StartupItem&) = default;
};

// The start-up programs of the user and the machine (Run keys and start-up
// folders), switched on and off as Windows' own switch does: through the
// entry's value under Explorer's StartupApproved key, never by deleting a Run
// value or a file. No state; any thread.
namespace Startup {

inline constexpr const char* kApprovedRoot =
    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\";

// All sources, enabled entries first, then by Name ignoring case; ties keep
// the source order. A source that cannot be read contributes nothing (a
// start-up folder that cannot be listed is logged).
std::vector<StartupItem> List();

// Writes the entry's approval value; false on any error (such as a machine
// entry without administrator rights).
bool SetEnabled(const StartupItem& item, bool enabled);

// The pieces (tests).
Hive Root(std::string_view hive);
// Values of one key by name (exact), texts expanded; empty when unreadable.
std::vector<std::pair<std::string, RegValue>> Values(std::string_view hive, std::string_view path);
// Enabled unless bit 0 of the first byte of a binary value is set.
bool IsEnabled(const RegValue* value);
// 02 and eleven zeros, or 03 00 00 00 and the current UTC file time.
RegBytes ApprovedValue(bool enabled);
// A Unix time in microseconds as a Windows file time (100-ns steps since 1601).
std::uint64_t FileTime(std::int64_t unixMicroseconds);

}  // namespace Startup
}  // namespace kz
