/*
 * Shows a card with one fixed line of text in place of a section's content.
 */
#include "ui/placeholder_page.h"

#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

QWidget* PlaceholderPage::Build() {
    TextBlock* line = U::P(kNotAvailable, 13, Th::Text2);
    line->setObjectName(QStringLiteral("placeholderLine"));
    return U::Card(line);
}

}  // namespace kz::ui
