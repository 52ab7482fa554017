#pragma once
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/engine/quick_fixes/quick_fixes.h"
#include "ui/page.h"
#include "ui/pages/optimization/window_services.h"
#include "ui/progress.h"
#include "ui/text_block.h"

class QVBoxLayout;

namespace kz::ui {

// "Soluciones rápidas": the user picks what is wrong, the problem's checks
// run in the background with progress, and each finding comes with a button
// to the place that fixes it.
class FixesPage : public Page {
public:
    // (problem id, snapshot, progress): the findings, most serious first.
    // Called on a worker.
    using Checker = std::function<std::vector<QuickFinding>(
        const std::string& problemId, const std::optional<Snapshot>& snapshot, const QuickFixes::Progress& progress)>;

    // The machine's checks unless `checker` is given (tests).
    explicit FixesPage(WindowServices services, Checker checker = {});
    ~FixesPage() override;

    QString Key() const override { return QStringLiteral("fixes"); }
    QString Title() const override { return QStringLiteral("Soluciones rápidas"); }
    QString Subtitle() const override;
    QString IconName() const override { return QStringLiteral("lightbulb"); }

    // Runs one problem's checks and shows its findings. A run overtaken by a
    // newer one shows nothing of its own.
    void Run(const Problem& problem);

    // The closing heading: title + ": todo en orden", or the count of "bad"
    // and "warn" findings + " cosa(s) para revisar".
    static QString Verdict(const QString& title, const std::vector<QuickFinding>& findings);

    Progress* Strip() const;
    TextBlock* Heading() const { return heading_; }
    QWidget* List() const { return listPanel_; }
    // Runs whose findings were shown (tests wait on it).
    int RunsShown() const { return shown_; }
    // Runs whose findings came after a newer run had started, and were dropped.
    int RunsDropped() const { return dropped_; }

protected:
    QWidget* Build() override;

private:
    QWidget* Card(const Problem& problem);
    void Show(const Problem& problem, const std::vector<QuickFinding>& findings);

    WindowServices services_;
    Checker checker_;
    QPointer<Progress> strip_;
    QPointer<TextBlock> heading_;
    QPointer<QWidget> listPanel_;
    QVBoxLayout* list_ = nullptr;
    // Continuations check it, so that none reaches a page that is gone.
    std::unique_ptr<QObject> context_;
    int runs_ = 0;
    int shown_ = 0;
    int dropped_ = 0;
};

}  // namespace kz::ui
