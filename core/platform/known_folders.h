#pragma once
#include <string>
#include <vector>

namespace kz {

// How this machine writes paths: Windows ("C:\...", letter case ignored) or
// POSIX ("/...", letter case kept).
enum class PathStyle { Windows, Posix };

// The system's and the user's well-known folders, for code that must find
// them or keep away from them. Paths are "" when the system cannot say.
namespace KnownFolders {

PathStyle Style();

// The user's profile folder (the shell's Profile folder on Windows; the
// simulated machine's USERPROFILE on Linux).
std::string Profile();
// The roaming application-data folder and the machine-wide ProgramData.
std::string RoamingAppData();
std::string ProgramData();

// Folders that no clean may remove or hold: the Windows folder, System32,
// both Program Files, ProgramData, the Users folder, the profile, the roaming
// and local application-data roots, the profile's Desktop, Documents,
// Downloads, Videos, Pictures and Music (and, on Linux, the real user's home
// and data folders and the simulated drives). Volume roots are not listed:
// every path checker refuses them by shape.
std::vector<std::string> Protected();

}  // namespace KnownFolders
}  // namespace kz
