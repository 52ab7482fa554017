#pragma once
// The display modes of the primary display. Windows asks the display-settings
// enumeration; the Linux build reads the simulated primary display's mode
// list (its "mode" and "modes" in the machine document).
#include <optional>

namespace kz::DisplayModes {

struct Mode {
    int Width = 0;
    int Height = 0;
    int RefreshHz = 0;
    bool operator==(const Mode&) const = default;
};

// The mode the primary display is in; nothing when it cannot be read.
std::optional<Mode> Current();

// The index-th mode the primary display offers; nothing past the last one
// (or when the list cannot be read).
std::optional<Mode> At(int index);

}  // namespace kz::DisplayModes
