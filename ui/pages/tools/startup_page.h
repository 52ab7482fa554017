#pragma once
#include <QPointer>
#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/tools/startup.h"
#include "ui/page.h"

class QObject;

namespace kz::ui {

// The start-up entries as the start-up page reaches them: the machine's own
// unless a test replaces a member. Both run on workers.
struct StartupWork {
    std::function<std::vector<StartupItem>()> list = &Startup::List;
    std::function<bool(const StartupItem&, bool enabled)> setEnabled = &Startup::SetEnabled;
};

// What the start-up page needs from the main window.
struct StartupHost {
    // (message, kind): "ok", "info", "warn", "bad".
    std::function<void(const QString& message, const QString& kind)> toast;
    // (reason, action): the action at once when elevated, else the restart offer.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    std::function<bool()> isElevated;
    StartupWork work;
};

// "Inicio de Windows": the programs Windows starts at sign-in, each with a
// switch. A switch's change is written on a worker; changes are written one
// at a time in the order they were made, so the last one pressed is the one
// that stays. The switch keeps the position the user gave it, whatever the
// outcome.
class StartupPage : public Page {
public:
    explicit StartupPage(StartupHost host);
    ~StartupPage() override;

    QString Key() const override { return QStringLiteral("startup"); }
    QString Title() const override { return QStringLiteral("Inicio de Windows"); }
    QString Subtitle() const override {
        return QStringLiteral("Elige qué programas se abren al encender el PC. No se borra nada.");
    }
    QString IconName() const override { return QStringLiteral("power"); }
    // Every visit after the first reads the list again.
    void OnShow() override;

    // Reads the entries on a worker and lists them (the newest read paints).
    void Load();
    // What a switch does when the user moves it.
    void Toggled(const StartupItem& item, bool enabled);

    // ---- The rules, free of widgets.
    // "{enabled} de {total} activos".
    static QString CountLine(const std::vector<StartupItem>& items);
    // The toast of a written change: (message, kind).
    static std::pair<QString, QString> ChangeToast(const StartupItem& item, bool enabled, bool written);

    // ---- What tests read.
    QWidget* List() const { return list_; }
    // Reads painted so far.
    int Loaded() const { return loaded_; }
    // Whether a change is being written or waits for its turn.
    bool Writing() const { return writing_; }

protected:
    QWidget* Build() override;

private:
    void Fill(const std::vector<StartupItem>& items);
    void WriteNext();

    StartupHost host_;
    QPointer<QWidget> list_;
    std::deque<std::pair<StartupItem, bool>> pending_;
    bool writing_ = false;
    // Set by Build until the visit it was built for has been shown.
    bool freshView_ = false;
    int asked_ = 0;
    int loaded_ = 0;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
};

}  // namespace kz::ui
