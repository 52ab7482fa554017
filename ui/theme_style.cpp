/*
 * Paints the check box and the drop-down arrow by hand in the theme's colours and hands every
 * other primitive to the base style. Both branches take state and place from the style option,
 * draw a named glyph through Icons::Paint, and save and restore the painter so that opacity and
 * hints do not leak into later drawing.
 */
#include "ui/theme_style.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleFactory>
#include <QStyleOption>

#include "ui/icons.h"
#include "ui/theme.h"

namespace kz::ui {

ThemeStyle::ThemeStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion"))) {}

void ThemeStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                               const QWidget* widget) const {
    const bool enabled = option->state & State_Enabled;
    switch (element) {
        case PE_IndicatorCheckBox: {
            painter->save();
            painter->setRenderHint(QPainter::Antialiasing);
            if (!enabled) painter->setOpacity(0.45);
            // Half a pixel in on each side, so the 1-wide stroke, centred on the path, stays
            // inside the rectangle.
            const QRectF box = QRectF(option->rect).adjusted(0.5, 0.5, -0.5, -0.5);
            QPainterPath shape;
            shape.addRoundedRect(box, 4, 4);
            const bool checked = option->state & (State_On | State_NoChange);
            const bool hovered = option->state & State_MouseOver;
            painter->fillPath(shape, checked ? Th::Accent : Th::Surface2);
            painter->strokePath(shape, QPen(checked ? Th::Accent : hovered ? Th::Muted : Th::LineStrong, 1));
            if (checked) {
                const QRectF glyph =
                    box.adjusted(box.width() * 0.14, box.height() * 0.14, -box.width() * 0.14, -box.height() * 0.14);
                Icons::Paint(*painter,
                             (option->state & State_NoChange) ? QStringLiteral("minus") : QStringLiteral("check"),
                             glyph, Th::AccentInk);
            }
            painter->restore();
            return;
        }
        case PE_IndicatorArrowDown: {
            const double side = std::min(option->rect.width(), option->rect.height());
            const double s = std::min(side, 14.0);
            // QRect::center() is a whole pixel, so 0.5 moves to its middle: a 15-wide rectangle at
            // x = 0 has centre 7, and the 14-wide glyph runs from 0.5 to 14.5.
            const QRectF glyph(option->rect.center().x() - s / 2 + 0.5, option->rect.center().y() - s / 2 + 0.5, s, s);
            painter->save();
            if (!enabled) painter->setOpacity(0.45);
            Icons::Paint(*painter, QStringLiteral("chevron-down"), glyph, Th::Text2);
            painter->restore();
            return;
        }
        default:
            QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
}

}  // namespace kz::ui
