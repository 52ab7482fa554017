#pragma once
// Frees memory for a game: empties the working sets of background processes
// and purges the standby list.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kz::MemoryTools {

// Image names never trimmed (compared ignoring case).
bool InKeepSet(std::string_view imageName);

// MiB of available physical memory gained (0 when it fell). Process ids 0
// and 4, the program itself, the keep set, `spare` and every game the game
// list knows are passed over.
int TrimBackground(const std::vector<std::string>& spare = {});

// Purges the standby list (needs the profile-single-process privilege).
bool PurgeStandby();

// The executables of known games and saved game profiles, provided by the
// games subsystem when the program starts; none until then.
void SetGameList(std::function<std::vector<std::string>()> games);

// Whether a process of this name is spared, given the extra names.
bool Spared(std::string_view processName, const std::vector<std::string>& spare);

}  // namespace kz::MemoryTools
