#include "ui/app.h"

#include <QTimer>

#include <memory>

#include "core/base/error_types.h"
#include "core/base/json.h"
#include "core/engine/turbo.h"
#include "core/games/game_watcher.h"
#include "core/platform/allocator.h"
#include "core/storage/app_prefs.h"
#include "core/storage/log.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"
#include "ui/capture.h"
#include "ui/main_window.h"
#include "ui/splash.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

void LogUncaught() {
    Log::Write("Error no controlado: " + App::FullText(std::current_exception()));
    std::abort();
}

std::string Join(const std::vector<std::string>& lines, const std::string& separator) {
    std::string out;
    for (const auto& line : lines) {
        if (!out.empty()) out += separator;
        out += line;
    }
    return out;
}

}  // namespace

WindowSwitches ParseWindowSwitches(const QStringList& arguments) {
    WindowSwitches switches;
    switches.narrow = arguments.contains(QStringLiteral("--estrecho"));
    switches.overlay = arguments.contains(QStringLiteral("--overlay"));
    const qsizetype at = arguments.indexOf(QStringLiteral("--capturas"));
    if (at >= 0 && at + 1 < arguments.size()) switches.capturesFolder = arguments[at + 1];
    return switches;
}

bool App::SplashAnimated(bool reduceMotion, bool splash) {
    return !reduceMotion && splash;
}

std::string App::FullText(std::exception_ptr error) {
    if (!error) return "Exception: Error desconocido.";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return ErrorTypeName(e) + ": " + e.what();
    } catch (...) {
        return "Exception: Error desconocido.";
    }
}

std::string App::Message(std::exception_ptr error) {
    if (!error) return "Error desconocido.";
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Error desconocido.";
    }
}

void App::OnInterfaceError(std::exception_ptr error) {
    Log::Write("Error de interfaz: " + FullText(error));
    if (Main)
        Main->Toast(QStringLiteral("Algo falló: ") + QString::fromStdString(Message(error)), QStringLiteral("bad"));
}

bool GuardedApplication::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        App::OnInterfaceError(std::current_exception());
        return false;
    }
}

void App::DefaultStartupStep() {
    const JsonValue state = State::Load();
    // The usage-mode record: a turbo a mode started is kept with the mode.
    const auto mode = state.is_object() ? state.find(StateKeys::kMode) : state.end();
    if (mode != state.end() && mode->is_object() && Json::Bool(*mode, "turbo_by_mode", false)) return;
    const std::vector<std::string> lines = Turbo::RestoreLeftover();
    if (!lines.empty()) Log::Write("Turbo pendiente restaurado: " + Join(lines, "; "));
}

void App::Initialize(QApplication& app) {
    Th::Configure(::kz::App::Prefs());
    // Errors that end the process are logged first; errors of background
    // works are logged by the runner ("Error en tarea: ") and never end it.
    std::set_terminate(LogUncaught);
    Th::ApplyResources(app);
    SplashWindow::Prepare();
}

void App::Boot(QStringList arguments, StartupStep step) {
    QApplication::setQuitOnLastWindowClosed(false);
    const JsonValue prefs = ::kz::App::Prefs();
    auto* splash =
        new SplashWindow(SplashAnimated(Json::Bool(prefs, "reduce_motion", false), Json::Bool(prefs, "splash", true)));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    Splash = splash;
    splash->show();
    splash->Step(QStringLiteral("Iniciando núcleo"), 0.1);
    QPointer<SplashWindow> guard = splash;
    auto open = [guard, arguments] {
        if (guard) OpenMain(guard, arguments);
    };
    // A failed step is logged by the runner; the main window opens all the same.
    U::Run(
        [step = std::move(step)] {
            if (step) step();
        },
        open, [open](const RunError&) { open(); });
}

void App::OpenMain(SplashWindow* splash, const QStringList& arguments) {
    if (!splash->isVisible()) splash->show();
    splash->Step(QStringLiteral("Cargando la interfaz"), 0.75);
    auto* window = new MainWindow;
    window->setAttribute(Qt::WA_DeleteOnClose);
    // The window's game watcher: its passes run on the pool, its restores at
    // shut-down.
    auto watcher = std::make_shared<GameWatcher>();
    window->Watcher.tick = [watcher](const std::vector<GameProfile>& profiles, const std::optional<GameProfile>& tmpl) {
        return watcher->Tick(profiles, tmpl);
    };
    window->Watcher.hasSessions = [watcher] { return !watcher->Sessions().empty(); };
    window->Watcher.stop = [watcher] { watcher->Stop(); };
    window->Watcher.resume = [watcher] { watcher->Resume(); };
    window->Watcher.detected = [watcher] { return watcher->Detected(); };
    // The games page's live sessions: the watcher's published list.
    window->Watcher.sessions = [watcher] { return watcher->Sessions(); };
    Main = window;
    splash->Step(QStringLiteral("Preparando el panel"), 0.95);
    QPointer<MainWindow> target = window;
    splash->Finish([target, arguments] {
        if (!target) return;
        // The splash and the start's scratch are gone: their memory goes back
        // before the main window draws its first frame.
        Allocator::ReturnFreed();
        target->setWindowOpacity(0);
        target->show();
        target->FadeIn();
        QApplication::setQuitOnLastWindowClosed(true);
        const WindowSwitches switches = ParseWindowSwitches(arguments);
        if (switches.narrow) target->resize(1100, 720);
        if (switches.overlay) target->ShowOverlay(true);
        if (switches.capturesFolder)
            PageCapture::CaptureAll(*target, *switches.capturesFolder, PageCapture::ProgramHooks(*target));
    });
    // The splash holds for a while: the window gets ready for its first frame meanwhile.
    QTimer::singleShot(0, window, [target] {
        if (target) target->PrepareFirstFrame();
    });
}

}  // namespace kz::ui
