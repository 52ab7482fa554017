/*
 * Forwards the interop calls to the wide Windows functions, converting text to UTF-16 and integer
 * handles to HWND. Return values pass through as Windows gives them, apart from casts.
 */
#include <windows.h>

#include <string>

#include "core/platform/program_interop.h"
#include "core/platform/win/native.h"

namespace kz::Interop {

int MessageBox(Win32::Hwnd owner, std::string_view text, std::string_view caption, std::uint32_t flags) {
    // Named locals keep both buffers alive while MessageBoxW blocks until the user answers.
    const std::wstring t = win::Widen(text);
    const std::wstring c = win::Widen(caption);
    return ::MessageBoxW(reinterpret_cast<HWND>(owner), t.c_str(), c.c_str(), flags);
}

bool SetForegroundWindow(Win32::Hwnd window) {
    return ::SetForegroundWindow(reinterpret_cast<HWND>(window)) != 0;
}

std::intptr_t GetWindowLongPtr(Win32::Hwnd window, int index) {
    return static_cast<std::intptr_t>(::GetWindowLongPtrW(reinterpret_cast<HWND>(window), index));
}

std::intptr_t SetWindowLongPtr(Win32::Hwnd window, int index, std::intptr_t value) {
    return static_cast<std::intptr_t>(
        ::SetWindowLongPtrW(reinterpret_cast<HWND>(window), index, static_cast<LONG_PTR>(value)));
}

}  // namespace kz::Interop
