#pragma once
#include <QScrollArea>

namespace kz::ui {

// A transparent vertical scroll view as tall as its content, up to its
// maximum height; beyond that the content scrolls.
class BoundedScroll : public QScrollArea {
public:
    explicit BoundedScroll(QWidget* parent = nullptr);

    // The content's height at width `w` (0 without content).
    int ContentHeight(int w) const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int w) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return QSize(0, 0); }
};

}  // namespace kz::ui
