#pragma once
#include <array>
#include <cstdint>

#include "core/platform/win32.h"

namespace kz::Dwm {

// One window attribute set through DwmSetWindowAttribute (32-bit value).
struct Attribute {
    std::uint32_t Id;
    std::uint32_t Value;
};

inline constexpr std::uint32_t kUseImmersiveDarkMode = 20;
inline constexpr std::uint32_t kBorderColor = 34;
inline constexpr std::uint32_t kCaptionColor = 35;

// The title-bar attributes for the light or dark theme, in the order they
// are set: dark mode on/off, caption colour, border colour (0x00BBGGRR).
std::array<Attribute, 3> TitleBarAttributes(bool light);

// Makes the window's title bar match the theme. A window without a native
// handle yet (0) is left alone; every error (an older Windows without an
// attribute) is ignored.
void Dark(Win32::Hwnd window, bool light);

}  // namespace kz::Dwm
