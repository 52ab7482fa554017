#pragma once
#include <QWidget>

namespace kz::ui {

// The left control taking the width, the right one at its natural size and
// centred vertically (or at the top). Unlike U::Spread, the left control's
// height is measured at the width it really gets, so wrapping text leaves no
// gap under it.
QWidget* SideBySide(QWidget* left, QWidget* right, int gap, bool rightTop = false);

}  // namespace kz::ui
