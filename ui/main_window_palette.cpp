// The main window's command palette: the entries it finds and its opening.
#include <QLineEdit>
#include <QTimer>

#include <string>

#include "core/engine/catalog.h"
#include "core/engine/modes.h"
#include "core/storage/log.h"
#include "ui/command_palette.h"
#include "ui/main_window.h"
#include "ui/main_window_rules.h"
#include "ui/modal_layer.h"
#include "ui/page.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/pages/optimization/tweaks_page.h"

namespace kz::ui {
namespace {

// Passes the length explicitly, since a string_view need not end in a null character. The result
// owns its text.
QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// Builds the list anew on each call. The closures hold `this` and copies of the keys and ids, so
// an entry may outlive the loop that made it but not the window.
std::vector<PaletteEntry> MainWindow::PaletteEntries() {
    std::vector<PaletteEntry> entries;
    // The sidebar's order (Pages is sorted by key).
    for (const auto& [group, pages] : Groups)
        for (const auto& page : pages) {
            const QString key = page->Key();
            entries.push_back(
                {page->Title(), QStringLiteral("Ir a"), page->IconName(), [this, key] { Navigate(key); }});
        }
    for (const UsageMode& mode : Modes::All()) {
        const QString id = Q(mode.Id);
        entries.push_back({QStringLiteral("Modo ") + Q(mode.Name), QStringLiteral("Modo"), Q(mode.Icon), [this, id] {
                               // Navigate must come first, because the cast looks at Current. If
                               // the page shown is not a ModesPage the cast gives null and nothing
                               // is activated.
                               Navigate(QStringLiteral("modes"));
                               // It asks for confirmation itself.
                               if (auto* modes = dynamic_cast<ModesPage*>(Current)) modes->Activate(id);
                           }});
    }
    const QString action = QStringLiteral("Acción");
    entries.push_back(
        {QStringLiteral("Overlay en juego"), action, QStringLiteral("monitor-play"), [this] { ToggleOverlay(); }});
    entries.push_back({QStringLiteral("Turbo"), action, QStringLiteral("zap"), [this] { ToggleTurbo(); }});
    entries.push_back({QStringLiteral("Mostrar u ocultar el inspector"), action, QStringLiteral("panel-right"),
                       [this] { ToggleInspector(); }});
    // No action is passed, so this entry asks for the elevation alone.
    entries.push_back({QStringLiteral("Reiniciar como administrador"), action, QStringLiteral("shield-check"),
                       [this] { RequireAdmin(QStringLiteral("Reiniciar como administrador")); }});
    // Entries added before a failure stay in the list, which is why the catalog comes last.
    try {
        for (const Tweak& tweak : Catalog::All()) {
            const std::string id = tweak.Id;
            entries.push_back({QString::fromStdString(Catalog::DisplayTitle(tweak)), QStringLiteral("Ajuste"),
                               QStringLiteral("sliders-horizontal"), [this, id] {
                                   Navigate(QStringLiteral("tweaks"));
                                   // Also before the page's first check is over.
                                   if (auto* tweaks = dynamic_cast<TweaksPage*>(Current)) tweaks->Focus(id);
                               }});
        }
    } catch (const CatalogError& e) {
        // The pages, modes and actions are still found.
        Log::Write(std::string("Paleta de comandos: ") + e.what());
    }
    return entries;
}

void MainWindow::OpenPalette() {
    auto* palette = new CommandPalette(PaletteEntries(), [this] { CloseLayer(); });
    // A QPointer: it turns null by itself when the palette is deleted, so no closing path has to
    // reset it.
    palette_ = palette;
    layer_->ShowLayer(palette, MainWindowRules::kPaletteWidth);
    QLineEdit* box = palette->TextBox();
    // The box is also the timer's context object. If the palette is destroyed before the delay
    // ends, the callback is dropped and never touches a dead widget.
    QTimer::singleShot(MainWindowRules::kPaletteFocusDelayMs, box, [box] { box->setFocus(Qt::OtherFocusReason); });
}

CommandPalette* MainWindow::ShownPalette() const {
    // A live palette is not necessarily a visible one: the layer may be hidden, or its card may
    // hold other content by now. Only a palette inside the current card of a visible layer counts.
    if (!palette_ || layer_->isHidden() || !layer_->Card() || !layer_->Card()->isAncestorOf(palette_)) return nullptr;
    return palette_;
}

}  // namespace kz::ui
