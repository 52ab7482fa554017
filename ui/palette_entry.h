#pragma once
#include <QString>

#include <functional>

namespace kz::ui {

// One thing the command palette can find and run: a page, a usage mode, a
// window action or a catalog tweak. The kind ("Ir a", "Modo", "Acción",
// "Ajuste") is shown beside the title and ranks an empty query.
struct PaletteEntry {
    QString title;
    QString kind;
    QString icon;
    std::function<void()> action;
};

}  // namespace kz::ui
