#pragma once
// Window and monitor rectangles: the thin calls that tell whether a window
// covers its whole monitor. Windows: GetWindowRect, MonitorFromWindow and
// GetMonitorInfoW. Linux: the simulated machine's windows ("rect" of each
// window) and displays ("system.displays").
// (<windows.h> maps GetMonitorInfo to its wide function with a macro.)
#ifdef GetMonitorInfo
#undef GetMonitorInfo
#endif

#include <cstdint>

#include "core/platform/win32.h"

namespace kz::Win32 {

using Hmonitor = std::uintptr_t;

// RECT: right and bottom lie just outside the area.
struct Rect {
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
    bool operator==(const Rect&) const = default;
};

// MONITORINFO: `Size` must hold sizeof(MonitorInfo) before the call.
struct MonitorInfo {
    std::uint32_t Size = 0;
    Rect Monitor;  // the whole monitor
    Rect Work;     // without the taskbar
    std::uint32_t Flags = 0;
};

inline constexpr std::uint32_t kMonitorDefaultToNull = 0;
inline constexpr std::uint32_t kMonitorDefaultToPrimary = 1;
inline constexpr std::uint32_t kMonitorDefaultToNearest = 2;
inline constexpr std::uint32_t kMonitorInfoPrimary = 1;

bool GetWindowRect(Hwnd window, Rect& rect);
// 0 when no monitor answers (for an unknown window even with "nearest").
Hmonitor MonitorFromWindow(Hwnd window, std::uint32_t flags);
bool GetMonitorInfo(Hmonitor monitor, MonitorInfo& info);

}  // namespace kz::Win32
