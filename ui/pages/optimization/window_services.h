#pragma once
// What the optimisation pages need of the main window, as plain
// callbacks, so the pages stay testable without the whole window. The
// window fills one of these when it creates the pages; an empty member does
// nothing (Confirm then answers no, RequireAdmin runs the action).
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

class AdminGate;
class ModalLayer;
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
    // (reason, action): runs the action in an elevated program, else offers the restart.
    // (title, body control, ok label, danger, cancel label, card width): true when confirmed.
    std::function<QFuture<bool>(const QString& title, QWidget* body, const QString& okLabel, bool danger,
                                const QString& cancelLabel, double width)>
        ConfirmView;
    std::function<void(const QString& reason, std::function<void()> action)> RequireAdmin;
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
    // Opens a file the program wrote with its default program (Shell::Open
    // when empty).
    std::function<void(const std::string& path)> OpenFile;

    // The services of a window made of these parts (toasts, confirmations,
    // the administrator gate, the cached snapshot); the callbacks of the
    // tick and the apply flow are set by the window. The parts must outlive
    // the pages that use them (the window owns both).
    static WindowServices From(ToastStack& toasts, ModalLayer& layer, AdminGate& gate,
                               std::function<std::optional<Snapshot>()> snapshot = {});
};

}  // namespace kz::ui
