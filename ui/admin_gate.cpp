/*
 * Runs an action at once when the program is elevated, and otherwise asks through the modal layer
 * whether to restart it elevated.
 */
#include "ui/admin_gate.h"

#include <QFuture>

#include "core/platform/elevation.h"
#include "ui/modal_layer.h"

namespace kz::ui {

ElevationService ElevationService::System() {
    return ElevationService{[] { return Elevation::IsAdmin(); },
                            [](std::string_view args) { return Elevation::RelaunchAsAdmin(args); }};
}

AdminGate::AdminGate(ModalLayer& layer, std::function<void(const QString&, const QString&)> toast,
                     std::function<void()> restarting, ElevationService elevation)
    : layer_(layer), toast_(std::move(toast)), restarting_(std::move(restarting)), elevation_(std::move(elevation)) {}

bool AdminGate::IsElevated() const {
    // Without an isAdmin function the program counts as not elevated, so the question is asked.
    return elevation_.isAdmin && elevation_.isAdmin();
}

QString AdminGate::QuestionBody(const QString& what) {
    return QStringLiteral("«") + what +
           QStringLiteral(
               "» cambia la configuración de Windows. KORVANE se reiniciará como administrador (Windows te "
               "lo preguntará) y podrás repetir la acción.");
}

void AdminGate::RequireAdmin(const QString& what, std::function<void()> action) {
    if (IsElevated()) {
        if (action) action();
        return;
    }
    QFuture<bool> answer =
        layer_.Confirm(QStringLiteral("Se necesitan permisos de administrador"), QuestionBody(what),
                       QStringLiteral("Reiniciar como administrador"), false, QStringLiteral("Cancelar"));
    // The layer is the context: the continuation runs in its thread and is dropped if the layer is
    // destroyed first. It captures this, so the gate must still exist when the answer comes.
    answer.then(&layer_, [this](bool accepted) {
        if (!accepted) return;
        // A missing relaunch function ends in the same toast as a refused prompt; restarting_ runs
        // only after a successful relaunch.
        if (elevation_.relaunchAsAdmin && elevation_.relaunchAsAdmin("")) {
            if (restarting_) restarting_();
        } else if (toast_) {
            toast_(QStringLiteral("Windows canceló el permiso de administrador."), QStringLiteral("warn"));
        }
    });
}

}  // namespace kz::ui
