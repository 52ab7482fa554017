/*
 * Shows a card per usage mode and carries out the switch from one mode to another. Build makes the
 * card area, and Fill empties and refills it when the page is shown again and after a completed
 * switch, so the cards follow the current mode and snapshot. A card's button runs Activate, which
 * gathers the details and asks for confirmation; Switch then does the work through U::Run and
 * reports on the strip. switching_ admits one switch at a time, and context_ tells late callbacks
 * whether the page still exists.
 */
#include "ui/pages/optimization/modes_page.h"

#include <QBrush>
#include <QVBoxLayout>

#include <exception>

#include "core/engine/catalog.h"
#include "core/engine/modes.h"
#include "core/storage/state.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/icons.h"
#include "ui/pages/optimization/modes_rules.h"
#include "ui/progress.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {

namespace {

QString Q(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// An empty stored id counts as "normal", so a card is marked active before any mode has been
// chosen.
bool IsActive(const UsageMode& mode, const std::string& currentId) {
    return mode.Id == currentId || (mode.Id == "normal" && currentId.empty());
}

QWidget* IconTile(const UsageMode& mode, bool active) {
    auto* tile = new Border;
    tile->setFixedSize(40, 40);
    tile->SetRadius(10);
    tile->SetStroke(Th::WithAlpha(Th::Accent, active ? 0.8 : 0.3), 1);
    tile->SetFill(Th::WithAlpha(Th::Accent, active ? 0.18 : 0.08));
    // The cast relies on Border installing a QVBoxLayout; another layout type there would make it
    // undefined behavior.
    static_cast<QVBoxLayout*>(tile->layout())
        ->addWidget(new Icon(Q(mode.Icon), 20, QBrush(Th::Accent)), 0, Qt::AlignCenter);
    return tile;
}

}  // namespace

// Without a strip from the caller the page makes its own, so Build has one to place. context_ is a
// plain QObject used as the lifetime token for continuations.
ModesPage::ModesPage(WindowServices services, Progress* strip)
    : services_(std::move(services)), strip_(strip ? strip : new Progress), context_(std::make_unique<QObject>()) {}

ModesPage::~ModesPage() {
    // A strip never placed in the view is still ours.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

QString ModesPage::Subtitle() const {
    return QStringLiteral(
        "Prepara tu PC para lo que vas a hacer con un solo clic. Al cambiar de modo se deshace lo que activó el "
        "anterior.");
}

QWidget* ModesPage::Build() {
    auto* panel = new QWidget;
    panel->setObjectName(QStringLiteral("modeCards"));
    flow_ = new WrapRow(14, 14, panel);
    panel_ = panel;
    Fill();
    QWidget* how = U::Card(
        U::Col(6, {U::Eyebrow(QStringLiteral("Cómo funciona")),
                   U::P(QStringLiteral("Cada modo junta varios ajustes y el plan de energía adecuado. Para deshacerlo, "
                                       "vuelve a «Normal»."),
                        12.5),
                   U::P(QStringLiteral("Los modos nunca tocan los ajustes experimentales."), 12.5)}),
        false, 16, std::nullopt, 14);
    return U::Col(16, {strip_, panel, how});
}

// The current mode or the snapshot may have changed while the page was hidden. Before the view
// exists there is nothing to refresh, as Build fills it.
void ModesPage::OnShow() {
    if (HasView()) Fill();
}

void ModesPage::Fill() {
    if (!panel_ || !flow_) return;
    // Old cards go first, otherwise a refill would add a second set beside them.
    U::ClearLayout(flow_);
    try {
        const std::string currentId = Modes::CurrentId();
        // The snapshot is optional: without one, TweakIds gets null and the count is worked out
        // without it.
        const std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
        for (const UsageMode& mode : Modes::All()) {
            const bool active = IsActive(mode, currentId);
            const bool advanced = mode.Risk == "Avanzado";
            QWidget* top = U::Spread(IconTile(mode, active), U::Badge(Q(mode.Risk), advanced ? Th::Warn : Th::Good));
            QWidget* names = U::Col(2, {U::T(Q(mode.Name), 17, Th::Text, 700, false, Th::Display),
                                        U::T(Q(mode.Tagline), 12.5, Th::Accent, 500, true)});
            std::vector<QWidget*> highlights;
            for (std::string_view h : mode.Highlights)
                highlights.push_back(U::Row(
                    7, {new Icon(QStringLiteral("check"), 13, QBrush(Th::Accent)), U::T(Q(h), 12, Th::Text2, 400)}));
            // The count comes from the same TweakIds call that Activate uses, so with an unchanged
            // snapshot the card and the confirmation agree.
            const QString count =
                mode.Id == "normal"
                    ? QStringLiteral("Deshace los modos")
                    : QString::number(Modes::TweakIds(mode.Id, snapshot ? &*snapshot : nullptr).size()) +
                          QStringLiteral(" ajustes");
            Btn* button = nullptr;
            if (active) {
                button = new Btn(QStringLiteral("Activo"), {}, BtnKind::Secondary, QStringLiteral("circle-check"),
                                 QStringLiteral("md"));
                button->setEnabled(false);
            } else {
                // The click handler holds its own copy of the id, so it doesn't depend on the
                // loop's reference.
                const QString id = Q(mode.Id);
                button = new Btn(
                    QStringLiteral("Activar"), [this, id] { Activate(id); },
                    advanced ? BtnKind::Secondary : BtnKind::Primary, QStringLiteral("zap"), QStringLiteral("md"));
            }
            QWidget* foot = U::Spread(U::T(count, 11.5, Th::Muted, 400), button);
            QWidget* card =
                U::Card(U::Col(10, {top, names, U::P(Q(mode.Description), 12), U::Col(4, highlights), foot}), active,
                        18, std::nullopt, 16);
            card->setObjectName(QStringLiteral("mode:") + Q(mode.Id));
            card->setFixedWidth(300);
            // Cards of one line start together, whatever their heights.
            WrapRow::SetVAlign(card, Qt::AlignTop);
            flow_->addWidget(card);
        }
    } catch (const std::exception& e) {
        U::ReportException(e);
    }
}

// Prepares and confirms a switch but changes nothing itself; that starts in Switch, after the user
// accepts.
void ModesPage::Activate(const QString& modeId) {
    if (switching_) {
        if (services_.Toast)
            services_.Toast(QStringLiteral("Espera a que termine el cambio de modo en curso."), QStringLiteral("info"));
        return;
    }
    try {
        const UsageMode* mode = Modes::ById(modeId.toStdString());
        // An unknown id falls back to the normal mode, and from here on the code uses mode->Id
        // rather than the id passed in.
        if (!mode) mode = Modes::ById("normal");
        const std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
        const Recommendations::IdSet ids = Modes::TweakIds(mode->Id, snapshot ? &*snapshot : nullptr);
        // The callback gives the restart text of a tweak, or nothing for an id the catalog doesn't
        // know.
        const std::vector<std::string> lines = ModesRules::DetailLines(
            *mode, ids, State::AppliedIds(), [](std::string_view id) -> std::optional<std::string> {
                const Tweak* t = Catalog::ById(id);
                return t ? std::optional<std::string>(t->Restart) : std::nullopt;
            });
        QStringList details;
        for (const std::string& line : lines) details << QString::fromStdString(line);
        // Without a confirmation service the switch is dropped rather than run unasked.
        if (!services_.Confirm) return;
        const QString name = Q(mode->Name);
        const std::string id(mode->Id);
        // The continuation is bound to context_, so it is not run once the page is destroyed and
        // `this` stays valid inside it. Name and id are copied because the dialog outlasts this
        // call.
        services_
            .Confirm(QStringLiteral("Activar el modo ") + name, Q(mode->Description), QStringLiteral("Activar"), false,
                     QStringLiteral("Cancelar"), details)
            .then(context_.get(), [this, id, name](bool confirmed) {
                if (!confirmed) return;
                auto go = [this, id, name] { Switch(id, name); };
                if (services_.RequireAdmin)
                    services_.RequireAdmin(QStringLiteral("Activar el modo ") + name, go);
                else
                    go();
            });
    } catch (const std::exception& e) {
        U::ReportException(e);
    }
}

void ModesPage::Switch(const std::string& modeId, const QString& name) {
    // Checked again because Activate tested the flag before the dialog, and another switch may
    // have started while it was open.
    if (switching_) return;
    switching_ = true;
    View();  // a switch from the palette before the first visit: the strip needs its place
    if (strip_) strip_->Set(0, QStringLiteral("Preparando…"));
    const std::optional<Snapshot> snapshot = services_.CachedSnapshot ? services_.CachedSnapshot() : std::nullopt;
    // The worker gets copies and a guarded strip pointer but not `this`, so it can go on after the
    // page is gone.
    QPointer<Progress> strip = strip_;
    QPointer<QObject> alive = context_.get();
    U::Run(
        [modeId, snapshot, strip] {
            return Modes::Activate(modeId, snapshot ? &*snapshot : nullptr,
                                   [strip](int index, int count, const std::string& text) {
                                       // Step 3 of 12 gives 0.25; a count of zero would divide by
                                       // zero, so the bar sits at the middle instead.
                                       const double fraction = count > 0 ? double(index) / count : 0.5;
                                       const QString label = QString::fromStdString(text);
                                       // The strip is tested when the posted closure runs, not
                                       // when it is queued, since it may be destroyed in between.
                                       U::Post([strip, fraction, label] {
                                           if (strip) strip->Set(fraction, label);
                                       });
                                   });
        },
        [this, alive, name](Modes::ModeReport report) {
            // Has to come before any member is touched, as `this` may be dangling by now.
            if (!alive) return;
            switching_ = false;
            if (strip_) strip_->Dismiss();
            for (const ModesRules::Toast& toast : ModesRules::SwitchToasts(name.toStdString(), report))
                if (services_.Toast)
                    services_.Toast(QString::fromStdString(toast.Text), QString::fromStdString(toast.Kind));
            // Runs after Modes::Activate has returned, so the runtime part and the badges are
            // updated against the new mode.
            if (services_.ApplyModeRuntime) services_.ApplyModeRuntime();
            if (services_.RefreshBadges) services_.RefreshBadges();
            // Moves the active mark and the disabled button to the new mode's card.
            Fill();
        },
        [this, alive](const RunError& error) {
            // Clearing the flag lets the user try again after a failure; the error is reported
            // even if the page is gone.
            if (alive) switching_ = false;
            U::ReportError(error);
        });
}

}  // namespace kz::ui
