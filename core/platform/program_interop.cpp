/*
 * Adds the click-through bits to a window's extended style, then reads it back, since the setter's
 * 0 may mean failure or a previous 0.
 */
#include "core/platform/program_interop.h"

namespace kz::Interop {

bool MakeClickThrough(Win32::Hwnd window) {
    if (window == 0) return false;
    const std::intptr_t style = GetWindowLongPtr(window, kGwlExStyle);
    if ((style & kClickThroughStyle) == kClickThroughStyle) return true;
    SetWindowLongPtr(window, kGwlExStyle, style | kClickThroughStyle);
    return (GetWindowLongPtr(window, kGwlExStyle) & kClickThroughStyle) == kClickThroughStyle;
}

}  // namespace kz::Interop
