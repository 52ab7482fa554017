#pragma once
#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kz::ui {

class MainWindow;
class SplashWindow;

// The window switches of the command line (compared exactly).
struct WindowSwitches {
    bool narrow = false;                    // "--estrecho": 1100 x 720
    std::optional<QString> capturesFolder;  // "--capturas" <folder>
    bool overlay = false;                   // "--overlay"
    bool operator==(const WindowSwitches&) const = default;
};
WindowSwitches ParseWindowSwitches(const QStringList& arguments);

// The application object: the theme before any window, the error loggers,
// the splash, the start-up background step, and the hand-over to the main
// window.
class App {
public:
    // The main window once built; null before.
    static inline QPointer<MainWindow> Main;

    // The start-up background step (a worker runs it); by default undoes a
    // turbo left over by an earlier run unless a usage mode started it.
    using StartupStep = std::function<void()>;
    static void DefaultStartupStep();

    // The theme from the live preferences, the loggers and the themed
    // resources of the standard controls.
    static void Initialize(QApplication& app);
    // The splash, then the background step, then OpenMain. `arguments` are
    // the command line's (without the program).
    static void Boot(QStringList arguments, StartupStep step = DefaultStartupStep);
    static void OpenMain(SplashWindow* splash, const QStringList& arguments);

    // Whether the splash animates: never with reduced motion, else "splash".
    static bool SplashAnimated(bool reduceMotion, bool splash);

    // The interface-thread logger: "Error de interfaz: " + the full text,
    // and a red "Algo falló: " toast once the main window exists.
    static void OnInterfaceError(std::exception_ptr error);
    // The full text of an error: its stable type name and message.
    static std::string FullText(std::exception_ptr error);
    static std::string Message(std::exception_ptr error);

    // The splash of the running start-up (tests look at it).
    static inline QPointer<SplashWindow> Splash;
};

// The QApplication whose event delivery catches what an interface callback
// throws, so that the program goes on.
class GuardedApplication : public QApplication {
public:
    GuardedApplication(int& argc, char** argv) : QApplication(argc, argv) {}
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace kz::ui
