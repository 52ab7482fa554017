#pragma once
#include <array>

namespace kz::ui {

// One outline of the icon table: its name and the SVG drawing elements of
// its 24 x 24 drawing (strokes only).
struct IconSource {
    const char* name;
    const char* markup;
};

// Generated from Assets/Icons by Assets/Icons/generate_icon_table.mjs.
extern const std::array<IconSource, 96> IconTable;

}  // namespace kz::ui
