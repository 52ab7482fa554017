/*
 * Draws the change history and runs its undo actions. Paint rereads the engine's records, has
 * HistoryModel turn them into batches, and rebuilds the cards, whose buttons call back into the
 * page. Undoing a batch, restoring everything and ending a try-out hand their work to U::Run, then
 * show a toast and paint again; undoing one tweak goes through the window's ApplyFlow instead.
 * Their callbacks hold a QPointer to context_, which dies with the page, and leave the page alone
 * once it is null. Keeping and rolling back a try-out share one busy flag, so one refuses to start
 * while the other runs.
 */
#include "ui/pages/optimization/history_page.h"

#include <QBrush>
#include <QVBoxLayout>

#include <exception>

#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/msi_irq.h"
#include "core/platform/clock.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "ui/btn.h"
#include "ui/expander.h"
#include "ui/icons.h"
#include "ui/pages/optimization/history_model.h"
#include "ui/pages/optimization/modes_rules.h"
#include "ui/progress.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Takes the Tone that HistoryModel gives an item. "text2" has no branch of its own: it and any
// unknown tone end at the last line.
QColor ToneColor(const std::string& tone) {
    if (tone == "bad") return Th::Bad;
    if (tone == "good") return Th::Good;
    return Th::Text2;
}

// A worker's progress (index, count, text) posted to the strip.
ChangeProgress ToStrip(QPointer<Progress> strip) {
    // The engine calls this from the work given to U::Run, so it only computes there and posts the
    // widget call. The strip is tested inside the posted part, since it may be deleted before that
    // runs. Index 3 of 12 gives 0.25; a count of 0 gives a full bar instead of a division by zero.
    return [strip](int index, int count, const std::string& text) {
        const double fraction = count > 0 ? double(index) / count : 1.0;
        const QString label = QString::fromStdString(text);
        U::Post([strip, fraction, label] {
            if (strip) strip->Set(fraction, label);
        });
    };
}

}  // namespace

// The strip is made here without a parent, before there is a view, so Strip() has something to
// return from the start. Build later places it in the page's column.
HistoryPage::HistoryPage(WindowServices services)
    : services_(std::move(services)), strip_(new Progress), context_(std::make_unique<QObject>()) {}

HistoryPage::~HistoryPage() {
    // A strip with a parent is deleted by that parent, so only one that was not placed in a view
    // is deleted here. If the view went first, the QPointer is already null.
    if (strip_ && !strip_->parent()) delete strip_.data();
}

QString HistoryPage::Subtitle() const {
    return QStringLiteral("Cada cambio que hizo KORVANE, con su fecha. Puedes deshacer cualquiera con un clic.");
}

QWidget* HistoryPage::Build() {
    auto* list = new QWidget;
    list->setObjectName(QStringLiteral("batchList"));
    listLayout_ = new QVBoxLayout(list);
    listLayout_->setContentsMargins(0, 0, 0, 0);
    listLayout_->setSpacing(8);
    list_ = list;
    // list_ and listLayout_ have to be set by now, because Paint returns at once without them.
    Paint();
    auto* restore = new Btn(
        QStringLiteral("Restaurar todo lo de KORVANE"), [this] { RestoreAll(); }, BtnKind::Danger,
        QStringLiteral("rotate-ccw"), QStringLiteral("md"));
    auto* openLog = new Btn(
        QStringLiteral("Abrir registro de actividad"), [this] { services_.OpenFile(Paths::LogFile().string()); },
        BtnKind::Ghost, QStringLiteral("file-text"), QStringLiteral("md"));
    return U::Col(14, {U::Row(8, {restore, openLog}), strip_, list});
}

void HistoryPage::OnShow() {
    // Without a view there is nothing to refresh, and Build paints by itself. With one, painting
    // again picks up batches recorded while another page was shown.
    if (HasView()) Paint();
}

void HistoryPage::Toast(const QString& message, const QString& kind) const {
    if (services_.Toast) services_.Toast(message, kind);
}

// The flag lives in the window when it offers the service, otherwise in localTrialBusy_.
// SetTrialBusy picks its side in the same way, so a window should give both functions or neither;
// with only one, the flag would be written in one place and read in another.
bool HistoryPage::TrialBusy() const {
    return services_.TrialBusy ? services_.TrialBusy() : localTrialBusy_;
}

