#pragma once
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/analysis/health_event.h"
#include "core/performance/dpc_tracer.h"
#include "core/performance/stutter_test.h"
#include "ui/charts.h"
#include "ui/page.h"
#include "ui/pages/analysis/pc_analysis_rules.h"
#include "ui/progress.h"
#include "ui/text_block.h"

class QVBoxLayout;

namespace kz::ui {

class Btn;

// What the PC analysis page needs from the main window and the machine.
struct PcAnalysisHost {
    // Each blocks (call it on a worker); the progress callback gets 0..1.
    std::function<std::vector<HealthEvent>()> scanLogs;
    std::function<StutterResult(const std::function<void(double)>& progress)> measureStutter;
    std::function<DpcReport(const std::function<void(double)>& progress)> traceDpc;
    std::function<bool()> isElevated;
    // (reason, action): the window's administrator gate.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
};

// "Análisis del PC": the event-log health scan, a stutter measurement and a
// per-driver DPC trace, alone or chained into one health verdict that is
// kept in the state document. One run at a time: the buttons wait while a
// part runs.
class PcAnalysisPage : public Page {
public:
    static constexpr int kLogDays = 14;
    static constexpr int kStutterSeconds = 10;
    static constexpr int kTraceSeconds = 15;

    explicit PcAnalysisPage(PcAnalysisHost host);
    ~PcAnalysisPage() override;

    QString Key() const override { return QStringLiteral("pc_analysis"); }
    QString Title() const override { return QStringLiteral("Análisis del PC"); }
    QString Subtitle() const override {
        return QStringLiteral(
            "Revisa los errores que guardó Windows, mide los microtirones y encuentra el controlador que frena tu "
            "PC. Solo mira, no cambia nada.");
    }
    QString IconName() const override { return QStringLiteral("stethoscope"); }

    void RunFull();
    void RunLogs();
    void RunStutter();
    void RunDpc();

    bool Running() const { return running_; }
    // Full analyses finished (tests wait on it).
    int Verdicts() const { return verdicts_; }
    Ring* Gauge() const { return ring_; }
    TextBlock* Headline() const { return headline_; }
    TextBlock* SubLine() const { return sub_; }
    Progress* Strip() const { return strip_; }
    QWidget* LogPanel() const { return logPanel_; }
    QWidget* StutterPanel() const { return stutterPanel_; }
    QWidget* DpcPanel() const { return dpcPanel_; }
    const std::vector<Btn*>& Buttons() const { return buttons_; }

    // The ring's colour for a verdict level.
    static QColor LevelColor(const QString& level);

protected:
    QWidget* Build() override;

private:
    using Next = std::function<void()>;
    void Logs(Next next);
    void Stutter(bool alone, Next next);
    void Dpc(bool alone, Next next);
    void Finish(const PcAnalysisRules::Verdict& verdict);
    // Starts a run (false while one goes) and ends it.
    bool Begin();
    void End();
    // A part's worker failed: the run stops there.
    void Failed();

    PcAnalysisHost host_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    bool running_ = false;
    int verdicts_ = 0;
    std::vector<HealthEvent> events_;
    std::optional<StutterResult> stutter_;
    std::optional<DpcReport> dpc_;

    QPointer<Ring> ring_;
    QPointer<TextBlock> headline_, sub_;
    QPointer<Progress> strip_;
    QPointer<QWidget> logPanel_, stutterPanel_, dpcPanel_;
    QVBoxLayout* logList_ = nullptr;
    QVBoxLayout* stutterList_ = nullptr;
    QVBoxLayout* dpcList_ = nullptr;
    std::vector<Btn*> buttons_;
};

}  // namespace kz::ui
