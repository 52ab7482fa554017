#pragma once
#include <QString>

namespace kz::ui {

// Registers the embedded Inter and Inter Display faces with Qt (once); returns the family name, or an
// empty text when none could be loaded (Qt then keeps its default font).
QString LoadEmbeddedFonts();

}  // namespace kz::ui
