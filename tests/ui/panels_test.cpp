/*
 * Checks the layout rules first as plain arithmetic and then through real Qt layouts. The rule
 * tests pass measuring functions or row heights straight to the free functions, where a measure
 * result is handed on to the arrange or cell step. The panel tests put boxes with fixed hints
 * under a host widget and set the layout's geometry by hand, so no window has to be shown. Both
 * halves use many of the same sizes, so a panel test that fails while its rule test passes points
 * at the layout class. The last test changes a child's text after measuring, to catch answers kept
 * too long.
 */
#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

#include <functional>
#include <utility>
#include <vector>

#include "tests/ui/qt_app.h"
#include "ui/layout_rules.h"
#include "ui/panels.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

using namespace LayoutRules;

// A child that wants a fixed size whatever it is offered (within the offer).
Measure Fixed(double w, double h) {
    // The width is capped by the offer but the height is not, so a child squeezed from 300 to 186
    // still reports its full height. With an unlimited offer it reports the width it wants.
    return [w, h](QSizeF available) { return QSizeF(std::min(w, available.width()), h); };
}

TEST(SpreadRules, StacksOnlyWhenTheLeftChildWouldGetTooLittle) {
    // Left wants 300, right 200: side by side in 400 (180 <= 186), stacked in 350 (180 > 136).
    const SpreadResult wide = SpreadMeasure(400, 50, Fixed(300, 30), Fixed(200, 40));
    // The left child is left with 400 - 200 - 14 = 186, where 14 is the gap between the two. The
    // height is that of the taller child, 40.
    EXPECT_FALSE(wide.stacked);
    EXPECT_EQ(wide.size, QSizeF(400, 40));
    EXPECT_EQ(wide.left.width(), 186);
    const SpreadResult narrow = SpreadMeasure(350, 50, Fixed(300, 30), Fixed(200, 40));
    EXPECT_TRUE(narrow.stacked);
    // Stacked, the width is that of the wider child, not the 350 offered, and the gap between the
    // two is 8 instead of 14.
    EXPECT_EQ(narrow.size, QSizeF(300, 30 + 8 + 40));

    // An unlimited width gives both children what they want. The two checks after it cover a
    // missing child: without a left child the size is zero even though a right one exists, and
    // without a right child the size is the left child's own, with no gap added.
    const SpreadResult unlimited = SpreadMeasure(Unlimited, Unlimited, Fixed(300, 30), Fixed(200, 40));
    EXPECT_FALSE(unlimited.stacked);
    EXPECT_EQ(unlimited.size, QSizeF(300 + 14 + 200, 40));
    EXPECT_EQ(SpreadMeasure(400, 50, {}, Fixed(10, 10)).size, QSizeF(0, 0));
    EXPECT_EQ(SpreadMeasure(400, 50, Fixed(120, 30), {}).size, QSizeF(120, 30));
}

// Side by side, the left child takes the full height of 60 and the right one keeps its own 40,
// centred at (60 - 40) / 2 = 10. The last argument set to true puts it at the top instead.
// Stacked, the left child gets the full width and the right one starts at 30 + 8 = 38 with its own
// size. With the fourth argument false, the left child gets the whole area.
TEST(SpreadRules, ArrangePlacesRightChildCentredOrUnderTheLeft) {
    const SpreadResult side = SpreadMeasure(400, 60, Fixed(300, 30), Fixed(200, 40));
    SpreadPlacement p = SpreadArrange(side, 400, 60, true, false);
    EXPECT_EQ(p.left, QRectF(0, 0, 186, 60));
    EXPECT_EQ(p.right, QRectF(200, 10, 200, 40));
    EXPECT_EQ(SpreadArrange(side, 400, 60, true, true).right.y(), 0);

    const SpreadResult stacked = SpreadMeasure(350, 60, Fixed(300, 30), Fixed(200, 40));
    p = SpreadArrange(stacked, 350, 78, true, false);
    EXPECT_EQ(p.left, QRectF(0, 0, 350, 30));
    EXPECT_EQ(p.right, QRectF(0, 38, 200, 40));
    EXPECT_EQ(SpreadArrange({}, 350, 78, false, false).left, QRectF(0, 0, 350, 78));
}

