/*
 * Tells Wine from Windows by an ntdll export that Wine adds, and tests the desktop by creating a
 * small window that is never shown.
 */
#include <windows.h>

#include "tests/support/wine_detect.h"

namespace kz::test {

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

bool CanCreateWindows() {
    HWND probe =
        CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 10, 10, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (!probe) return false;
    DestroyWindow(probe);
    return true;
}

}  // namespace kz::test
