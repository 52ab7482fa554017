#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/tools/maintenance.h"
#include "core/tools/scheduler.h"
#include "ui/btn.h"
#include "ui/page.h"

class QObject;

namespace kz::ui {

// The task scheduler and the maintenance run as the automation page reaches
// them: the machine's own unless a test replaces a member. All but `history`
// run on workers.
struct AutomationWork {
    // (frequency key, "HH:MM", weekday): nothing on success, else the error text.
    std::function<std::optional<std::string>(const std::string& frequency, const std::string& time,
                                             const std::string& weekday)>
        create = [](const std::string& frequency, const std::string& time, const std::string& weekday) {
            return Scheduler::Create(frequency, time, weekday);
        };
    std::function<std::optional<std::string>()> remove = &Scheduler::Delete;
    std::function<TaskStatus()> status = &Scheduler::Status;
    std::function<JsonValue()> run = &Maintenance::Run;
    // The recorded runs, oldest first (read on the interface thread).
    std::function<std::vector<JsonValue>()> history = &Maintenance::History;
};

// What the automation page needs from the main window.
struct AutomationHost {
    // (message, kind): "ok", "info", "warn", "bad".
    std::function<void(const QString& message, const QString& kind)> toast;
    AutomationWork work;
};

// "Automatización": schedule, remove and run the unattended maintenance, its
// task's status and its last runs. The three actions run on workers, one at
// a time: their buttons are off while one of them runs.
class AutomationPage : public Page {
public:
    explicit AutomationPage(AutomationHost host);
    ~AutomationPage() override;

    QString Key() const override { return QStringLiteral("automation"); }
    QString Title() const override { return QStringLiteral("Automatización"); }
    QString Subtitle() const override {
        return QStringLiteral(
            "Limpia los archivos temporales de forma automática. Nunca aplica ajustes sin que tú lo pidas.");
    }
    QString IconName() const override { return QStringLiteral("calendar-clock"); }

    // The buttons' handlers (nothing while one of the three runs).
    void Schedule();
    void Remove();
    void RunNow();
    // Queries the task on a worker (the newest query paints) and lists the
    // newest runs at once.
    void Refresh();

    // ---- The rules, free of widgets.
    struct StatusLine {
        QString kind;
        QString title;
        QString detail;
        bool operator==(const StatusLine&) const = default;
    };
    static StatusLine StatusOf(const TaskStatus& status);
    struct RunRow {
        QString when;     // the run's "when" with the T as a space
        QString figures;  // "{freed} · {skipped} en uso"
        bool operator==(const RunRow&) const = default;
    };
    static constexpr std::size_t kShownRuns = 10;
    // The newest kShownRuns runs, newest first.
    static std::vector<RunRow> RunRows(const std::vector<JsonValue>& history);
    // "Mantenimiento: {freed} liberados."
    static QString RunToast(const JsonValue& entry);
    // What the time box gives the scheduler: its text, "12:00" when empty.
    static std::string TimeOf(const QString& typed);

    // ---- What tests drive and read.
    QComboBox* FrequencyBox() const { return frequency_; }
    QLineEdit* TimeBox() const { return time_; }
    QWidget* StatusPanel() const { return statusPanel_; }
    QWidget* HistoryList() const { return historyList_; }
    bool ActionRunning() const { return running_; }
    // Status queries painted so far.
    int StatusPainted() const { return statusPainted_; }

protected:
    QWidget* Build() override;

private:
    void PaintStatus(const StatusLine& line);
    void PaintHistory();
    void ChangeTask(std::function<std::optional<std::string>()> change, const QString& done);
    void SetRunning(bool running);
    void Toast(const QString& message, const QString& kind);

    AutomationHost host_;
    QPointer<QWidget> statusPanel_;
    QPointer<QWidget> historyList_;
    QPointer<QComboBox> frequency_;
    QPointer<QLineEdit> time_;
    QPointer<Btn> schedule_, remove_, runNow_;
    bool running_ = false;
    int statusAsked_ = 0;
    int statusPainted_ = 0;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
};

}  // namespace kz::ui
