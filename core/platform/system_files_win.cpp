/*
 * Asks Windows for the path's attributes and counts it as a file unless that fails or it names a
 * directory.
 */
#include <windows.h>

#include "core/platform/system_files.h"
#include "core/platform/win/native.h"

namespace kz::SystemFiles {

bool Exists(std::string_view windowsPath) {
    // The wide call ends at the first NUL, so it would test only the shorter path before it.
    if (windowsPath.empty() || windowsPath.find('\0') != std::string_view::npos) return false;
    const DWORD attributes = GetFileAttributesW(win::Widen(windowsPath).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace kz::SystemFiles
