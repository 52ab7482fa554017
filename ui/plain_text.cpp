/*
 * Escapes tool tip text; empty input stays empty, so no tip appears.
 */
#include "ui/plain_text.h"

#include <QTextDocument>

namespace kz::ui {

QString PlainToolTip(const QString& text) {
    if (text.isEmpty()) return {};
    return Qt::convertFromPlainText(text, Qt::WhiteSpacePre);
}

}  // namespace kz::ui
