#pragma once
#include <QWidget>

#include <cstddef>
#include <functional>
#include <vector>

#include "ui/palette_entry.h"

class QLineEdit;
class QVBoxLayout;

namespace kz::ui {

class BoundedScroll;
class Border;
class Icon;
class TextBlock;

// The command palette's card content: a text box, the ranked results below
// it (at most 30, one selected) and a row of key hints. Typing ranks the
// entries anew; Down and Up move the selection, Enter or a click on a row
// closes the layer and then runs that entry (so an action that asks its own
// question finds the layer free). Escape is left to the window.
class CommandPalette : public QWidget {
    Q_OBJECT
public:
    // `closeLayer` hides the modal layer the palette is shown in.
    CommandPalette(std::vector<PaletteEntry> entries, std::function<void()> closeLayer, QWidget* parent = nullptr);

    QLineEdit* TextBox() const { return box_; }
    const std::vector<PaletteEntry>& Entries() const { return entries_; }
    // The current results, as indexes into Entries(), best first.
    const std::vector<std::size_t>& Results() const { return results_; }
    int Selected() const { return selected_; }
    // The rows that show the current results, in order.
    std::vector<Border*> Rows() const;
    // The scroll view of the rows.
    BoundedScroll* List() const { return scroll_; }

    // Closes the layer, then runs the result at `row`; nothing when there is none.
    void Run(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // One row of the list. The rows are made once and given each fill's
    // results, so that a keystroke costs the ranking and a few texts.
    struct ResultRow {
        Border* border = nullptr;
        Icon* icon = nullptr;
        TextBlock* title = nullptr;
        TextBlock* kind = nullptr;
    };

    void Fill();
    ResultRow MakeRow(int row);
    void ShowIn(const ResultRow& row, const PaletteEntry& entry, bool selected);

    std::vector<PaletteEntry> entries_;
    std::vector<ResultRow> rows_;
    std::function<void()> closeLayer_;
    std::vector<std::size_t> results_;
    int selected_ = 0;
    QLineEdit* box_ = nullptr;
    QVBoxLayout* stackLayout_ = nullptr;
    BoundedScroll* scroll_ = nullptr;
};

}  // namespace kz::ui
