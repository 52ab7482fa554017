#pragma once
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/analysis/protection.h"
#include "core/analysis/snapshot.h"
#include "ui/charts.h"
#include "ui/page.h"
#include "ui/pages/analysis/monitor_rules.h"
#include "ui/text_block.h"

class QVBoxLayout;

namespace kz::ui {

class WrapRow;

// What the live monitor needs from the main window and the machine.
struct MonitorHost {
    // The window's recent samples, oldest first.
    std::function<std::vector<LiveSample>()> samples;
    // Subscribes the handler to the window's live samples (once, when the
    // view is built; never unsubscribed).
    std::function<void(std::function<void(const LiveSample&)>)> subscribeSampled;
    std::function<std::optional<Snapshot>()> snapshot;
    // Each blocks: call it on a worker.
    std::function<std::vector<ProtectionItem>()> checkProtection;
    std::function<bool()> restoreUac;
    std::function<int()> ensureProviders;
    // (reason, action): the window's administrator gate.
    std::function<void(const QString& reason, std::function<void()> action)> requireAdmin;
    std::function<void(const QString& message, const QString& kind)> toast;
    std::function<void(const std::string& target)> open;
};

// "Centro de salud": the machine's load as the background tick samples it,
// per-thread load, temperatures, status cards that turn amber or red on
// sustained readings, and the Windows security card with its repairs.
class MonitorPage : public Page {
public:
    static constexpr int kChartCapacity = 90;

    explicit MonitorPage(MonitorHost host);
    ~MonitorPage() override;

    QString Key() const override { return QStringLiteral("monitor"); }
    QString Title() const override { return QStringLiteral("Centro de salud"); }
    QString Subtitle() const override {
        return QStringLiteral(
            "El estado de tu PC en tiempo real, con avisos cuando algo se sale de lo normal. Pasa el ratón por un "
            "gráfico para ver cada valor.");
    }
    QString IconName() const override { return QStringLiteral("activity"); }

    void OnSample(const LiveSample& sample);
    void PaintStatus(const LiveSample& sample);
    void PaintProtection();

    // Security checks finished (tests wait on it), and repairs running.
    int ChecksDone() const { return checksDone_; }
    int RepairsRunning() const { return repairsRunning_; }

    LiveChart* CpuChart() const { return cpu_; }
    LiveChart* RamChart() const { return ram_; }
    LiveChart* GpuChart() const { return gpu_; }
    LiveChart* DiskChart() const { return disk_; }
    LiveChart* NetChart() const { return net_; }
    TextBlock* CpuLabel() const { return cpuLabel_; }
    TextBlock* RamLabel() const { return ramLabel_; }
    TextBlock* GpuLabel() const { return gpuLabel_; }
    TextBlock* DiskLabel() const { return diskLabel_; }
    TextBlock* NetLabel() const { return netLabel_; }
    BarList* Threads() const { return threads_; }
    TextBlock* TemperatureText() const { return temps_; }
    QWidget* StatusPanel() const { return statusPanel_; }
    QWidget* ProtectionPanel() const { return protectionPanel_; }

protected:
    QWidget* Build() override;

private:
    // The labels, bars, status cards and temperatures of a sample.
    void ShowReadings(const LiveSample& sample);
    QWidget* ChartCard(const QString& title, const char* icon, LiveChart* chart, TextBlock** label);
    void ShowProtection(const std::vector<ProtectionItem>& items);
    void Repair(const QString& reason, std::function<std::pair<QString, QString>()> work);

    MonitorHost host_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    MonitorRules::Counters counters_;
    int checksDone_ = 0;
    int repairsRunning_ = 0;
    int checkAsked_ = 0;

    QPointer<LiveChart> cpu_, ram_, gpu_, disk_, net_;
    QPointer<TextBlock> cpuLabel_, ramLabel_, gpuLabel_, diskLabel_, netLabel_, temps_;
    QPointer<BarList> threads_;
    QPointer<QWidget> statusPanel_, protectionPanel_;
    WrapRow* statusFlow_ = nullptr;
    QVBoxLayout* protectionList_ = nullptr;
};

}  // namespace kz::ui
