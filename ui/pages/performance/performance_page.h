#pragma once
// "Rendimiento": the quick benchmark with its latest result against the
// first, and the before-and-after measurement with its newest pair. One
// tool runs at a time: the three buttons wait while one does.
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/performance/benchmark.h"
#include "core/performance/measure.h"
#include "ui/main_window_rules.h"
#include "ui/page.h"

class QVBoxLayout;

namespace kz::ui {

class Btn;
class Progress;

// What the page needs; Machine() gives the machine's runs and stored results.
struct PerformanceHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // On a worker; the progress callback is called on the worker too.
    std::function<Benchmark::RunOutcome(const Benchmark::Progress& progress)> runBench;
    std::function<std::vector<BenchResult>()> loadBench;
    // On a worker: one measurement with the label, then saved.
    std::function<void(const std::string& label)> collect;
    std::function<std::vector<JsonValue>()> loadMeasurements;

    static PerformanceHost Machine();
};

class PerformancePage : public Page {
public:
    PerformancePage(MainWindowRules::PageEntry entry, PerformanceHost host);
    ~PerformancePage() override;

    QString Key() const override { return entry_.key; }
    QString Title() const override { return entry_.title; }
    QString Subtitle() const override { return entry_.subtitle; }
    QString IconName() const override { return entry_.icon; }

    void RunBench();
    void PaintBench();
    void Collect(const QString& label);
    void PaintMeasure();

    bool Busy() const { return busy_; }
    PerformanceHost& Host() { return host_; }
    QWidget* BenchColumn() const { return benchHolder_; }
    QWidget* MeasureColumn() const { return measureHolder_; }
    Progress* Strip() const { return progress_; }
    Btn* BenchButton() const { return bench_; }
    Btn* BeforeButton() const { return before_; }
    Btn* AfterButton() const { return after_; }

protected:
    QWidget* Build() override;

private:
    void SetBusy(bool busy);

    MainWindowRules::PageEntry entry_;
    PerformanceHost host_;
    QWidget* benchHolder_ = nullptr;
    QVBoxLayout* benchColumn_ = nullptr;
    QWidget* measureHolder_ = nullptr;
    QVBoxLayout* measureColumn_ = nullptr;
    Progress* progress_ = nullptr;
    Btn* bench_ = nullptr;
    Btn* before_ = nullptr;
    Btn* after_ = nullptr;
    bool busy_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kz::ui
