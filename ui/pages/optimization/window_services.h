#pragma once
// What the optimisation pages need of the main window, as plain
// callbacks. The window fills every member when it creates the pages
// (PageServices in ui/page_registry.h); an empty member is a programming
// error, which Missing() names.
#include <QFuture>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/engine/catalog.h"
#include "ui/toasts.h"

class QWidget;

namespace kz::ui {

class Progress;

struct WindowServices {
    // (message, kind): "ok", "info", "warn", "bad".
    std::function<void(const QString& message, const QString& kind)> Toast;
    // A toast with a button (the apply flow's try-out offer).
    std::function<void(const QString& message, const QString& kind, std::optional<ToastAction> action)> ToastWithAction;
    // (title, body, ok label, danger, cancel label, detail lines): true when confirmed.
    std::function<QFuture<bool>(const QString&, const QString&, const QString&, bool, const QString&,
                                const QStringList&)>
        Confirm;
    // (title, body control, ok label, danger, cancel label, card width): true when confirmed.
    std::function<QFuture<bool>(const QString& title, QWidget* body, const QString& okLabel, bool danger,
                                const QString& cancelLabel, double width)>
        ConfirmView;
    // (reason, action): runs the action in an elevated program, else offers the restart.
    std::function<void(const QString& reason, std::function<void()> action)> RequireAdmin;
    // Whether RequireAdmin runs its action at once (else it asks to restart).
    std::function<bool()> IsElevated;
    // The cached inventory, copied for the worker (none while it is unknown).
    std::function<std::optional<Snapshot>()> CachedSnapshot;
    // After a mode switch: the new mode's timer hold and efficiency mode, then the badges.
    std::function<void()> ApplyModeRuntime;
    std::function<void()> RefreshBadges;
    // The single-flight flag of the try-out rollback, shared with the tick.
    std::function<bool()> TrialBusy;
    std::function<void(bool)> SetTrialBusy;
    // The shared apply flow without a try-out offer: (strip, tweaks to switch
    // on, tweaks to switch off, label, done on the interface thread).
    std::function<void(Progress* strip, std::vector<const Tweak*> enable, std::vector<const Tweak*> disable,
                       const QString& label, std::function<void()> done)>
        ApplyFlow;
    // Opens a file the program wrote with its default program.
    std::function<void(const std::string& path)> OpenFile;

    // Carries out an action word (MainWindow::RunAction): a named action or a page key.
    std::function<void(const QString& action)> RunAction;

    // Shows a file the program wrote in the file manager, selected.
    std::function<void(const std::string& path)> Reveal;

    // Shows the tweaks page with the tweak in view; an unknown id leaves
    // that page as it was.
    std::function<void(const std::string& tweakId)> FocusTweak;

    // The names of the members left empty (none in a complete set).
    std::vector<std::string> Missing() const;
};

}  // namespace kz::ui
