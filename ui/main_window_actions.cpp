// The main window's commands that belong to no page: the action words, the
// turbo, the tray, the start-up update check and the closing sequence with
// its restore steps.
#include <QCloseEvent>
#include <QCoreApplication>
#include <QFuture>
#include <QLayout>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTimer>

#include "core/base/error_types.h"
#include "core/base/version.h"
#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "ui/border.h"
#include "ui/brand.h"
#include "ui/live_rules.h"
#include "ui/main_window.h"
#include "ui/modal_layer.h"
#include "ui/overlay_window.h"
#include "ui/release_filter.h"
#include "ui/theme.h"
#include "ui/toasts.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using LiveRules::ActionKind;

// A restore step that fails is logged and the next one still runs.
template <class F>
void Step(const char* name, F&& step) {
    // Both handlers swallow the failure, so nothing thrown inside a step reaches closeEvent or the
    // signal handling around it.
    try {
        step();
    } catch (const std::exception& e) {
        Log::Write(std::string("Cierre (") + name + "): " + ErrorTypeName(e) + ": " + e.what());
    } catch (...) {
        // A thrown value that is not a std::exception carries no message to read, so a fixed text
        // is logged.
        Log::Write(std::string("Cierre (") + name + "): Error desconocido.");
    }
}

}  // namespace

// Turns an action word into a kind and an argument through RouteAction, then carries it out. The
// two cases that change the system pass RequireAdmin first and do their work in a U::Run job,
// whose result comes back as a toast.
void MainWindow::RunAction(const QString& action) {
    const LiveRules::ActionRoute route = LiveRules::RouteAction(action);
    switch (route.kind) {
        case ActionKind::Turbo:
            ToggleTurbo();
            return;
        case ActionKind::Driver: {
            // Without a snapshot, or with one that lists no graphics card, the name is empty and
            // driverUrl is still asked. With several cards the first one counts.
            const std::string name = Snapshot && !Snapshot->Gpus.empty() ? Snapshot->Gpus.front().Name : std::string();
            const std::string url = services_.driverUrl ? services_.driverUrl(name) : std::string();
            // Only a web address is opened; a fallback text is shown instead.
            if (LiveRules::IsWebAddress(url)) {
                if (services_.openUrl) services_.openUrl(url);
            } else if (!url.empty()) {
                Toast(QString::fromStdString(url), QStringLiteral("info"));
            }
            return;
        }
        case ActionKind::NetReset: {
            // The window may be gone before the gate or the job answers. The QPointer then reads
            // null, and the service is copied out of services_ so that the job itself never
            // touches the window.
            QPointer<MainWindow> self(this);
            auto runFix = services_.runFix;
            RequireAdmin(QStringLiteral("Restablecer la red"), [self, runFix] {
                if (!self || !runFix) return;
                U::Run([runFix] { return runFix("network_reset"); },
                       [self](ToolResult result) {
                           if (self)
                               self->Toast(QString::fromStdString(result.Message),
                                           result.Ok ? QStringLiteral("ok") : QStringLiteral("bad"));
                       });
            });
            return;
        }
        case ActionKind::SetDns: {
            QPointer<MainWindow> self(this);
            auto setDns = services_.setDns;
            // The provider is copied into the closures because `route` ends with this call, while
            // the job runs later.
            const std::string provider = route.argument.toStdString();
            RequireAdmin(QStringLiteral("Cambiar el DNS"), [self, setDns, provider] {
                if (!self || !setDns) return;
                U::Run([setDns, provider] { return setDns(provider); },
                       [self](std::pair<bool, std::string> result) {
                           if (self)
                               self->Toast(QString::fromStdString(result.second),
                                           result.first ? QStringLiteral("ok") : QStringLiteral("bad"));
                       });
            });
            return;
        }
        case ActionKind::Navigate:
            Navigate(route.argument);
            return;
    }
}

