#pragma once
// "Análisis de juego": measures a running game's frames for a chosen time
// while the machine's load is sampled, then shows the frame statistics, the
// whole capture's frame times and what limited the game, and keeps the runs
// in fps_runs.json with their change against the previous run.
#include <QPointer>
#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/analysis/snapshot.h"
#include "core/games/game_detector.h"
#include "core/performance/frame_capture.h"
#include "core/performance/game_analyzer.h"
#include "core/platform/clock.h"
#include "ui/main_window_rules.h"
#include "ui/page.h"

class QComboBox;
class QTimer;
class QVBoxLayout;

namespace kz::ui {

class Btn;
class LiveChart;
class Progress;

// What the page needs of the window and the machine; Machine() fills the
// machine's reads, MakePage the window's calls.
struct GameAnalysisHost {
    std::function<void(const QString& message, const QString& kind)> toast;
    std::function<void(const QString& what)> requireAdmin;
    std::function<bool()> isElevated;
    std::function<void()> toggleOverlay;
    std::function<std::optional<Snapshot>()> snapshot;
    // ---- Reads of the machine, run on a worker.
    std::function<std::vector<std::string>()> candidates;  // Frames::CandidateProcesses(150)
    std::function<std::optional<std::filesystem::path>()> frameTool;
    std::function<std::vector<DetectedGame>()> detectGames;
    std::function<std::uint32_t()> fullscreenPid;
    // ---- The capture and the sampler.
    std::function<std::shared_ptr<FrameCapture>(const std::filesystem::path& tool, const std::string& filter,
                                                int seconds)>
        makeCapture;
    std::function<std::shared_ptr<GameAnalyzer>()> makeAnalyzer;
    std::function<std::filesystem::path()> runsFile;  // fps_runs.json in the data folder

    // The machine's reads, capture, sampler and run file.
    static GameAnalysisHost Machine();
};

class GameAnalysisPage : public Page {
public:
    GameAnalysisPage(MainWindowRules::PageEntry entry, GameAnalysisHost host);
    ~GameAnalysisPage() override;

    QString Key() const override { return entry_.key; }
    QString Title() const override { return entry_.title; }
    QString Subtitle() const override { return entry_.subtitle; }
    QString IconName() const override { return entry_.icon; }

    void LoadProcesses();
    // Starts a capture, or stops the running one.
    void Start();
    // Detaches the running capture and analyses it on a worker.
    void Stop();
    void LoadHistory();

    bool Capturing() const { return capture_ != nullptr; }
    bool Starting() const { return starting_; }
    GameAnalysisHost& Host() { return host_; }
    Btn* StartButton() const { return start_; }
    QComboBox* ProcessChoice() const { return process_; }
    QComboBox* DurationChoice() const { return duration_; }
    QWidget* ResultColumn() const { return resultHolder_; }
    QWidget* HistoryColumn() const { return historyHolder_; }
    Progress* Strip() const { return progress_; }
    QTimer* Ticker() const { return timer_; }

protected:
    QWidget* Build() override;

private:
    struct Started;
    struct Analysis;
    void Begin(const Started& started, int seconds);
    void Tick();
    void Show(const std::string& app, const FrameStats& stats, const Bottleneck& verdict,
              const std::vector<double>& frameTimes, const std::vector<LiveSample>& samples);
    void Save(const std::string& app, const FrameStats& stats, const Bottleneck& verdict);
    void SetButton(bool capturing);

    MainWindowRules::PageEntry entry_;
    GameAnalysisHost host_;
    QComboBox* process_ = nullptr;
    QComboBox* duration_ = nullptr;
    LiveChart* live_ = nullptr;
    Btn* start_ = nullptr;
    Progress* progress_ = nullptr;
    QWidget* resultHolder_ = nullptr;
    QVBoxLayout* result_ = nullptr;
    QWidget* historyHolder_ = nullptr;
    QVBoxLayout* history_ = nullptr;
    QTimer* timer_ = nullptr;
    std::shared_ptr<FrameCapture> capture_;
    std::shared_ptr<GameAnalyzer> analyzer_;
    bool starting_ = false;
    Clock::MonoTime startTime_{};
    int seconds_ = 60;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace kz::ui
