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

// The Windows folder as the system itself reports it, whatever %SystemRoot%
// says (the Linux build: the simulated machine's registered Windows folder).
std::string Windows();
// The folder that holds the users' profiles ("C:\Users").
std::string Users();
// Folders that a folder named by a variable the user can set must neither
// be, hold nor lie inside: the Windows folder, both Program Files,
// ProgramData, and the profile's Desktop, Documents, Downloads, Pictures,
// Music and Videos (both the system's answers and what the environment
// claims; on Linux also where they really are).
std::vector<std::string> OffLimits();

}  // namespace KnownFolders
}  // namespace kz
