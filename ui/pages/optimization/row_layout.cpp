/*
 * Puts a stretching control and an optional second one side by side in a new, margin-free host,
 * which the caller must place.
 */
#include "ui/pages/optimization/row_layout.h"

#include <QHBoxLayout>

namespace kz::ui {

QWidget* SideBySide(QWidget* left, QWidget* right, int gap, bool rightTop) {
    auto* host = new QWidget;
    auto* layout = new QHBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(gap);
    layout->addWidget(left, 1);
    if (right) layout->addWidget(right, 0, rightTop ? Qt::AlignTop : Qt::AlignVCenter);
    return host;
}

}  // namespace kz::ui
