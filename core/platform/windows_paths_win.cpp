/*
 * Asks Windows itself for its folder and for file attributes, converting between the callers'
 * narrow strings and wide ones.
 */
#include <windows.h>

#include <string>

#include "core/platform/win/native.h"
#include "core/platform/windows_paths.h"

namespace kz::WindowsPaths {

std::string WindowsFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    // The needed size is learned from a call that falls short, so a retry is normal; the limit
    // keeps the loop finite.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const UINT n = GetWindowsDirectoryW(buffer.data(), static_cast<UINT>(buffer.size()));
        if (n == 0) return std::string();
        // On success `n` leaves out the terminator and is therefore below the buffer size.
        if (n < buffer.size()) {
            buffer.resize(n);
            return win::Narrow(buffer);
        }
        buffer.assign(n, L'\0');  // n counts the terminator when the buffer was short
    }
    return std::string();
}

bool FileExists(std::string_view path) {
    if (path.empty()) return false;
    const DWORD attributes = GetFileAttributesW(win::Widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

}  // namespace kz::WindowsPaths
