/*
 * Leaves the whole mapping to the simulated drives' path lookup.
 */
#include "sim/drive.h"
#include "sim/host_file.h"

namespace kz::sim {

std::optional<std::filesystem::path> HostFile(std::string_view windowsPath) {
    return drive::LocalPath(windowsPath);
}

}  // namespace kz::sim
