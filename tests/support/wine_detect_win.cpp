#include <windows.h>

#include "tests/support/wine_detect.h"

namespace kz::test {

bool UnderWine() {
    HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace kz::test
