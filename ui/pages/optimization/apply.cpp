/*
 * Carries a set of tweak changes from the confirmation to the closing toast. Run shows the preview
 * and waits for the answer without blocking, passes through the administrator gate if the changes
 * need it, and then calls Go, which hands the work to a worker. The worker posts its progress back
 * to the interface thread, and the run ends there in Completion or Failure. The page may be closed
 * at any of these points, so the progress strip is held through a QPointer and tested before use,
 * while the lists and callbacks travel as copies.
 */
#include "ui/pages/optimization/apply.h"

#include <QPointer>

#include <memory>
#include <set>
#include <utility>

#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/pages/optimization/row_layout.h"
#include "ui/progress.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {

namespace {

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// The direction matters beyond the title: Catalog::Describe is asked for the lines of switching on
// or of switching off, so the same tweak can give two different cards.
QWidget* PreviewCard(const Tweak& tweak, bool on) {
    std::vector<QWidget*> badges{U::Badge(Q(tweak.RiskLevel()), Apply::RiskColor(tweak))};
    if (Catalog::NeedsAdmin(tweak)) badges.push_back(U::Badge(QStringLiteral("Admin"), Th::Text2));
    if (tweak.Restart == "reboot") badges.push_back(U::Badge(QStringLiteral("Reinicio"), Th::Text2));

    const QString title = QString(on ? "Activar: " : "Desactivar: ") + Q(Catalog::DisplayTitle(tweak));
    TextBlock* titleText = U::T(title, 13, Th::Text, 600, true);
    titleText->setObjectName(QStringLiteral("applyPreviewTitle"));

    const std::vector<std::string> lines = Catalog::Describe(tweak, on);
    std::vector<QWidget*> shown;
    // The limit is an int and is cast to compare it with the unsigned size. With 8 lines, 5 are
    // shown and the note below counts the other 3.
    for (std::size_t i = 0; i < lines.size() && i < static_cast<std::size_t>(Apply::kPreviewLines); ++i) {
        TextBlock* line = U::T(Q(lines[i]), 11, Th::Text2, 400, true, Th::MonoFont());
        line->setObjectName(QStringLiteral("applyPreviewLine"));
        shown.push_back(line);
    }
    if (lines.size() > static_cast<std::size_t>(Apply::kPreviewLines)) {
        TextBlock* more = U::T(
            QStringLiteral("… y %1 acciones más").arg(lines.size() - static_cast<std::size_t>(Apply::kPreviewLines)),
            11, Th::Muted, 400);
        more->setObjectName(QStringLiteral("applyPreviewMoreLines"));
        shown.push_back(more);
    }

    // A tweak with no described lines passes a null entry here instead of an empty column.
    auto* card = new Border(
        U::Col(5, {SideBySide(titleText, U::Row(6, badges), 10, true), shown.empty() ? nullptr : U::Col(2, shown)}));
    card->setObjectName(QStringLiteral("applyPreviewCard"));
    card->SetFill(Th::WithAlpha(Th::Surface2, 0.60));
    card->SetRadius(10);
    card->SetPadding(QMargins(12, 9, 12, 9));
    card->SetStroke(Th::Line, 1);
    return card;
}

}  // namespace

// A level that is not listed counts as good, so a new cautionary level must be added here or its
// badge turns green.
QColor Apply::RiskColor(const Tweak& tweak) {
    const std::string level = tweak.RiskLevel();
    if (level == "Riesgoso") return Th::Bad;
    if (level == "Avanzado" || level == "Alto" || level == "Medio") return Th::Warn;
    return Th::Good;
}

