#pragma once
#include "ui/measured_layout.h"
#include "ui/shell_rules.h"

namespace kz::ui {

// Children flow left to right and wrap onto new lines when the width runs
// out. Each child is centred on its line unless it carries a vertical
// alignment of its own (WrapRow::SetVAlign).
class WrapRow : public MeasuredLayout {
    Q_OBJECT
public:
    explicit WrapRow(double spacing, double lineGap = 6, QWidget* parent = nullptr);

    // Gives a child its own vertical alignment in any row it is placed in
    // (Qt::AlignTop, Qt::AlignBottom or Qt::AlignVCenter).
    static void SetVAlign(QWidget* child, Qt::Alignment alignment);

    // The line count of the last layout pass.
    int Lines() const { return lines_; }

    QSize sizeHint() const override;
    QSize minimumSize() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override;

private:
    ShellRules::WrapResult Measure(double width) const;
    double spacing_;
    double lineGap_;
    int lines_ = 0;
};

}  // namespace kz::ui
