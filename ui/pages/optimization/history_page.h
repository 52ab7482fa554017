#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/engine/change_result.h"
#include "ui/page.h"
#include "ui/pages/optimization/window_services.h"

class QVBoxLayout;
class QWidget;

namespace kz::ui {

class Progress;

// Every recorded batch of changes, newest first, with undo of a batch or one
// of its tweaks, the running try-out, and the restore of everything.
class HistoryPage : public Page {
public:
    explicit HistoryPage(WindowServices services);
    ~HistoryPage() override;

    QString Key() const override { return QStringLiteral("backup"); }
    QString Title() const override { return QStringLiteral("Historial de cambios"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("history"); }
    void OnShow() override;

    // Rebuilds the batch list from the state document.
    void Paint();
    // Asks, then reverts everything the program applied and the saved
    // interrupt settings.
    void RestoreAll();
    void UndoBatch(const std::string& batchId);
    void UndoItem(const std::string& tweakId);
    void KeepTrial();
    void RollbackTrialNow();

    Progress* Strip() const { return strip_; }
    QWidget* BatchList() const { return list_; }

protected:
    QWidget* Build() override;

private:
    // What a change that writes a record gave back, with the record's failure.
    struct Recorded {
        std::vector<ChangeResult> results;
        std::string error;
    };

    bool TrialBusy() const;
    // The failure text of a record the state file refused, as a "bad" toast.
    void ToastRecordError(const std::string& error) const;
    void SetTrialBusy(bool busy);
    void Toast(const QString& message, const QString& kind) const;
    QWidget* TrialCard(const JsonValue& trial);

    WindowServices services_;
    QPointer<Progress> strip_;
    QPointer<QWidget> list_;
    QVBoxLayout* listLayout_ = nullptr;
    std::unique_ptr<QObject> context_;
    bool localTrialBusy_ = false;  // when the window shares no flag
};

}  // namespace kz::ui