// The 234 is a cell of at least 220 plus a gap of 14, and the added 14 allows for the last column
// having no gap after it. The result never drops below 1 in these cases, not even with no
// children. An unlimited width gives the maximum of 3 although there is a single child.
TEST(GridRules, ColumnsFollowWidthChildrenAndTheMaximum) {
    const GridSettings defaults;
    const std::tuple<double, int, int> cases[] = {
        {1000, 2, 2},  // n = floor(1014 / 234) = 4, limited by 2 children
        {500, 5, 2},   // n = floor(514 / 234) = 2
        {1000, 9, 3},  // limited by MaxColumns
        {100, 5, 1},   // n = 0
        {453, 5, 1},   // n = floor(467 / 234) = 1
        {454, 5, 2},   // exactly two cells and a gap
        {Unlimited, 1, 3}, {800, 0, 1},
    };
    for (const auto& [width, children, columns] : cases) {
        EXPECT_EQ(Columns(width, children, defaults), columns) << width << " / " << children;
    }
}

TEST(GridRules, MeasureAndCellsUseRowHeightsAndGaps) {
    const GridSettings defaults;
    const double heights[] = {50, 80, 30, 60, 40};
    auto heightFor = [&](int i, double) { return heights[i]; };
    // Two columns share 500 - 14, so a cell is 243 wide. Each row is as high as its tallest child:
    // 50 and 80 give 80, 30 and 60 give 60, and the fifth child is alone with 40.
    const GridResult r = GridMeasure(500, 5, defaults, heightFor);
    EXPECT_EQ(r.columns, 2);
    EXPECT_DOUBLE_EQ(r.cellWidth, 243);
    ASSERT_EQ(r.rowHeights, (std::vector<double>{80, 60, 40}));
    EXPECT_EQ(r.size, QSizeF(500, 80 + 60 + 40 + 2 * 14));
    // Child 3 is in the second column of the second row: x = 243 + 14 and y = 80 + 14. Child 4
    // starts the third row at 94 + 60 + 14 = 168. A cell has the height of its row, not of its
    // child.
    EXPECT_EQ(GridCell(r, 500, defaults, 3), QRectF(257, 94, 243, 60));
    EXPECT_EQ(GridCell(r, 500, defaults, 4), QRectF(0, 168, 243, 40));

    const GridResult one = GridMeasure(500, 1, defaults, heightFor);
    EXPECT_EQ(one.size.height(), 50) << "no gap with one row";
    const GridResult open = GridMeasure(Unlimited, 4, defaults, heightFor);
    EXPECT_EQ(open.size.width(), 220 * 3 + 14 * 2);
}

// A widget that wants w x h and takes whatever cell it is given.
class HintBox : public QWidget {
public:
    HintBox(QWidget* parent, int w, int h) : QWidget(parent), hint_(w, h) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    // A bare QWidget without a layout has an invalid size hint, so the layouts would have nothing
    // to measure without this override.
    QSize sizeHint() const override { return hint_; }

private:
    QSize hint_;
};

QWidget* Box(QWidget* parent, int w, int h) {
    return new HintBox(parent, w, h);
}

TEST(Panels, SpreadPanelStacksInANarrowWidget) {
    testing::App();
    QWidget host;
    auto* panel = new SpreadPanel(&host);
    QWidget* left = Box(&host, 300, 30);
    QWidget* right = Box(&host, 200, 40);
    panel->addWidget(left);
    panel->addWidget(right);
    panel->setGeometry(QRect(0, 0, 400, 60));
    EXPECT_FALSE(panel->Stacked());
    EXPECT_EQ(left->geometry(), QRect(0, 0, 186, 60));
    EXPECT_EQ(right->geometry(), QRect(200, 10, 200, 40));
    panel->setGeometry(QRect(0, 0, 350, 78));
    EXPECT_TRUE(panel->Stacked());
    EXPECT_EQ(right->geometry(), QRect(0, 38, 200, 40));
    // The height for a width is what the children need, not what the panel was last given: 30 + 8
    // + 40 when stacked, and 40 side by side although the panel was laid out 60 high.
    EXPECT_EQ(panel->heightForWidth(350), 78);
    EXPECT_EQ(panel->heightForWidth(400), 40);

    QWidget* extra = Box(&host, 10, 10);
    panel->addWidget(extra);
    EXPECT_EQ(panel->count(), 2) << "two children at most";
}