// Both lists are merged into one sequence, activations first, each paired with its direction. Null
// entries are skipped, so the loops over the merged items can dereference freely.
QWidget* Apply::Preview(const TweakList& enable, const TweakList& disable) {
    std::vector<std::pair<const Tweak*, bool>> items;
    for (const Tweak* t : enable)
        if (t) items.emplace_back(t, true);
    for (const Tweak* t : disable)
        if (t) items.emplace_back(t, false);

    // Gathered over both lists, since switching a tweak off can need a restart too. One badge
    // results: a reboot outranks closing the session.
    bool reboot = false, session = false;
    for (const auto& [t, on] : items) {
        reboot = reboot || t->Restart == "reboot";
        session = session || t->Restart == "session";
    }
    std::vector<QWidget*> badges{U::Badge(QStringLiteral("%1 se activan").arg(enable.size()), Th::Accent, "check")};
    if (!disable.empty())
        badges.push_back(U::Badge(QStringLiteral("%1 se desactivan").arg(disable.size()), Th::Text2, "undo-2"));
    if (ApplyWork::NeedsAdmin(enable, disable))
        badges.push_back(U::Badge(QStringLiteral("Pide administrador"), Th::Warn, "shield"));
    else
        badges.push_back(U::Badge(QStringLiteral("Sin permisos especiales"), Th::Good, "shield-check"));
    if (reboot)
        badges.push_back(U::Badge(QStringLiteral("Requiere reiniciar"), Th::Warn, "refresh-cw"));
    else if (session)
        badges.push_back(U::Badge(QStringLiteral("Requiere cerrar sesión"), Th::Warn));
    else
        badges.push_back(U::Badge(QStringLiteral("Sin reinicio"), Th::Good));
    QWidget* badgeRow = U::Row(8, badges);
    badgeRow->setObjectName(QStringLiteral("applyPreviewBadges"));

    // The set only answers whether a text was seen, and the vector keeps the order of first
    // appearance, which a set alone would lose. Only tweaks being activated contribute.
    std::vector<std::string> breaks;
    std::set<std::string> seen;
    for (const Tweak* t : enable)
        if (t)
            for (const std::string& b : t->Breaks)
                if (seen.insert(b).second) breaks.push_back(b);
    TextBlock* breaksText = nullptr;
    if (!breaks.empty()) {
        QStringList parts;
        for (const std::string& b : breaks) parts << Q(b);
        breaksText = U::T(QStringLiteral("Dejará de funcionar: ") + parts.join(", ") + ".", 12.5, Th::Warn, 400, true);
        breaksText->setObjectName(QStringLiteral("applyPreviewBreaks"));
    }
    TextBlock* riskText = nullptr;
    // The same test on the same list sets highRisk in Run, so this warning and the "Crear punto y
    // aplicar" button appear together.
    if (const std::size_t high = ApplyWork::HighRisk(enable).size(); high > 0) {
        riskText =
            U::T(QStringLiteral("%1 ajuste(s) de riesgo alto: antes se creará un punto de restauración de Windows.")
                     .arg(high),
                 12.5, Th::Bad, 400, true);
        riskText->setObjectName(QStringLiteral("applyPreviewRisk"));
    }
    QWidget* header = U::Col(
        6, {badgeRow, breaksText, riskText,
            U::P(QStringLiteral(
                     "Antes de cambiar nada se guarda el valor anterior. Todo se puede deshacer desde Historial."),
                 12, Th::Muted)});

    std::vector<QWidget*> cards;
    // Activations fill the cards first. With 50 to activate and 20 to deactivate, the 60 cards
    // hold all 50 and the first 10 of the others, and the note reads "… y 10 cambios más."
    for (std::size_t i = 0; i < items.size() && i < static_cast<std::size_t>(kPreviewCards); ++i)
        cards.push_back(PreviewCard(*items[i].first, items[i].second));
    if (items.size() > static_cast<std::size_t>(kPreviewCards)) {
        TextBlock* more =
            U::P(QStringLiteral("… y %1 cambios más.").arg(items.size() - static_cast<std::size_t>(kPreviewCards)), 12);
        more->setObjectName(QStringLiteral("applyPreviewMore"));
        cards.push_back(more);
    }
    QWidget* list = U::Col(8, cards);
    list->setObjectName(QStringLiteral("applyPreviewList"));
    QWidget* preview = U::Col(12, {header, list});
    preview->setObjectName(QStringLiteral("applyPreview"));
    return preview;
}

void Apply::Run(Progress& progress, TweakList enable, TweakList disable, const QString& label,
                const WindowServices& window, std::function<void()> done, bool offerTrial) {
    // Stops before any view is opened. `done` is not called here, as nothing has changed.
    if (enable.empty() && disable.empty()) {
        window.ToastWithAction(Q(std::string(ApplyWork::kNothingPending)), QStringLiteral("info"), std::nullopt);
        return;
    }
    const bool highRisk = !ApplyWork::HighRisk(enable).empty();
    const QString title = Q(ApplyWork::ConfirmTitle(label.toStdString(), enable.size() + disable.size()));
    QFuture<bool> answer = window.ConfirmView(
        title, Preview(enable, disable), highRisk ? QStringLiteral("Crear punto y aplicar") : QStringLiteral("Aplicar"),
        highRisk, QStringLiteral("Cancelar"), kConfirmWidth);
    // The answer comes after this function has returned, when the strip may already be gone, so
    // the reference must not be captured.
    QPointer<Progress> strip(&progress);
    // Has to be worked out before the captures below move both lists away.
    const bool admin = ApplyWork::NeedsAdmin(enable, disable);
    // With the strip as context, the continuation runs on the strip's thread, and it is not run if
    // the strip is destroyed first. Declining ends the run here without calling `done`.
    answer.then(&progress, [strip, enable = std::move(enable), disable = std::move(disable), label, window,
                            done = std::move(done), offerTrial, admin](bool confirmed) {
        if (!confirmed || !strip) return;
        // Holds its own copies and tests the strip again, because RequireAdmin may call it later
        // than this handler, or not at all.
        auto go = [strip, enable, disable, label, window, done, offerTrial] {
            if (strip) Go(*strip, enable, disable, label, window, done, offerTrial);
        };
        if (admin)
            window.RequireAdmin(label, go);
        else
            go();
    });
}