// Stopping runs directly, while starting passes RequireAdmin and goes on in StartTurbo. TurboBusy
// covers both jobs, so a second click during either one does nothing.
void MainWindow::ToggleTurbo() {
    if (TurboBusy) return;
    if (services_.turboActive && services_.turboActive()) {
        TurboBusy = true;
        QPointer<MainWindow> self(this);
        U::Run(
            services_.turboStop,
            [self](std::vector<std::string> lines) {
                if (!self) return;
                // Cleared on success here and on failure below. A path that left it set would
                // block the turbo for the rest of the session.
                self->TurboBusy = false;
                self->Toast(LiveRules::TurboStoppedText(lines), QStringLiteral("ok"));
                self->RefreshBadges();
            },
            [self](const RunError& error) {
                if (self) self->TurboBusy = false;
                // Outside the check for the window: the error is reported even when the window no
                // longer exists.
                U::ReportError(error);
            });
        return;
    }
    QPointer<MainWindow> self(this);
    // TurboBusy is not set yet. StartTurbo sets it, so a request that never gets past the gate
    // leaves no flag behind.
    RequireAdmin(QStringLiteral("Activar el Modo Juego Turbo"), [self] {
        if (self) self->StartTurbo();
    });
}

void MainWindow::StartTurbo() {
    // Tested again because time passes at the gate: two requests can both have got past the test
    // in ToggleTurbo before the first one starts.
    if (TurboBusy || !services_.turboStart) return;
    TurboBusy = true;
    // The preferences are read here, before the job starts, and the job gets its own copy of the
    // list.
    const std::vector<std::string> apps = LiveRules::TurboCloseNames(::kz::App::Prefs());
    QPointer<MainWindow> self(this);
    auto start = services_.turboStart;
    U::Run([start, apps] { return start(apps); },
           [self](TurboReport report) {
               if (!self) return;
               self->TurboBusy = false;
               // A start whose record was refused was undone at once: its line says why.
               if (!report.Active) {
                   QStringList lines;
                   for (const std::string& line : report.Lines) lines << QString::fromStdString(line);
                   self->Toast(lines.join(QStringLiteral(" ")), QStringLiteral("bad"));
               } else {
                   self->Toast(LiveRules::TurboStartedText(report.Lines), QStringLiteral("ok"));
               }
               self->RefreshBadges();
           },
           [self](const RunError& error) {
               if (self) self->TurboBusy = false;
               U::ReportError(error);
           });
}

// With the turbo off this starts the turbo instead of trimming: ToggleTurbo asks turboActive again
// and takes its starting branch. Only with the turbo already on does trimBackground run by itself.
void MainWindow::FreeMemory() {
    if (!(services_.turboActive && services_.turboActive())) {
        ToggleTurbo();
        return;
    }
    if (!services_.trimBackground) return;
    QPointer<MainWindow> self(this);
    U::Run(services_.trimBackground, [self](int freedMb) {
        if (self) self->Toast(LiveRules::MemoryFreedText(freedMb), QStringLiteral("ok"));
    });
}

void MainWindow::SetupTray() {
    // Tray stays null on this path. closeEvent tests it before hiding the window, so without an
    // icon the close goes on towards the exit instead of hiding a window that no icon could bring
    // back.
    if (!services_.trayAvailable || !services_.trayAvailable()) {
        Log::Write("Bandeja no disponible: La bandeja del sistema no está disponible en esta sesión.");
        return;
    }
    // The window owns the menu, because QSystemTrayIcon::setContextMenu does not take ownership.
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("trayMenu"));
    menu->addAction(QStringLiteral("Abrir KORVANE"), this, [this] { ShowNormal(); });
    menu->addAction(QStringLiteral("Overlay en juego"), this, [this] { ToggleOverlay(); });
    menu->addAction(QStringLiteral("Activar / desactivar Turbo"), this, [this] { ToggleTurbo(); });
    menu->addSeparator();
    menu->addAction(QStringLiteral("Salir"), this, [this] {
        // Must be set before close(): closeEvent then skips both the hiding to the tray and the
        // question about a running trial. Without it, this entry would only hide the window when
        // "minimize_to_tray" is on.
        ExitRequested = true;
        close();
    });
    Tray = new QSystemTrayIcon(AppIcon::Window(), this);
    Tray->setToolTip(QStringLiteral("KORVANE Zorariviv ") + QString::fromUtf8(AppVersion));
    Tray->setContextMenu(menu);
    connect(Tray, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Trigger is the plain click. The context-menu and middle-click reasons are left out, so a
        // right click opens the menu without also raising the window.
        if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) ShowNormal();
    });
    Tray->show();
}

