#pragma once
// Starts an installed program again on the user's behalf, as if the user had
// opened it: the executable alone, no arguments, in its own folder.
//
// Windows: CreateProcess; when this program runs elevated, the program is
// started with the token of the signed-in user's shell instead, so that a
// browser closed for a game does not come back as administrator.
// Linux: the program joins the simulated machine's Windows processes (with a
// visible main window, started now, not elevated); no real process starts.
#include <string_view>

namespace kz::ProgramLaunch {

// True when the program started. The caller has checked the path (absolute,
// an existing ".exe").
bool Start(std::string_view exePath);

}  // namespace kz::ProgramLaunch
