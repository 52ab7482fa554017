#pragma once
// The few window-system calls the interface needs, taking native window
// handles so that the layer stays free of the interface toolkit.
//
// <windows.h> maps some of these names to their wide functions with macros;
// include it before this header (the backends call the W functions by name).
#ifdef MessageBox
#undef MessageBox
#endif
#ifdef GetWindowLongPtr
#undef GetWindowLongPtr
#endif
#ifdef SetWindowLongPtr
#undef SetWindowLongPtr
#endif

#include <cstdint>
#include <string_view>

#include "core/platform/win32.h"

namespace kz::Interop {

inline constexpr std::uint32_t kMbOk = 0x0;
inline constexpr std::uint32_t kMbIconError = 0x10;
inline constexpr int kIdOk = 1;

inline constexpr int kGwlExStyle = -20;
inline constexpr std::intptr_t kWsExTransparent = 0x20;
inline constexpr std::intptr_t kWsExToolWindow = 0x80;
inline constexpr std::intptr_t kWsExLayered = 0x80000;
inline constexpr std::intptr_t kWsExNoActivate = 0x8000000;
// Transparent to the mouse, tool window, layered, never activated.
inline constexpr std::intptr_t kClickThroughStyle = kWsExTransparent | kWsExToolWindow | kWsExLayered | kWsExNoActivate;

// The Windows message box (MessageBoxW); `owner` 0 for none. Returns the
// button code. The Linux build writes the caption and text to the standard
// error stream and answers OK.
int MessageBox(Win32::Hwnd owner, std::string_view text, std::string_view caption, std::uint32_t flags);

// Brings the window to the foreground (SetForegroundWindow).
bool SetForegroundWindow(Win32::Hwnd window);

// GetWindowLongPtrW / SetWindowLongPtrW; the setter returns the previous value
// (0 on failure, as Windows does).
std::intptr_t GetWindowLongPtr(Win32::Hwnd window, int index);
std::intptr_t SetWindowLongPtr(Win32::Hwnd window, int index, std::intptr_t value);

// Adds the click-through bits to the window's extended style; nothing
// happens for a window without a native handle yet (0). True when the style
// now has them.
bool MakeClickThrough(Win32::Hwnd window);

}  // namespace kz::Interop
