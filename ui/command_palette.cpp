#include "ui/command_palette.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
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
    box_ = new QLineEdit;
    box_->setObjectName(QStringLiteral("paletteText"));
    box_->setPlaceholderText(QStringLiteral("Busca una sección, un ajuste o una acción…"));
    box_->setFont(Th::Font(Th::Sans, 14));
    box_->setFixedHeight(40);
    box_->installEventFilter(this);
    connect(box_, &QLineEdit::textChanged, this, [this] {
        selected_ = 0;
        Fill();
    });

    stack_ = new QWidget;
    stack_->setObjectName(QStringLiteral("paletteResults"));
    stackLayout_ = new QVBoxLayout(stack_);
    stackLayout_->setContentsMargins(0, 0, 0, 0);
    stackLayout_->setSpacing(2);
    scroll_ = new BoundedScroll;
    scroll_->setObjectName(QStringLiteral("paletteScroll"));
    scroll_->setMaximumHeight(MainWindowRules::kPaletteListMaxHeight);
    scroll_->setWidget(stack_);
    stack_->setAutoFillBackground(false);  // the card shows through

    auto hint = [](const char* text) { return U::Mono(QString::fromUtf8(text), 11, Th::Muted); };
    QWidget* hints = U::Row(10, {hint("↑↓ elegir"), hint("Enter ejecutar"), hint("Esc cerrar")});
    hints->setObjectName(QStringLiteral("paletteHints"));

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(box_);
    column->addWidget(scroll_);
    column->addWidget(hints);

    Fill();
}

std::vector<Border*> CommandPalette::Rows() const {
    std::vector<Border*> rows;
    for (int i = 0; i < stackLayout_->count(); ++i)
        if (auto* row = qobject_cast<Border*>(stackLayout_->itemAt(i)->widget())) rows.push_back(row);
    return rows;
}

QWidget* CommandPalette::List() const {
    return scroll_;
}

void CommandPalette::Fill() {
    results_ = MainWindowRules::PaletteResults(box_->text(), entries_);
    selected_ = MainWindowRules::ClampSelection(selected_, static_cast<int>(results_.size()));
    U::ClearLayout(stackLayout_);
    Border* selectedRow = nullptr;
    for (std::size_t i = 0; i < results_.size(); ++i) {
        const bool selected = static_cast<int>(i) == selected_;
        Border* row = MakeRow(entries_[results_[i]], selected, static_cast<int>(i));
        stackLayout_->addWidget(row);
        // Shown now, so that the list is measured with it at once.
        row->show();
        if (selected) selectedRow = row;
    }
    scroll_->updateGeometry();
    if (selectedRow) {
        // Once the list has been laid out with the new rows.
        QPointer<Border> row = selectedRow;
        QPointer<BoundedScroll> scroll = scroll_;
        QTimer::singleShot(0, this, [row, scroll] {
            if (row && scroll) scroll->ensureWidgetVisible(row, 0, 0);
        });
    }
}

Border* CommandPalette::MakeRow(const PaletteEntry& entry, bool selected, int row) {
    auto* content = new QWidget;
    auto* line = new QHBoxLayout(content);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(10);
    auto* icon = new Icon(entry.icon, 15, QBrush(selected ? Th::Accent : Th::Text2));
    icon->setObjectName(QStringLiteral("paletteIcon"));
    TextBlock* title = U::T(entry.title, 13, std::nullopt, 400);
    title->setObjectName(QStringLiteral("paletteTitle"));
    TextBlock* kind = U::T(entry.kind, 11, Th::Muted, 400);
    kind->setObjectName(QStringLiteral("paletteKind"));
    line->addWidget(icon, 0, Qt::AlignVCenter);
    // A long title is cut with an ellipsis before it pushes the kind out.
    line->addWidget(title, 1, Qt::AlignVCenter);
    line->addWidget(kind, 0, Qt::AlignVCenter);

    auto* border = new Border(content);
    border->setObjectName(QStringLiteral("paletteRow"));
    border->SetPadding(QMargins(10, 7, 10, 7));
    border->SetRadius(8);
    border->SetFill(selected ? Th::WithAlpha(Th::Accent, .12) : QColor(Qt::transparent));
    new ReleaseFilter(border, [this, row] { Run(row); });
    return border;
}

void CommandPalette::Run(int row) {
    if (row < 0 || row >= static_cast<int>(results_.size())) return;
    // A copy: closing the layer lets go of the palette.
    const std::function<void()> action = entries_[results_[static_cast<std::size_t>(row)]].action;
    if (closeLayer_) closeLayer_();
    if (!action) return;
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
                Fill();
                return true;
            case Qt::Key_Return:
            case Qt::Key_Enter:
                if (results_.empty()) break;
                Run(selected_);
                return true;
            default:
                break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kz::ui
