#pragma once
#include <QAbstractNativeEventFilter>
#include <QPointF>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/network/game_network.h"
#include "core/platform/clock.h"
#include "ui/capture.h"
#include "ui/main_window_rules.h"
#include "ui/page.h"

class QComboBox;
class QLineEdit;
class QTimer;
class QVBoxLayout;
class QWidget;

namespace kz::ui {

class Btn;
class LiveChart;
class PollingHook;
class TextBlock;
class TrainingCircle;
class TrainingSurface;

// What the training page needs beyond its own controls; every member has
// the program's own when left empty (tests replace them).
struct TrainingHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    // Opens a settings page or address through the shell (Shell::Open).
    std::function<void(const std::string& target)> open;
    // On a worker: the display's rates (GameNetwork::MonitorRefresh).
    std::function<RefreshReading()> monitorRefresh;
    // A uniform draw in [0, 1).
    std::function<double()> uniform;
    // Calls `then` once `surface` has been drawn with what it shows now.
    std::function<void(QWidget* surface, std::function<void()> then)> nextFrame;
    // The raw mouse (RawMouse::Register and Unregister).
    std::function<bool(std::uintptr_t window)> registerMouse;
    std::function<void()> unregisterMouse;
};

// "Entrenamiento": the best marks, then seven tabs of player tests and
// drills, each built at its first visit and kept with its state.
class TestsPage : public Page, public TabbedCapture {
public:
    static inline const QString kDisplaySettings = QStringLiteral("ms-settings:display-advanced");

    TestsPage(MainWindowRules::PageEntry entry, TrainingHost host = {});
    ~TestsPage() override;

    QString Key() const override { return entry_.key; }
    QString Title() const override { return entry_.title; }
    QString Subtitle() const override { return entry_.subtitle; }
    QString IconName() const override { return entry_.icon; }
    void OnHide() override;

    QStringList TabKeys() const override;
    void ShowTab(const QString& key) override { Show(key); }
    void Show(const QString& key);
    QString CurrentTab() const { return current_; }
    // The view of a tab once built, else null.
    QWidget* TabView(const QString& key) const;

    void PaintRecords();
    void StopTracking();
    void StopPolling();

    // ---- What the tests' timers call (tests call them directly).
    // Runs the reaction or keyboard test's pending one-shot at once.
    bool FireReactionTimer();
    bool FireKeyboardTimer();
    void ClicksTick();
    void TrackingTick();
    void PollingTick();
    // What the raw-input hook does with one movement report.
    void AddPollingStamp(Clock::MonoTime at);

    // ---- State the tests read.
    TrainingSurface* Surface(const QString& tab) const;
    TrainingCircle* AimTarget() const;
    TrainingCircle* TrackingCircle() const;
    bool TrackingRunning() const { return tracking_.running; }
    bool AimRunning() const { return aim_.running; }
    QPointF AimCentre() const { return aim_.centre; }
    int AimHits() const { return aim_.hits; }
    int TrackingSamples() const { return tracking_.samples; }
    bool Polling() const { return pollingTimer_ != nullptr; }
    int MonitorPaints() const { return monitorPaints_; }

protected:
    QWidget* Build() override;

private:
    struct ProgressEntry {
        std::string key;
        QString unit;
        bool lowerIsBetter = true;
        QPointer<LiveChart> chart;
        QPointer<TextBlock> text;
    };

    QWidget* BuildTab(const QString& key);
    QWidget* ProgressBox(const std::string& key, const QString& unit, bool lowerIsBetter);
    void PaintProgress(ProgressEntry& entry);
    QWidget* Tips(const QString& title, const std::vector<QString>& tips);
    QWidget* TestCard(const QString& heading, const QString& text, QWidget* control, QWidget* surface);
    QWidget* Below(QWidget* progress, QWidget* tips);
    bool Record(const std::string& key, double value, bool lowerIsBetter, const std::string& summary);
    int Draw(int count);  // a uniform whole number in 0..count-1

    QWidget* Reaction();
    void ReactionPress();
    void ReactionGo();
    void CancelReaction();
    QWidget* Clicks();
    void ClicksPress();
    void ClicksFinish();
    QWidget* Keyboard();
    bool KeyboardKey(int key);
    void KeyboardRound();
    void KeyboardShow();
    void KeyboardFinish();
    QWidget* Aim();
    void AimPress(QPointF at);
    void PlaceTarget();
    void AimFinish();
    QWidget* Tracking();
    void TrackingPress(QPointF at);
    void TrackingFinish();
    QWidget* Hardware();
    QWidget* Monitor();
    void PaintMonitor();
    QWidget* PollingCard();
    void StartPolling();
    QWidget* Sensitivity();
    void Convert();

    MainWindowRules::PageEntry entry_;
    TrainingHost host_;
    QString current_ = QStringLiteral("reaction");
    QPointer<QWidget> records_;
    QPointer<QWidget> tabHost_;
    std::map<QString, QPointer<QWidget>> views_;
    std::map<QString, QPointer<Btn>> buttons_;
    std::vector<ProgressEntry> progress_;
    std::unique_ptr<QObject> context_;

    struct {
        enum State { Idle, Waiting, Go, Result, TooEarly } state = Idle;
        Clock::MonoTime start{};
        std::vector<double> times;
        QTimer* timer = nullptr;
        QPointer<TrainingSurface> surface;
    } reaction_;
    struct {
        int duration = 10;
        std::vector<Clock::MonoTime> stamps;
        bool running = false;
        Clock::MonoTime start{};
        Clock::MonoTime earliestRestart{};
        QTimer* timer = nullptr;
        QPointer<TrainingSurface> surface;
    } clicks_;
    struct {
        std::vector<double> times;
        int errors = 0;
        bool running = false;
        std::optional<int> pending;
        Clock::MonoTime shown{};
        QTimer* timer = nullptr;
        QPointer<TrainingSurface> surface;
    } keyboard_;
    struct {
        std::string mode = "normal";
        double size = 46;
        bool running = false;
        int hits = 0;
        int misses = 0;
        std::vector<double> times;
        Clock::MonoTime appeared{};
        QPointF centre;
        QPointer<TrainingSurface> surface;
        QPointer<TrainingCircle> target;
        QPointer<TrainingCircle> dot;
    } aim_;
    struct {
        double speed = 1;
        bool running = false;
        Clock::MonoTime start{};
        int samples = 0;
        int hits = 0;
        QPointF pointer;
        QPointF centre;
        QPointer<TrainingSurface> surface;
        QPointer<TrainingCircle> circle;
    } tracking_;
    QTimer* trackingTimer_ = nullptr;

    QPointer<QWidget> monitorColumn_;
    int monitorPaints_ = 0;
    int monitorAsked_ = 0;

    QPointer<Btn> measure_;
    QPointer<TrainingSurface> pollingSurface_;
    QTimer* pollingTimer_ = nullptr;
    Clock::MonoTime pollingStart_{};
    std::unique_ptr<PollingHook> hook_;
    std::uintptr_t hookWindow_ = 0;
    std::mutex stampsLock_;
    std::vector<Clock::MonoTime> stamps_;

    QPointer<QComboBox> game_;
    QPointer<QLineEdit> dpi_, sens_;
    QPointer<QWidget> conversion_;
};

}  // namespace kz::ui
