#pragma once
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/engine/msi_irq.h"
#include "core/games/priority_rules.h"
#include "ui/page.h"
#include "ui/pages/optimization/latency_rules.h"
#include "ui/pages/optimization/window_services.h"

class QVBoxLayout;

namespace kz::ui {

class Btn;
class Switch;

// "Latencia": the precision of the system timer with and without the 0.5 ms
// hold (and a switch that keeps the hold), the latency values of the current
// boot entry, the PCI devices' interrupt mode, priority and affinity, and the
// persistent per-program priority rules. Each panel is rebuilt from a fresh
// reading; changes pass the administrator gate and run on a worker.
class LatencyPage : public Page {
public:
    // The owner of the switch's hold.
    static constexpr const char* kManualOwner = "manual";

    explicit LatencyPage(WindowServices services);
    ~LatencyPage() override;

    QString Key() const override { return QStringLiteral("latency"); }
    QString Title() const override { return QStringLiteral("Latencia"); }
    QString Subtitle() const override {
        return QStringLiteral("Opciones avanzadas para que el PC responda antes. Todas se pueden deshacer.");
    }
    QString IconName() const override { return QStringLiteral("timer"); }

    // The four readings; each fills its panel when its result is back.
    void MeasureTimer();
    void ReadBcd();
    void LoadMsi();
    void LoadRules();

    // The latest reading of each panel painted so far, and the measurements
    // started (tests wait on them).
    int TimerPainted() const { return timerPainted_; }
    int BcdPainted() const { return bcdPainted_; }
    int MsiPainted() const { return msiPainted_; }
    int RulesPainted() const { return rulesPainted_; }
    int MeasurementsStarted() const { return measurementsStarted_; }
    bool Measuring() const { return measuring_; }
    // Device and rule changes sent to a worker whose result is not back yet.
    int ActionsPending() const { return actionsPending_; }

    Btn* MeasureButton() const { return measure_; }
    Switch* HoldSwitch() const { return hold_; }
    QWidget* TimerPanel() const { return timerPanel_; }
    QWidget* BootPanel() const { return bootPanel_; }
    QWidget* DevicePanel() const { return devicePanel_; }
    QWidget* RulesPanel() const { return rulesPanel_; }
    // The row of a device by its shown name, or null.
    QWidget* DeviceRow(const QString& name) const;
    // The add row's controls (null before the first rules paint).
    QLineEdit* ProgramBox() const { return programBox_; }
    QComboBox* CpuChoice() const { return cpuChoice_; }
    QComboBox* IoChoice() const { return ioChoice_; }
    QComboBox* MemoryChoice() const { return memoryChoice_; }

protected:
    QWidget* Build() override;

private:
    void PaintTimer(const LatencyRules::TimerReading& reading);
    void PaintBcd(const Bcd::Elements& elements);
    void PaintMsi(const std::vector<MsiDevice>& devices, int logicalCount);
    void PaintRules(const std::vector<PriorityRule>& rules);
    QWidget* DeviceBox(const MsiDevice& device, const LatencyRules::Choices& affinities);
    void ToggleHold(bool on);
    void SetMsi(const MsiDevice& device, bool on, QPointer<Switch> toggle);
    void SaveAffinity(const MsiDevice& device, QComboBox* priority, QComboBox* affinity);
    void RestoreDevice(const MsiDevice& device);
    void RestoreAll();
    void AddRule();
    void RemoveRule(const std::string& exe);
    void OpenTweak(const char* id);
    // Runs `work` on a worker once the gate lets `name` through, counting it
    // in ActionsPending until its result is handled (`done`, or `failed`
    // after the runner's report); whether it started.
    template <class Work, class Done>
    bool Gated(const QString& name, Work work, Done done, std::function<void()> failed = {});

    WindowServices services_;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    // A newer reading of a panel wins over an older one.
    int bcdAsked_ = 0, msiAsked_ = 0, rulesAsked_ = 0;
    int timerPainted_ = 0, bcdPainted_ = 0, msiPainted_ = 0, rulesPainted_ = 0;
    int measurementsStarted_ = 0;
    bool measuring_ = false;
    int actionsPending_ = 0;

    QPointer<Btn> measure_;
    QPointer<Switch> hold_;
    QPointer<QWidget> timerPanel_, bootPanel_, devicePanel_, rulesPanel_;
    QVBoxLayout* timerList_ = nullptr;
    QVBoxLayout* bootList_ = nullptr;
    QVBoxLayout* deviceList_ = nullptr;
    QVBoxLayout* rulesList_ = nullptr;
    QPointer<QLineEdit> programBox_;
    QPointer<QComboBox> cpuChoice_, ioChoice_, memoryChoice_;
};

}  // namespace kz::ui
