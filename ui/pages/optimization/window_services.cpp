#include "ui/pages/optimization/window_services.h"

#include <utility>

#include "ui/admin_gate.h"
#include "ui/modal_layer.h"

namespace kz::ui {

WindowServices WindowServices::From(ToastStack& toasts, ModalLayer& layer, AdminGate& gate,
                                    std::function<std::optional<Snapshot>()> snapshot) {
    WindowServices s;
    s.Toast = [&toasts](const QString& message, const QString& kind) { toasts.Toast(message, kind); };
    s.ToastWithAction = [&toasts](const QString& message, const QString& kind, std::optional<ToastAction> action) {
        toasts.Toast(message, kind, std::move(action));
    };
    s.Confirm = [&layer](const QString& title, const QString& body, const QString& ok, bool danger,
                         const QString& cancel, const QStringList& details) {
        return layer.Confirm(title, body, ok, danger, cancel, details);
    };
    s.ConfirmView = [&layer](const QString& title, QWidget* body, const QString& ok, bool danger, const QString& cancel,
                             double width) { return layer.ConfirmView(title, body, ok, danger, cancel, width); };
    s.RequireAdmin = [&gate](const QString& reason, std::function<void()> action) {
        gate.RequireAdmin(reason, std::move(action));
    };
    s.CachedSnapshot = std::move(snapshot);
    return s;
}

}  // namespace kz::ui