void HistoryPage::SetTrialBusy(bool busy) {
    if (services_.SetTrialBusy)
        services_.SetTrialBusy(busy);
    else
        localTrialBusy_ = busy;
}

QWidget* HistoryPage::TrialCard(const JsonValue& trial) {
    // The minutes are worked out once per paint, so the number on the card stays until the next
    // Paint. A trial without a deadline reads as 0, which the model turns into 0 minutes left.
    const long long minutes =
        HistoryModel::TrialMinutesLeft(Json::Num(trial, "deadline", 0), Clock::UnixSeconds(Clock::Now()));
    QWidget* text = U::Col(3, {U::Eyebrow(QStringLiteral("Modo «probar» activo"), Th::Warn),
                               U::T(Q(Json::Str(trial, "label")), 14, Th::Text, 600, true),
                               U::P(Q(HistoryModel::TrialLine(minutes)), 12)});
    auto* keep = new Btn(
        QStringLiteral("Conservar"), [this] { KeepTrial(); }, BtnKind::Primary, QStringLiteral("check"),
        QStringLiteral("sm"));
    auto* undo = new Btn(
        QStringLiteral("Deshacer ahora"), [this] { RollbackTrialNow(); }, BtnKind::Secondary, QStringLiteral("undo-2"),
        QStringLiteral("sm"));
    QWidget* card = U::Card(U::Spread(text, U::Row(8, {keep, undo})), true, 16, Th::Warn, 14);
    card->setObjectName(QStringLiteral("trialCard"));
    return card;
}

void HistoryPage::Paint() {
    if (!list_ || !listLayout_) return;
    U::ClearLayout(listLayout_);
    try {
        // Added first so that a running try-out stands above the batches.
        if (const std::optional<JsonValue> trial = Engine::CurrentTrial()) listLayout_->addWidget(TrialCard(*trial));

        const std::vector<JsonValue> history = Engine::History();
        if (history.empty()) {
            TextBlock* empty = U::P(QStringLiteral("Todavía no hay cambios registrados."), 12.5);
            empty->setObjectName(QStringLiteral("historyEmpty"));
            listLayout_->addWidget(empty);
        }
        const std::vector<std::string> appliedList = State::AppliedIds();
        // One set serves all batches of this paint, so every item is judged against the same
        // snapshot of what is applied.
        const HistoryModel::IdSet applied(appliedList.begin(), appliedList.end());
        const auto inCatalog = [](std::string_view id) { return Catalog::ById(id) != nullptr; };
        for (const HistoryModel::Batch& batch : HistoryModel::Batches(history, applied, inCatalog)) {
            const QString word = Q(batch.Status);
            auto* icon = new Icon(U::StatusIcon(word), 16, QBrush(U::StatusColor(word)));
            const std::string when = Clock::FormatLocal(Clock::FromUnixSeconds(batch.When), "dd/MM/yyyy HH:mm");
            QWidget* titles = U::Col(2, {U::T(Q(batch.Label), 13.5, Th::Text, 600, true),
                                         U::T(Q(when + " · " + batch.Summary), 11.5, Th::Muted, 400, true)});
            // A batch already undone gets no button, and null goes to the spread in its place.
            Btn* undoAll = nullptr;
            if (!batch.Undone) {
                // Copied because the click comes long after the loop, when the batch it belongs to
                // is gone.
                const std::string id = batch.Id;
                undoAll = new Btn(
                    QStringLiteral("Deshacer todo el bloque"), [this, id] { UndoBatch(id); }, BtnKind::Secondary,
                    QStringLiteral("undo-2"), QStringLiteral("sm"));
            }
            auto* left = new QWidget;
            auto* h = new QHBoxLayout(left);
            h->setContentsMargins(0, 0, 0, 0);
            h->setSpacing(10);
            h->addWidget(icon, 0, Qt::AlignVCenter);
            h->addWidget(titles, 1);

            std::vector<QWidget*> lines;
            for (const HistoryModel::Item& item : batch.Items) {
                // The model only carries the id, so the tweak is looked up again for its title.
                const Tweak* tweak = Catalog::ById(item.Id);
                if (!tweak) continue;
                QWidget* label = U::Row(8, {U::Badge(Q(item.Label), ToneColor(item.Tone)),
                                            U::T(Q(Catalog::DisplayTitle(*tweak)), 12.5, Th::Text2, 400)});
                Btn* undo = nullptr;
                if (item.Undoable) {
                    const std::string id = item.Id;
                    undo = new Btn(
                        QStringLiteral("Deshacer"), [this, id] { UndoItem(id); }, BtnKind::Ghost,
                        QStringLiteral("undo-2"), QStringLiteral("sm"));
                }
                QWidget* line = U::Spread(label, undo);
                line->setObjectName(QStringLiteral("item:") + Q(item.Id));
                lines.push_back(line);
            }
            // Count was taken before the catalog filter, so the header can name more tweaks than
            // there are lines: with 5 ids of which the catalog lost 1, it says 5 above 4 lines.
            auto* expander = new Expander(
                U::T(QStringLiteral("Ver los %1 ajustes").arg(batch.Count), 12, Th::Text2, 400), U::Col(4, lines));
            QWidget* card = U::Card(U::Col(8, {U::Spread(left, undoAll), expander}), false, 14, std::nullopt, 14);
            card->setObjectName(QStringLiteral("batch:") + Q(batch.Id));
            listLayout_->addWidget(card);
        }
    } catch (const std::exception& e) {
        // The list was cleared before the failure, so what stays visible is the cards added up to
        // that point.
        U::ReportException(e);
    }
}

