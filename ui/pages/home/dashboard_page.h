#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/findings.h"
#include "core/analysis/snapshot.h"
#include "core/engine/presets.h"
#include "ui/page.h"

namespace kz::ui {

class LiveChart;
class Ring;
class TextBlock;

// The figures of one live sample that the dashboard shows, in percent.
struct DashboardSample {
    double Cpu = 0;
    double Ram = 0;
    std::optional<double> Gpu;  // none when the graphics load is not known
};

// What a repaint shows that takes reading the system: worked out off the
// interface thread.
struct DashboardFigures {
    Presets::Score Score;
    std::string ModeId;
    // None without a snapshot.
    std::optional<std::vector<Finding>> Findings;
};

// What the dashboard needs from the main window.
struct DashboardHost {
    // The window's cached snapshot, or none.
    std::function<std::optional<Snapshot>()> snapshot;
    std::function<void(const QString&)> navigate;
    // The window's action for a finding's action word.
    std::function<void(const QString&)> runAction;
    std::function<void()> toggleOverlay;
    // Subscribe the handler to the window's live samples / new snapshots
    // (called once, when the view is built; never unsubscribed).
    std::function<void(std::function<void(const DashboardSample&)>)> subscribeSampled;
    std::function<void(std::function<void()>)> subscribeSnapshotReady;
    // Runs on a worker; DashboardPage::Figures when empty (tests replace it).
    std::function<DashboardFigures(const std::optional<Snapshot>&)> figures;
};

// "Inicio": the optimisation score, the machine, live load, the active mode,
// shortcuts and the first findings of the PC analysis.
class DashboardPage : public Page {
public:
    explicit DashboardPage(DashboardHost host = {});
    ~DashboardPage() override;

    QString Key() const override { return QStringLiteral("overview"); }
    QString Title() const override { return QStringLiteral("Inicio"); }
    QString IconName() const override { return QStringLiteral("layout-dashboard"); }
    void OnShow() override { Refresh(); }

    // Paints the summary at once and the score, mode and findings when the
    // worker's figures arrive (a newer refresh wins over an older one).
    void Refresh();
    void OnSample(const DashboardSample& sample);

    // A finding's severity word as a status word: "importante" -> "bad",
    // "aviso" -> "warn", anything else -> "info".
    static QString Sev(const std::string& severity);
    // Applied ids, score, mode and, with a snapshot, the enabled start-up
    // programs and the findings. Blocking: call it on a worker.
    static DashboardFigures Figures(const std::optional<Snapshot>& snapshot);
    // The one-line hardware summary of a snapshot.
    static QString Summary(const Snapshot& snapshot);

    DashboardHost& Host() { return host_; }
    // Figures painted so far (tests wait on it).
    int Painted() const { return painted_; }

protected:
    QWidget* Build() override;

private:
    QWidget* Live(const QString& label, const QString& icon, const QColor& color, TextBlock** value, LiveChart** chart);
    QWidget* Quick(const QString& title, const QString& description, const QString& icon, std::function<void()> action);
    void Paint(const DashboardFigures& figures, bool haveSnapshot);
    void ClearFindings();
    void Navigate(const QString& key);

    DashboardHost host_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    int generation_ = 0;
    int painted_ = 0;

    QPointer<Ring> ring_;
    QPointer<TextBlock> level_;
    QPointer<TextBlock> applied_;
    QPointer<TextBlock> summary_;
    QPointer<TextBlock> cpuText_, ramText_, gpuText_;
    QPointer<LiveChart> cpuChart_, ramChart_, gpuChart_;
    QPointer<TextBlock> modeName_, modeDescription_;
    QPointer<QWidget> findings_;
};

}  // namespace kz::ui
