#pragma once
#include <QProxyStyle>

namespace kz::ui {

// Fusion with the few standard glyphs a style sheet cannot draw without
// image files: the check box (accent fill and a check mark in AccentInk)
// and the drop-down arrows (the "chevron-down" outline in Text2).
class ThemeStyle : public QProxyStyle {
    Q_OBJECT
public:
    ThemeStyle();
    void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                       const QWidget* widget = nullptr) const override;
};

}  // namespace kz::ui