// Works in three steps: refuse if the flag is up, raise it, and lower it in whichever callback
// ends the run. A path that left it up would make this and RollbackTrialNow refuse from then on.
void HistoryPage::KeepTrial() {
    if (TrialBusy()) {
        Toast(QStringLiteral("El modo «probar» se está deshaciendo; espera a que termine."), QStringLiteral("info"));
        return;
    }
    // Held while keeping too, so the tick does not start a rollback meanwhile.
    SetTrialBusy(true);
    QPointer<QObject> alive = context_.get();
    U::Run([] { return Engine::KeepTrial(); },
           [this, alive](bool kept) {
               if (!alive) return;
               SetTrialBusy(false);
               // Painted whether or not the trial was kept, because false can also mean that it
               // had already ended and its card must go.
               Paint();
               if (kept)
                   Toast(QStringLiteral("Cambios conservados."), QStringLiteral("ok"));
               else
                   Toast(QStringLiteral("No se pudieron conservar los cambios: el modo «probar» ya había terminado o "
                                        "no se pudo guardar el estado."),
                         QStringLiteral("warn"));
           },
           [this, alive](const RunError& error) {
               // The error is reported even when the page is gone; only the flag, reached through
               // the page, needs it alive.
               if (alive) SetTrialBusy(false);
               U::ReportError(error);
           });
}

void HistoryPage::ToastRecordError(const std::string& error) const {
    if (!error.empty()) Toast(Q(error), QStringLiteral("bad"));
}

void HistoryPage::RollbackTrialNow() {
    if (TrialBusy()) {
        Toast(QStringLiteral("El modo «probar» se está deshaciendo; espera a que termine."), QStringLiteral("info"));
        return;
    }
    SetTrialBusy(true);
    QPointer<QObject> alive = context_.get();
    U::Run(
        [] {
            // Results and the record's error leave the work as one value, so the callback can
            // report a change that worked but whose record failed.
            Recorded outcome;
            outcome.results = Engine::RollbackTrial({}, std::nullopt, &outcome.error);
            return outcome;
        },
        [this, alive](Recorded outcome) {
            if (!alive) return;
            SetTrialBusy(false);
            Paint();
            // Only results that changed something are counted: 5 results of which 3 changed give
            // "3 cambios deshechos."
            const auto changed = std::count_if(outcome.results.begin(), outcome.results.end(),
                                               [](const ChangeResult& r) { return r.Changed(); });
            Toast(QString::number(changed) + QStringLiteral(" cambios deshechos."), QStringLiteral("ok"));
            ToastRecordError(outcome.error);
        },
        [this, alive](const RunError& error) {
            if (alive) SetTrialBusy(false);
            U::ReportError(error);
        });
}

