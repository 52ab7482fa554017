/*
 * Sets the theme's title-bar attributes on a native window one at a time; a refused attribute does
 * not stop the rest.
 */
#include <windows.h>

#include <dwmapi.h>

#include "core/platform/dwm.h"

namespace kz::Dwm {

void Dark(Win32::Hwnd window, bool light) {
    if (window == 0) return;
    HWND hwnd = reinterpret_cast<HWND>(window);
    for (const Attribute& a : TitleBarAttributes(light)) {
        DWORD value = a.Value;
        (void)DwmSetWindowAttribute(hwnd, a.Id, &value, sizeof value);
    }
}

}  // namespace kz::Dwm
