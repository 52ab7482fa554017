#pragma once
#include <QFuture>
#include <QPointer>
#include <QString>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/games/process_sampler.h"
#include "ui/main_window_rules.h"
#include "ui/page.h"

class QObject;
class QTimer;
class QWidget;

namespace kz::ui {

// What the processes page needs of the main window and the system. The
// window fills the first group; the actions and the sampler have the
// program's own when left empty (tests replace them).
struct ProcessesHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // (title, body, ok label, danger, cancel label): true when confirmed.
    std::function<QFuture<bool>(const QString&, const QString&, const QString&, bool, const QString&)> confirm;

    // The page's own sampler; a ProcessSampler of the machine when null.
    std::shared_ptr<ProcessSampler> sampler;
    // On a worker: Processes::SetPriority, SetEfficiencyMode and End.
    std::function<std::optional<std::string>(std::uint32_t pid, const std::string& label)> setPriority;
    std::function<bool(std::uint32_t pid, bool on)> setEfficiency;
    std::function<std::optional<std::string>(std::uint32_t pid)> end;
};

// "Procesos": the busiest processes with their priority, efficiency mode and
// an end button, refreshed every 3 s while shown; system processes locked.
class ProcessesPage : public Page {
public:
    static constexpr int kTop = 40;
    static constexpr int kPrimeTop = 80;
    static constexpr std::chrono::milliseconds kInterval{3000};
    // Between the priming sample and the first listing, so that its shares
    // measure something (the system counts processor time in ticks).
    static constexpr std::chrono::milliseconds kFirstGap{500};

    ProcessesPage(MainWindowRules::PageEntry entry, ProcessesHost host);
    ~ProcessesPage() override;

    QString Key() const override { return entry_.key; }
    QString Title() const override { return entry_.title; }
    QString Subtitle() const override { return entry_.subtitle; }
    QString IconName() const override { return entry_.icon; }
    void OnShow() override;
    void OnHide() override;

    // One sample on a worker, painted when it comes; skipped while one runs.
    void Refresh();
    void Paint(const std::vector<ProcInfo>& processes);

    QWidget* ListPanel() const { return list_; }
    QTimer* Timer() const { return timer_; }
    const std::vector<ProcInfo>& Shown() const { return shown_; }
    int Paints() const { return paints_; }
    bool Sampling() const { return sampling_; }
    int ActionsDone() const { return actionsDone_; }

protected:
    QWidget* Build() override;

private:
    QWidget* Row(const ProcInfo& process);
    void Sample(int top, std::chrono::milliseconds gapAfterPrime, bool prime);
    void Act(std::function<std::pair<QString, QString>()> work);
    void Toast(const QString& message, const QString& kind);

    MainWindowRules::PageEntry entry_;
    ProcessesHost host_;
    QPointer<QWidget> list_;
    QTimer* timer_ = nullptr;
    std::vector<ProcInfo> shown_;
    std::unique_ptr<QObject> context_;
    bool sampling_ = false;
    int paints_ = 0;
    int actionsDone_ = 0;
};

}  // namespace kz::ui
