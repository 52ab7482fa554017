#pragma once
#include <QString>

namespace kz::ui {

// A tool tip that shows `text` exactly as it is. Qt guesses whether a tool
// tip is rich text; outside text ("<b>", "&amp;") must never be read as
// markup, so it is escaped into a paragraph that Qt renders literally.
QString PlainToolTip(const QString& text);

}  // namespace kz::ui
