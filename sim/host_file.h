#pragma once
// Where a file that a simulated tool writes at a Windows path really lies:
// on Linux in the simulated drives (sim/drive.h), on the Windows leg (the
// tools started as programs) at that very path.
#include <filesystem>
#include <optional>
#include <string_view>

namespace kz::sim {

// Nothing for a path that is not an absolute "X:\..." path of a drive.
std::optional<std::filesystem::path> HostFile(std::string_view windowsPath);

}  // namespace kz::sim
