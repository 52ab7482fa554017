// The window and monitor rectangles on Windows.
#include <windows.h>

#include "core/platform/window_geometry.h"

namespace kz::Win32 {
namespace {

Rect FromRect(const RECT& r) {
    return {static_cast<std::int32_t>(r.left), static_cast<std::int32_t>(r.top), static_cast<std::int32_t>(r.right),
            static_cast<std::int32_t>(r.bottom)};
}

}  // namespace

// The caller's `Size` is handed to Windows as cbSize, so both structures must be equally large for
// that number to be accepted.
static_assert(sizeof(MonitorInfo) == sizeof(MONITORINFO));

bool GetWindowRect(Hwnd window, Rect& rect) {
    RECT r{};
    if (!::GetWindowRect(reinterpret_cast<HWND>(window), &r)) return false;
    rect = FromRect(r);
    return true;
}

Hmonitor MonitorFromWindow(Hwnd window, std::uint32_t flags) {
    // The flags pass through unchanged, which works because the kMonitorDefaultTo constants have
    // the values Windows uses.
    return reinterpret_cast<Hmonitor>(::MonitorFromWindow(reinterpret_cast<HWND>(window), flags));
}

// Windows fills a local structure that is copied field by field, so `info` stays untouched on
// failure.
bool GetMonitorInfo(Hmonitor monitor, MonitorInfo& info) {
    MONITORINFO mi{};
    mi.cbSize = info.Size;
    if (!::GetMonitorInfoW(reinterpret_cast<HMONITOR>(monitor), &mi)) return false;
    info.Monitor = FromRect(mi.rcMonitor);
    info.Work = FromRect(mi.rcWork);
    info.Flags = mi.dwFlags;
    return true;
}

}  // namespace kz::Win32
