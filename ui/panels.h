#pragma once
#include "ui/layout_rules.h"
#include "ui/measured_layout.h"

namespace kz::ui {

// One control on the left and one on the right, stacked (right under left,
// left-aligned) when the left one would get less than 180 pixels beside the
// right one. The right child is centred vertically unless it was added
// with Qt::AlignTop.
class SpreadPanel : public MeasuredLayout {
    Q_OBJECT
public:
    explicit SpreadPanel(QWidget* parent = nullptr) : MeasuredLayout(parent) {}

    // Whether the last layout pass stacked the children.
    bool Stacked() const { return stacked_; }

    void addItem(QLayoutItem* item) override;  // at most two; extra items are refused
    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    LayoutRules::SpreadResult Measure(double w, double h) const;
    bool stacked_ = false;
};

// A responsive grid: as many columns of at least MinCell pixels as the width
// holds, never more than MaxColumns nor than it has children.
class AutoGrid : public MeasuredLayout {
    Q_OBJECT
public:
    explicit AutoGrid(QWidget* parent = nullptr) : MeasuredLayout(parent) {}

    int MaxColumns() const { return settings_.maxColumns; }
    void SetMaxColumns(int columns);
    double Gap() const { return settings_.gap; }
    void SetGap(double gap);
    double MinCell() const { return settings_.minCell; }
    void SetMinCell(double minCell);

    // The column count for a width (LayoutRules::Columns with this grid's
    // settings and children).
    int Columns(double width) const;
    // What the last layout pass found.
    int LastColumns() const { return last_.columns; }
    const std::vector<double>& RowHeights() const { return last_.rowHeights; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    void setGeometry(const QRect& rect) override;

private:
    LayoutRules::GridResult Measure(double w) const;
    LayoutRules::GridSettings settings_;
    LayoutRules::GridResult last_;
};

}  // namespace kz::ui
