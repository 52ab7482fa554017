/*
 * Checks the path's drive prefix and turns its UTF-8 text into a wide path, otherwise unchanged.
 */
#include <windows.h>

#include <string>

#include "sim/host_file.h"

namespace kz::sim {

std::optional<std::filesystem::path> HostFile(std::string_view windowsPath) {
    // The size test guards both index reads; "C:" alone gives nothing.
    if (windowsPath.size() < 3 || windowsPath[1] != ':' || (windowsPath[2] != '\\' && windowsPath[2] != '/'))
        return std::nullopt;
    // This first call only measures the length.
    const int n = MultiByteToWideChar(CP_UTF8, 0, windowsPath.data(), static_cast<int>(windowsPath.size()), nullptr, 0);
    if (n <= 0) return std::nullopt;
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, windowsPath.data(), static_cast<int>(windowsPath.size()), wide.data(), n);
    return std::filesystem::path(wide);
}

}  // namespace kz::sim
