/*
 * Ranks a fixed list of entries against the typed text and runs the chosen one. Typing and the
 * arrow keys both lead to Fill, which ranks again, brings the selection into range and writes the
 * results into reused row widgets; Enter and clicks lead to Run. A row's number is its place in
 * results_, whose values are indexes into entries_, so the two lookups must be made in that order.
 * entries_ does not change after construction, which keeps those indexes valid.
 */
#include "ui/command_palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QVBoxLayout>

#include <exception>
#include <utility>

#include "core/storage/log.h"
#include "ui/border.h"
#include "ui/bounded_scroll.h"
#include "ui/icons.h"
#include "ui/main_window_rules.h"
#include "ui/release_filter.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

CommandPalette::CommandPalette(std::vector<PaletteEntry> entries, std::function<void()> closeLayer, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)), closeLayer_(std::move(closeLayer)) {
    setObjectName(QStringLiteral("commandPalette"));
    // Made without a parent; adding it to the column layout below hands it to the palette.
    box_ = new QLineEdit;
    box_->setObjectName(QStringLiteral("paletteText"));
    box_->setPlaceholderText(QStringLiteral("Busca una sección, un ajuste o una acción…"));
    box_->setFont(Th::Font(Th::Sans, 14));
    box_->setFixedHeight(40);
    // The box receives the keys while it has the focus, so the filter takes the arrows and Enter
    // before the box handles them.
    box_->installEventFilter(this);
    connect(box_, &QLineEdit::textChanged, this, [this] {
        // A new text means a new ranking, so the selection goes back to the best result.
        selected_ = 0;
        Fill();
    });

    auto* stack = new QWidget;
    stack->setObjectName(QStringLiteral("paletteResults"));
    stackLayout_ = new QVBoxLayout(stack);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(2);
    scroll_ = new BoundedScroll;
    scroll_->setObjectName(QStringLiteral("paletteScroll"));
    scroll_->setMaximumHeight(MainWindowRules::kPaletteListMaxHeight);
    scroll_->setWidget(stack);
    // Kept after setWidget, since a QScrollArea turns the background fill on for the widget it is
    // given.
    stack->setAutoFillBackground(false);  // the card shows through

    auto hint = [](const char* text) { return U::Mono(QString::fromUtf8(text), 11, Th::Muted); };
    QWidget* hints = U::Row(10, {hint("↑↓ elegir"), hint("Enter ejecutar"), hint("Esc cerrar")});
    hints->setObjectName(QStringLiteral("paletteHints"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(box_);
    column->addWidget(scroll_);
    column->addWidget(hints);

    // Comes last because Fill reads box_, adds rows to stackLayout_ and updates scroll_. It shows
    // the results for the empty text.
    Fill();
}

std::vector<Border*> CommandPalette::Rows() const {
    std::vector<Border*> rows;
    // Stops at results_, because rows beyond it are hidden leftovers of a longer list.
    for (std::size_t i = 0; i < results_.size() && i < rows_.size(); ++i) rows.push_back(rows_[i].border);
    return rows;
}

void CommandPalette::Fill() {
    results_ = MainWindowRules::PaletteResults(box_->text(), entries_);
    // Clamped after ranking, as the list may have become shorter and the arrow keys move selected_
    // without checking it.
    selected_ = MainWindowRules::ClampSelection(selected_, static_cast<int>(results_.size()));
    while (rows_.size() < results_.size()) rows_.push_back(MakeRow(static_cast<int>(rows_.size())));
    // Rows are hidden, not deleted: going from 30 results to 4 refills rows 0 to 3 and hides 4 to
    // 29 until they are needed again.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        const bool used = i < results_.size();
        // With results_ = {7, 2}, row 0 shows entry 7 and row 1 entry 2.
        if (used) ShowIn(rows_[i], entries_[results_[i]], static_cast<int>(i) == selected_);
        rows_[i].border->setVisible(used);
    }
    // The number of visible rows may have changed, so the layout is told to ask for the list's
    // size again.
    scroll_->updateGeometry();
    // Without results there is no row that selected_ could point to.
    if (results_.empty()) return;
    // Once the list has been laid out with the rows it shows now.
    QPointer<Border> row = rows_[static_cast<std::size_t>(selected_)].border;
    // The call below runs later from the event loop, when either widget may be gone; a QPointer is
    // null by then. Passing this as context also drops the call if the palette itself is
    // destroyed.
    QPointer<BoundedScroll> scroll = scroll_;
    QTimer::singleShot(0, this, [row, scroll] {
        if (row && scroll) scroll->ensureWidgetVisible(row, 0, 0);
    });
}

CommandPalette::ResultRow CommandPalette::MakeRow(int row) {
    ResultRow out;
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    // The icon name and the empty texts are placeholders until ShowIn fills the row.
    out.icon = new Icon(QStringLiteral("circle"), 15, QBrush(Th::Text2));
    out.icon->setObjectName(QStringLiteral("paletteIcon"));
    out.title = U::T({}, 13, std::nullopt, 400);
    out.title->setObjectName(QStringLiteral("paletteTitle"));
    out.kind = U::T({}, 11, Th::Muted, 400);
    out.kind->setObjectName(QStringLiteral("paletteKind"));
    line->addWidget(out.icon, 0, Qt::AlignVCenter);
    // A long title is cut with an ellipsis before it pushes the kind out.
    line->addWidget(out.title, 1, Qt::AlignVCenter);
    line->addWidget(out.kind, 0, Qt::AlignVCenter);

    out.border = new Border(content);
    out.border->setObjectName(QStringLiteral("paletteRow"));
    out.border->SetPadding(QMargins(10, 7, 10, 7));
    out.border->SetRadius(8);
    // The captured number stays right because rows are only ever appended. A click therefore runs
    // whatever result the row shows at that moment, not the one it was made for.
    new ReleaseFilter(out.border, [this, row] { Run(row); });
    stackLayout_->addWidget(out.border);
    return out;
}

void CommandPalette::ShowIn(const ResultRow& row, const PaletteEntry& entry, bool selected) {
    row.icon->SetIconName(entry.icon);
    // Both looks are set on every call, since a reused row may still carry the highlight of an
    // earlier selection.
    row.icon->SetStroke(QBrush(selected ? Th::Accent : Th::Text2));
    row.title->setText(entry.title);
    row.kind->setText(entry.kind);
    row.border->SetFill(selected ? Th::WithAlpha(Th::Accent, .12) : QColor(Qt::transparent));
}

void CommandPalette::Run(int row) {
    // Covers a negative row as well as one past the current results, before either lookup below.
    if (row < 0 || row >= static_cast<int>(results_.size())) return;
    // A copy: closing the layer lets go of the palette.
    const std::function<void()> action = entries_[results_[static_cast<std::size_t>(row)]].action;
    if (closeLayer_) closeLayer_();
    // From here on no member is used, as the palette may already be gone. An entry without an
    // action still closes the layer.
    if (!action) return;
    // Run is called from event handlers, and Qt does not support exceptions passing through its
    // event loop, so whatever the action throws ends here.
    try {
        action();
    } catch (const std::exception& e) {
        U::ReportException(e);
    } catch (...) {
        Log::Write("Paleta de comandos: Error desconocido.");
    }
}

bool CommandPalette::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            case Qt::Key_Down:
            case Qt::Key_Up:
                selected_ += key->key() == Qt::Key_Down ? 1 : -1;
                // The text is unchanged, so the ranking stays the same and just the highlight and
                // the scroll position move. Returning true keeps the key from the box.
                Fill();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                // With nothing to run, Enter goes on to the box like any other key.
                if (results_.empty()) break;
                // The palette may be destroyed during this call, so nothing but the return may
                // follow it.
                Run(selected_);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kz::ui