void HistoryPage::UndoBatch(const std::string& batchId) {
    // The id is held by value. The reference comes from the clicked button's own lambda, and the
    // work may start only after the admin request, by which time a repaint may have deleted that
    // button.
    auto go = [this, batchId] {
        View();
        strip_->Set(0, QStringLiteral("Deshaciendo…"));
        QPointer<QObject> alive = context_.get();
        U::Run(
            [batchId, progress = ToStrip(strip_)] {
                Recorded outcome;
                outcome.results = Engine::UndoBatch(batchId, progress, &outcome.error);
                return outcome;
            },
            [this, alive](Recorded outcome) {
                if (!alive) return;
                // The strip is put away before the toast, and Paint comes last so that the cards
                // show the state after the undo.
                if (strip_) strip_->Dismiss();
                const ModesRules::Toast toast = ModesRules::UndoToast(outcome.results);
                Toast(Q(toast.Text), Q(toast.Kind));
                ToastRecordError(outcome.error);
                Paint();
            });
    };
    // A window without this service gets the undo started directly.
    if (services_.RequireAdmin)
        services_.RequireAdmin(QStringLiteral("Deshacer cambios"), go);
    else
        go();
}

void HistoryPage::UndoItem(const std::string& tweakId) {
    try {
        const Tweak* tweak = Catalog::ById(tweakId);
        if (!tweak || !services_.ApplyFlow) return;
        const std::vector<std::string> applied = State::AppliedIds();
        // The direction comes from the state at the click, not from the batch: a tweak applied now
        // goes to disable, any other to enable. So undoing an "Activado" item switches it off and
        // undoing a "Desactivado" one switches it back on.
        const bool appliedNow = std::find(applied.begin(), applied.end(), tweakId) != applied.end();
        std::vector<const Tweak*> enable, disable;
        (appliedNow ? disable : enable).push_back(tweak);
        QPointer<QObject> alive = context_.get();
        services_.ApplyFlow(strip_, enable, disable, QStringLiteral("Deshacer: ") + Q(Catalog::DisplayTitle(*tweak)),
                            [this, alive] {
                                if (alive) Paint();
                            });
    } catch (const std::exception& e) {
        U::ReportException(e);
    }
}

void HistoryPage::RestoreAll() {
    try {
        // Read only for the number in the question; the restore itself does not use it.
        const std::size_t count = State::AppliedIds().size();
        // With no way to ask, nothing is restored.
        if (!services_.Confirm) return;
        // The answer comes later. Passing context_ ties the continuation to an object that dies
        // with the page; the lambda has no check of its own.
        services_
            .Confirm(
                QStringLiteral("Restaurar todo"),
                QStringLiteral("Se revierten los %1 ajustes que KORVANE aplicó. Lo que no cambió KORVANE no se toca.")
                    .arg(count),
                QStringLiteral("Restaurar todo"), true, QStringLiteral("Cancelar"), {})
            .then(context_.get(), [this](bool confirmed) {
                if (!confirmed) return;
                auto go = [this] {
                    View();
                    strip_->Set(0, QStringLiteral("Restaurando…"));
                    QPointer<QObject> alive = context_.get();
                    U::Run(
                        [progress = ToStrip(strip_)] {
                            Recorded outcome;
                            outcome.results = Engine::RestoreAll(progress);
                            Engine::RecordBatch("Restaurar todo", {}, outcome.results, &outcome.error);
                            // The interrupt settings are not among the results, so neither the
                            // record nor the toast counts them.
                            MsiIrq::RestoreAll();
                            return outcome;
                        },
                        [this, alive](Recorded outcome) {
                            if (!alive) return;
                            if (strip_) strip_->Dismiss();
                            const ModesRules::Toast toast = ModesRules::RestoreAllToast(outcome.results);
                            Toast(Q(toast.Text), Q(toast.Kind));
                            ToastRecordError(outcome.error);
                            Paint();
                        });
                };
                if (services_.RequireAdmin)
                    services_.RequireAdmin(QStringLiteral("Restaurar todo"), go);
                else
                    go();
            });
    } catch (const std::exception& e) {
        U::ReportException(e);
    }
}

}  // namespace kz::ui
