#pragma once
#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

#include "core/analysis/snapshot.h"
#include "ui/toasts.h"

namespace kz::ui {

class AdminGate;
class ModalLayer;

// What the optimisation pages ask of the main window: its toasts, its
// confirmation view, its administrator gate and its cached snapshot. The
// window hands them over once, when it creates the pages; tests pass fakes.
struct WindowServices {
    std::function<void(const QString& message, const QString& kind, std::optional<ToastAction> action)> Toast;
    // Resolves to true when confirmed.
    std::function<QFuture<bool>(const QString& title, QWidget* body, const QString& okLabel, bool danger,
                                const QString& cancelLabel, double width)>
        ConfirmView;
    // Runs `action` only in an elevated program.
    std::function<void(const QString& reason, std::function<void()> action)> RequireAdmin;
    // The window's cached snapshot, or null while it has none.
    std::function<const Snapshot*()> CachedSnapshot;

    // The services of a window made of these parts. They must outlive the
    // pages that use them (the window owns both).
    static WindowServices From(ToastStack& toasts, ModalLayer& layer, AdminGate& gate,
                               std::function<const Snapshot*()> snapshot = {});
};

}  // namespace kz::ui
