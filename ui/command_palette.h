#pragma once
#include <QPointer>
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
    // The result rows as last built, in order.
    std::vector<Border*> Rows() const;
    QWidget* List() const;

    // Closes the layer, then runs the result at `row`; nothing when there is none.
    void Run(int row);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    Border* MakeRow(const PaletteEntry& entry, bool selected, int row);

    std::vector<PaletteEntry> entries_;
    std::function<void()> closeLayer_;
    std::vector<std::size_t> results_;
    int selected_ = 0;
    QLineEdit* box_ = nullptr;
    QWidget* stack_ = nullptr;
    QVBoxLayout* stackLayout_ = nullptr;
    BoundedScroll* scroll_ = nullptr;
};

}  // namespace kz::ui
