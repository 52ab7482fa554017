#pragma once
#include <QColor>
#include <QFont>
#include <QLabel>
#include <QMargins>

#include <optional>
#include <utility>

#include "ui/measured_layout.h"

namespace kz::ui {

// A run of plain text (never read as markup) in one font and colour. When
// it does not wrap and the width runs short, its end is cut with an ellipsis.
class TextBlock : public QLabel {
    Q_OBJECT
public:
    // `px` is the size in device-independent pixels as used (already scaled).
    TextBlock(const QString& text, const QString& family, double px, int weight, const QColor& color, bool wrap,
              QWidget* parent = nullptr);

    double Px() const { return px_; }
    int Weight() const { return weight_; }
    QColor Color() const { return color_; }
    void SetColor(const QColor& color);
    QString Family() const { return family_; }
    // Whether the last paint had to cut the text.
    bool Elided() const { return elided_; }

    QSize minimumSizeHint() const override;
    // A wrapping text's height for the last few widths it was asked about,
    // kept while its text, font and margins stay the same: layouts ask the
    // same question many times, and each answer lays the text out anew.
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString family_;
    double px_;
    int weight_;
    QColor color_;
    bool elided_ = false;
    // What the text's measurements depend on.
    struct MeasureKey {
        QString text;
        QFont font;
        QMargins contents;
        int margin = 0;
        int indent = -1;
        bool wrap = false;
        int dpi = 0;
        bool operator==(const MeasureKey&) const = default;
    };
    MeasureKey CurrentKey() const;
    mutable MeasureKey heightKey_;
    mutable LayoutCache heights_;
    // A single line's width, kept while what it depends on stays the same:
    // each paint asks it, and each answer shapes the text anew.
    mutable std::optional<std::pair<MeasureKey, int>> width_;
    int SingleLineWidth() const;
};

}  // namespace kz::ui
