#pragma once
#include <QFuture>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "ui/page.h"
#include "ui/toasts.h"

namespace kz::ui {

// How the program restarts itself: the main window's shut-down restore steps,
// then a new copy, then the end of this one. The defaults start the program's
// own executable and end the process at once; tests record the order.
struct RestartSteps {
    std::function<void()> shutdown;  // the main window's restore steps
    std::function<bool()> relaunch;  // starts the new copy; false when it could not
    std::function<void(int)> exit;   // ends this process with the code
    std::function<void()> resume;    // undoes `shutdown` when the new copy did not start

    static bool RelaunchSelf();
    [[noreturn]] static void ExitNow(int code);
};

// Runs the steps in order: restore, relaunch, exit. A throwing restore step is
// logged and the restart goes on; a relaunch that fails is logged, resumes
// what the restore stopped, is reported through `failed` and the program
// stays open.
void RestartNow(const RestartSteps& steps, const std::function<void(const QString&)>& failed = {});

// What the settings page needs from the main window.
struct SettingsHost {
    // (message, kind, optional button): the window's toast stack.
    std::function<void(const QString&, const QString&, std::optional<ToastAction>)> toast;
    // (title, body, confirm label, danger, cancel label): the window's confirmation.
    std::function<QFuture<bool>(const QString&, const QString&, const QString&, bool, const QString&)> confirm;
    std::function<void(const QString&)> navigate;
    // The presence component's switch.
    std::function<void(bool)> setDiscord;
    // Re-reads the overlay preferences when the overlay window exists; does
    // nothing otherwise.
    std::function<void()> applyOverlayPrefs;
    // Hands a path to the shell's default handler (Shell::Open when empty).
    std::function<void(const std::string&)> openPath;
    // The closable background apps: process file name -> display name, in order.
    std::vector<std::pair<std::string, std::string>> closableApps;
    RestartSteps restart;
};

// "Ajustes": edits the preferences the interface offers, writes each change at
// once and follows it live or offers a restart.
class SettingsPage : public Page {
public:
    explicit SettingsPage(SettingsHost host = {});

    QString Key() const override { return QStringLiteral("settings"); }
    QString Title() const override { return QStringLiteral("Ajustes"); }
    QString Subtitle() const override {
        return QStringLiteral("Ajusta KORVANE a tu gusto. Estas opciones no cambian Windows.");
    }
    QString IconName() const override { return QStringLiteral("settings"); }

    // The information toast offering the restart: "Se aplicará el nuevo <word>
    // al reiniciar KORVANE." with the button "Reiniciar ahora".
    void Restart(const QString& word);
    static QString RestartMessage(const QString& word);

    SettingsHost& Host() { return host_; }

protected:
    QWidget* Build() override;

private:
    void Set(std::string_view key, JsonValue value);
    QWidget* Bool(std::string_view key, bool def, std::function<void(bool)> then = {});
    QWidget* OpacitySlider(const JsonValue& prefs);
    QWidget* AccentSwatches(const JsonValue& prefs);
    QWidget* TurboCloseList();
    void ChooseRisk(const QString& value);

    SettingsHost host_;
    // The build-time copy of the chosen turbo apps, edited by the check boxes.
    std::vector<std::string> turboClose_;
};

}  // namespace kz::ui
