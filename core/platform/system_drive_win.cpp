/*
 * Sizes the drive that holds the system folder by asking Windows about its root.
 */
#include <windows.h>

#include <string>

#include "core/platform/system_drive.h"

namespace kz::SystemDrive {
namespace {

// "C:\Windows\system32" -> "C:\"; a path without a drive letter gives "C:\".
std::wstring SystemRoot() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
    // A failed call gives 0 and a path too long for the buffer gives more than MAX_PATH; both take
    // the fallback.
    if (n >= 2 && n <= MAX_PATH && buffer[1] == L':') return std::wstring{buffer[0], L':', L'\\'};
    return L"C:\\";
}

}  // namespace

std::optional<Space> Query() {
    ULARGE_INTEGER available{}, total{}, totalFree{};
    if (!GetDiskFreeSpaceExW(SystemRoot().c_str(), &available, &total, &totalFree)) return std::nullopt;
    return Space{total.QuadPart, available.QuadPart};
}

}  // namespace kz::SystemDrive