void MainWindow::ShowNormal() {
    show();
    // Clears just these two bits and keeps the others. A window minimized while maximized carries
    // both and comes back at its normal size.
    setWindowState(windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    raise();
    // On Windows this brings the window to the front (SetForegroundWindow).
    activateWindow();
}

void MainWindow::CheckUpdates() {
    // Once the restore steps have run, no new check starts.
    if (!services_.checkUpdates || shutDown_) return;
    QPointer<MainWindow> self(this);
    U::Run(services_.checkUpdates, [self](std::optional<Release> release) {
        if (!self || !release) return;
        self->PendingRelease = release;
        const bool required = self->services_.isRequired && self->services_.isRequired(*release);
        QWidget* badge = U::Badge(LiveRules::UpdateBadgeText(release->Version, required),
                                  required ? Th::Bad : Th::Accent, QStringLiteral("download"));
        badge->setObjectName(QStringLiteral("updateBadgePill"));
        new ReleaseFilter(badge, [self] {
            if (self) self->Navigate(QStringLiteral("account"));
        });
        QLayout* holder = self->updateBadge_->layout();
        // The holder is emptied first, so a repeated check replaces the badge instead of adding a
        // second one.
        U::ClearLayout(holder);
        holder->addWidget(badge);
        self->updateBadge_->setVisible(true);
        // Only a validly signed release may send the user to the update page.
        const bool valid =
            self->services_.signatureStatus && self->services_.signatureStatus(*release) == Updates::StatusValid;
        // The badge appears for every release found, but the page changes by itself only when the
        // release is both required and validly signed.
        if (required && valid) self->Navigate(QStringLiteral("account"));
    });
}

// One closing can pass through here several times. While a trial job or a question is pending the
// event is ignored, and the continuation calls close() again, which repeats every test with the
// state of that moment. ExitRequested and Restarting skip the tray and the trial questions.
void MainWindow::closeEvent(QCloseEvent* event) {
    // Restored already (session end, a restart): only the exit is left.
    if (shutDown_) {
        event->accept();
        if (services_.exitProcess) services_.exitProcess();
        return;
    }
    const bool leaving = ExitRequested || Restarting;
    if (!leaving && Json::Bool(::kz::App::Prefs(), "minimize_to_tray", false) && Tray) {
        // The event is ignored and the window only hidden, so no restore step runs and the tick
        // goes on.
        event->ignore();
        hide();
        return;
    }
    if (!leaving) {
        QPointer<MainWindow> self(this);
        // The tick's rollback runs: wait for it, then close again.
        if (TrialBusy) {
            event->ignore();
            WhenTrialIdle([self] {
                if (self) self->close();
            });
            return;
        }
        if (services_.currentTrial && services_.currentTrial()) {
            event->ignore();
            // A further close while the question is open is dropped, otherwise a second question
            // would be asked.
            if (closingAsked_) return;
            closingAsked_ = true;
            layer_
                ->Confirm(QStringLiteral("Modo «probar» activo"),
                          QStringLiteral("Hay cambios en prueba. ¿Quieres conservarlos? Si eliges «Deshacer», se "
                                         "revierten ahora."),
                          QStringLiteral("Conservar"), false, QStringLiteral("Deshacer y salir"))
                .then(this, [self](bool keep) {
                    if (!self) return;
                    // Reset whatever the answer was, so that a later closing can ask again.
                    self->closingAsked_ = false;
                    // The tick may have begun its own rollback while the question was open, so the
                    // answer waits for that job to end.
                    self->WhenTrialIdle([self, keep] {
                        if (self) self->SettleTrialAndExit(keep);
                    });
                });
            return;
        }
    }
    // Raised before the exit, since nothing can be undone once exitProcess has ended the process.
    ShutdownSteps.Raise();
    event->accept();
    if (services_.exitProcess) services_.exitProcess();
}

// Carries out the user's answer and then closes. Success and failure both end in the same `exit`
// closure, which sets ExitRequested so that the next closeEvent goes straight to the restore
// steps.
void MainWindow::SettleTrialAndExit(bool keep) {
    QPointer<MainWindow> self(this);
    auto exit = [self] {
        if (!self) return;
        // Goes through SetTrialBusy and not the bare flag, because that also releases the
        // continuations waiting in WhenTrialIdle.
        self->SetTrialBusy(false);
        self->ExitRequested = true;
        self->close();
    };
    // Read again: the tick may have rolled it back while the user chose.
    if (!services_.currentTrial || !services_.currentTrial()) {
        ExitRequested = true;
        close();
        return;
    }
    // While this is set, an ordinary close waits in closeEvent instead of ending the process in
    // the middle of the job.
    TrialBusy = true;
    auto keepTrial = services_.keepTrial;
    auto rollback = services_.rollbackTrial;
    U::Run(
        [keep, keepTrial, rollback] {
            if (keep) {
                if (keepTrial) keepTrial();
            } else if (rollback) {
                rollback(std::nullopt);
            }
        },
        exit,
        [exit](const RunError& error) {
            // A failure is logged and the exit goes on, so a failed job does not hold the window
            // open.
            Log::Write("Revertir prueba: " + error.typeName);
            exit();
        });
}

// ExitRequested comes first, so that a close event arriving around the end of the session asks
// nothing. The process is not ended from here.
void MainWindow::OnSessionEnd() {
    ExitRequested = true;
    ShutdownSteps.Raise();
}

// The counterpart of RunRestoreSteps, and without effect unless those have run. Clearing shutDown_
// makes closeEvent and CheckUpdates work normally again and lets the restore steps run once more
// at the real exit.
void MainWindow::ResumeAfterShutdown() {
    if (!shutDown_) return;
    shutDown_ = false;
    Restarting = false;
    Log::Write("Reinicio: la nueva copia no se inició; KORVANE sigue abierto y reanuda su trabajo.");
    Step("vigilancia de juegos", [&] {
        if (Watcher.resume) Watcher.resume();
    });
    Step("overlay", [&] {
        // Only an overlay that was visible when the steps hid it comes back; one the user had
        // already hidden stays hidden.
        if (Overlay && overlayBeforeShutdown_) Overlay->Start();
        overlayBeforeShutdown_ = false;
        RefreshBadges();
    });
    Step("temporizador", [&] { ApplyModeRuntime(); });
    Step("presencia", [&] {
        // The old client was disposed of, so a new one takes its place. A missing preference
        // counts as on.
        if (services_.startPresence)
            Presence = services_.startPresence(Json::Bool(::kz::App::Prefs(), "discord_presence", true));
    });
    Step("bandeja", [&] {
        if (Tray) Tray->show();
    });
    // The sampler makes a new query at its next reading.
    if (tick_) tick_->start();
}

void MainWindow::RunRestoreSteps() {
    if (shutDown_) return;
    // Set before the first step, so that a call arriving while the steps run returns at once.
    shutDown_ = true;
    // The tick stops first, so that it starts no new job on something the steps below release.
    if (tick_) tick_->stop();
    Step("vigilancia de juegos", [&] {
        if (Watcher.stop) Watcher.stop();
    });
    Step("overlay", [&] {
        if (!Overlay) return;
        // Read before Stop() and close(), after which the overlay no longer counts as visible.
        overlayBeforeShutdown_ = Overlay->isVisible();
        Overlay->Stop();
        Overlay->close();
    });
    Step("temporizador", [&] {
        if (services_.releaseModeTimer) services_.releaseModeTimer();
    });
    Step("presencia", [&] {
        if (Presence && Presence->dispose) Presence->dispose();
    });
    // A sample that runs still uses the query: the process end releases it.
    Step("monitor", [&] {
        if (!SampleBusy && services_.samplerExists && services_.samplerExists() && services_.disposeSampler)
            services_.disposeSampler();
    });
    Step("bandeja", [&] {
        // Hidden but not deleted: ResumeAfterShutdown can show it again, and no dead icon stays in
        // the tray after the process ends.
        if (Tray) Tray->hide();
    });
}

}  // namespace kz::ui
