/*
 * Tells whether the process has administrator rights and starts an elevated copy of its own
 * executable through the shell, with the argument line passed as one string.
 */
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "core/platform/elevation.h"
#include "core/platform/win/native.h"

namespace kz::Elevation {

bool IsAdmin() {
    return ::IsUserAnAdmin() != FALSE;
}

namespace {

std::wstring OwnExecutable() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (n == 0) return {};
        // A truncated path returns the full buffer size, so only a smaller count means a whole
        // path.
        if (n < path.size()) {
            path.resize(n);
            return path;
        }
        // Doubling from 260 gives 520, 1040 and so on; the last try has 33280 characters.
        if (path.size() >= 32768) return {};
        path.resize(path.size() * 2);
    }
}

}  // namespace

bool RelaunchAsAdmin(std::string_view argumentLine) {
    const std::wstring exe = OwnExecutable();
    if (exe.empty()) return false;
    const std::wstring arguments = win::Widen(argumentLine);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // The first flag makes the shell hand back a process handle, which has to be closed here.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";
    info.lpFile = exe.c_str();
    info.lpParameters = arguments.empty() ? nullptr : arguments.c_str();
    info.nShow = SW_SHOWNORMAL;
    // Fails with ERROR_CANCELLED when the user refuses the prompt.
    if (!ShellExecuteExW(&info)) return false;
    if (info.hProcess) CloseHandle(info.hProcess);
    return true;
}

}  // namespace kz::Elevation
