// Windows: EnumDisplaySettingsW on the primary display, with the mode
// record's size field set to its 220 bytes.
#include <windows.h>

#include "core/platform/display_modes.h"

namespace kz::DisplayModes {
namespace {

static_assert(sizeof(DEVMODEW) == 220, "the display-settings enumeration expects the 220-byte mode record");

std::optional<Mode> Read(DWORD index) {
    DEVMODEW mode{};
    mode.dmSize = sizeof(DEVMODEW);
    if (!EnumDisplaySettingsW(nullptr, index, &mode)) return std::nullopt;
    return Mode{static_cast<int>(mode.dmPelsWidth), static_cast<int>(mode.dmPelsHeight),
                static_cast<int>(mode.dmDisplayFrequency)};
}

}  // namespace

std::optional<Mode> Current() {
    return Read(ENUM_CURRENT_SETTINGS);
}

std::optional<Mode> At(int index) {
    if (index < 0) return std::nullopt;
    return Read(static_cast<DWORD>(index));
}

}  // namespace kz::DisplayModes