void Apply::Go(Progress& progress, TweakList enable, TweakList disable, const QString& label,
               const WindowServices& window, std::function<void()> done, bool offerTrial) {
    // The token links the strip's cancelling to the worker, which receives it as the last argument
    // of ApplyWork::Work.
    std::stop_token token = progress.Cancellable();
    progress.Set(0, Q(std::string(ApplyWork::kPreparing)));
    QPointer<Progress> strip(&progress);
    // Must be counted before the worker's lambda takes the lists over, since moved-from lists can
    // no longer be relied on for their size.
    const std::size_t total = enable.size() + disable.size();
    U::Run(
        [strip, enable = std::move(enable), disable = std::move(disable), label = label.toStdString(), token] {
            // Called from the worker, so it touches no widget. It posts the update, and only the
            // posted part, on the interface thread, tests and uses the strip.
            auto sink = [strip](double fraction, const std::string& text) {
                U::Post([strip, fraction, text = Q(text)] {
                    if (strip) strip->Set(fraction, text);
                });
            };
            return ApplyWork::Work(enable, disable, label, sink, token);
        },
        [strip, total, window, done, offerTrial](ApplyWork::WorkResult result) {
            // A strip destroyed meanwhile arrives as null. Completion still runs then, so the
            // toast and `done` are not lost.
            Completion(strip.data(), result, total, window, done, offerTrial);
        },
        [strip, window, done](const RunError& error) { Failure(strip.data(), Q(error.message), window, done); });
}

void Apply::Completion(Progress* progress, const ApplyWork::WorkResult& result, std::size_t total,
                       const WindowServices& window, const std::function<void()>& done, bool offerTrial) {
    if (progress) progress->Dismiss();
    const ApplyWork::Completion c = ApplyWork::Complete(result, total, offerTrial);
    std::optional<ToastAction> button;
    if (c.OfferTrial) {
        // Copied because the result is gone by the time someone presses the toast's button.
        const JsonValue batch = result.Batch;
        button = ToastAction{Q(ApplyWork::TrialButtonLabel(ApplyWork::TrialMinutes())), [batch, window] {
                                 // Read before the worker starts and handed over by value.
                                 const int minutes = ApplyWork::TrialMinutes();
                                 // The try-out takes the engine lock: off the interface thread.
                                 U::Run(
                                     [batch, minutes] {
                                         std::string error;
                                         // The outcome travels back as one string: the engine's
                                         // error text when the returned record is null, otherwise
                                         // an empty string, which the handler below takes as
                                         // started.
                                         const JsonValue trial = Engine::StartTrial(batch, minutes, &error);
                                         return trial.is_null() ? error : std::string();
                                     },
                                     [window](const std::string& error) {
                                         // A try-out whose record was refused never started.
                                         if (!error.empty())
                                             window.ToastWithAction(Q(error), QStringLiteral("bad"), std::nullopt);
                                         else
                                             window.ToastWithAction(Q(std::string(ApplyWork::kTrialStarted)),
                                                                    QStringLiteral("info"), std::nullopt);
                                     });
                             }};
    }
    window.ToastWithAction(Q(c.Message), Q(c.Kind), std::move(button));
    // Comes last, after the strip is dismissed and the toast requested, so the page's own refresh
    // cannot get ahead of them. An empty callback is allowed.
    if (done) done();
}

// The counterpart of Completion for a worker that ended in an error. It closes in the same order
// and calls `done` as well, so the caller hears of the end either way.
void Apply::Failure(Progress* progress, const QString& message, const WindowServices& window,
                    const std::function<void()>& done) {
    if (progress) progress->Dismiss();
    window.ToastWithAction(message, QStringLiteral("bad"), std::nullopt);
    if (done) done();
}

}  // namespace kz::ui