TEST(Panels, SpreadPanelGivesAWrappingTextTheHeightOfTheWidthItIsPlacedAt) {
    testing::App();
    QWidget host;
    auto* panel = new SpreadPanel(&host);
    auto* text = new QLabel(
        QString(QStringLiteral("Una frase bastante larga que se parte en varias líneas. ")).repeated(6), &host);
    text->setWordWrap(true);
    panel->addWidget(text);
    // Qt's preferred width for wrapped text is narrower than the panel, which
    // gives the whole width to its only child.
    ASSERT_LT(text->sizeHint().width(), 800);
    // Measuring at the label's narrower preferred width would count more lines than are drawn and
    // leave a blank space below the text. With a neighbour, the label must be measured at the 686
    // it really gets.
    EXPECT_EQ(panel->heightForWidth(800), text->heightForWidth(800));
    QWidget* right = Box(&host, 100, 20);
    panel->addWidget(right);
    EXPECT_EQ(panel->heightForWidth(800), text->heightForWidth(800 - 100 - 14));
}

TEST(Panels, AutoGridPlacesChildrenInColumnsItFindsFromTheWidth) {
    testing::App();
    QWidget host;
    auto* grid = new AutoGrid(&host);
    std::vector<QWidget*> boxes;
    for (int h : {50, 80, 30, 60, 40}) {
        QWidget* box = Box(&host, 100, h);
        boxes.push_back(box);
        grid->addWidget(box);
    }
    grid->setGeometry(QRect(0, 0, 500, 500));
    EXPECT_EQ(grid->LastColumns(), 2);
    EXPECT_EQ(grid->RowHeights(), (std::vector<double>{80, 60, 40}));
    EXPECT_EQ(boxes[3]->geometry(), QRect(257, 94, 243, 60));
    EXPECT_EQ(grid->heightForWidth(500), 208);
    grid->setGeometry(QRect(0, 0, 1000, 500));
    EXPECT_EQ(grid->LastColumns(), 3);
    // The new maximum must also reach the height, although the grid was just laid out with three
    // columns. One column puts the five children in five rows with four gaps: 260 + 56 = 316.
    grid->SetMaxColumns(1);
    EXPECT_EQ(grid->Columns(1000), 1);
    EXPECT_EQ(grid->heightForWidth(1000), 50 + 80 + 30 + 60 + 40 + 4 * 14);
}

// The layouts keep what they measured until they are invalidated: a child
// whose text grows must still change their answers, as it does in Qt's own.
TEST(Panels, MeasurementsFollowAChildThatChanges) {
    testing::App();
    const std::vector<std::pair<const char*, std::function<QLayout*(QWidget*)>>> layouts = {
        {"SpreadPanel", [](QWidget* host) { return new SpreadPanel(host); }},
        {"AutoGrid", [](QWidget* host) { return new AutoGrid(host); }},
        {"WrapRow", [](QWidget* host) { return new WrapRow(8, 6, host); }},
    };
    for (const auto& [name, make] : layouts) {
        SCOPED_TRACE(name);
        QWidget host;
        QLayout* layout = make(&host);
        auto* text = new QLabel(QStringLiteral("Corto"), &host);
        text->setWordWrap(true);
        layout->addWidget(text);
        const int before = layout->heightForWidth(300);
        const QSize hintBefore = layout->sizeHint();
        const QSize minimumBefore = layout->minimumSize();
        EXPECT_EQ(layout->heightForWidth(300), before) << "asked twice, same answer";

        // Changing the text makes the label call updateGeometry, which invalidates the layout of
        // its parent. That is the signal the layouts need to drop what they measured.
        text->setText(QString(QStringLiteral("Una frase larga que a 300 píxeles ocupa varias líneas. ")).repeated(4));
        EXPECT_GT(layout->heightForWidth(300), before);
        EXPECT_NE(layout->sizeHint(), hintBefore);
        EXPECT_NE(layout->minimumSize(), minimumBefore);

        // Going back to the short text catches a layout that can grow but keeps its largest
        // measurement.
        text->setText(QStringLiteral("Corto"));
        EXPECT_EQ(layout->heightForWidth(300), before) << "back to the short text";
        EXPECT_EQ(layout->sizeHint(), hintBefore);
        EXPECT_EQ(layout->minimumSize(), minimumBefore);
    }
}

}  // namespace
}  // namespace kz::ui
