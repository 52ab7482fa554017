#pragma once

class QComboBox;

namespace kz::ui {

// Widens a drop-down made at its given width until its longest label fits
// (the priority labels at a larger text scale).
void FitLabels(QComboBox* combo);

}  // namespace kz::ui
