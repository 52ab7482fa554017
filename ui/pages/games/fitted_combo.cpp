#include "ui/pages/games/fitted_combo.h"

#include <QComboBox>

#include <algorithm>

namespace kz::ui {

void FitLabels(QComboBox* combo) {
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = std::max(widest, combo->fontMetrics().horizontalAdvance(combo->itemText(i)));
    // The text, the frame's padding and the arrow.
    combo->setFixedWidth(std::max(combo->width(), widest + 52));
}

}  // namespace kz::ui
