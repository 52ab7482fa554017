/*
 * Draws plain text as a label that can end in an ellipsis. The constructor and SetColor set up the
 * label; layouts then ask for heights, and painting compares the line's width with the room it
 * has. Both measurements are cached under a key of all they depend on, so a new text or font makes
 * them count as stale without any call to reset them.
 */
#include "ui/text_block.h"

#include <QPainter>

#include "ui/theme.h"

namespace kz::ui {

TextBlock::TextBlock(const QString& text, const QString& family, double px, int weight, const QColor& color, bool wrap,
                     QWidget* parent)
    : QLabel(parent), family_(family), px_(px), weight_(weight) {
    setTextFormat(Qt::PlainText);
    setText(text);
    setFont(Th::FixedFont(family, px, weight));
    setWordWrap(wrap);
    SetColor(color);
}

// The colour goes to two places: QLabel paints from the palette, the elided branch of paintEvent
// from color_.
void TextBlock::SetColor(const QColor& color) {
    color_ = color;
    QPalette p = palette();
    p.setColor(QPalette::WindowText, color);
    p.setColor(QPalette::Text, color);
    setPalette(p);
}

QSize TextBlock::minimumSizeHint() const {
    if (wordWrap()) return QLabel::minimumSizeHint();
    // A single line may shrink down to its ellipsis.
    const QSize hint = QLabel::minimumSizeHint();
    // A text narrower than the ellipsis asks for no more than its own width.
    return QSize(std::min(hint.width(), fontMetrics().horizontalAdvance(QStringLiteral("…")) + 2), hint.height());
}

TextBlock::MeasureKey TextBlock::CurrentKey() const {
    return {text(), font(), contentsMargins(), margin(), indent(), wordWrap(), logicalDpiY()};
}

int TextBlock::heightForWidth(int width) const {
    const MeasureKey key = CurrentKey();
    if (!(heightKey_ == key)) {
        heightKey_ = key;
        // The cached heights are looked up by width alone, so they must go when the key changes.
        heights_.Clear();
    }
    return heights_.HeightForWidth(width, [this](int w) { return QLabel::heightForWidth(w); });
}

int TextBlock::SingleLineWidth() const {
    MeasureKey key = CurrentKey();
    if (!width_ || !(width_->first == key)) width_.emplace(std::move(key), fontMetrics().horizontalAdvance(text()));
    return width_->second;
}

void TextBlock::paintEvent(QPaintEvent* event) {
    const QRect area = contentsRect();
    if (wordWrap() || SingleLineWidth() <= area.width()) {
        elided_ = false;
        QLabel::paintEvent(event);
        return;
    }
    elided_ = true;
    QPainter painter(this);
    painter.setFont(font());
    painter.setPen(color_);
    painter.drawText(area, static_cast<int>(alignment()) | Qt::TextSingleLine,
                     fontMetrics().elidedText(text(), Qt::ElideRight, area.width()));
}

}  // namespace kz::ui
