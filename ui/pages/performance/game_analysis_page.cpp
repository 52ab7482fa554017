/*
 * Runs a measurement from the start button to the saved result. Start picks the target on a
 * worker, Begin creates the capture and the load sampler, and a timer drives Tick until the
 * capture ends or overruns. Stop then takes both objects off the page and gathers their figures on
 * a worker, after which the page shows the verdict, saves the run and rebuilds the history.
 * Callbacks that may arrive late hold a weak reference to alive_ and test it before touching the
 * page. A set capture_ means a measurement is running, while starting_ covers the gap before it
 * exists.
 */
#include "ui/pages/performance/game_analysis_page.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>

#include "core/performance/frames.h"
#include "core/platform/culture.h"
#include "core/storage/app_prefs.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/icons.h"
#include "ui/pages/performance/game_analysis_rules.h"
#include "ui/progress.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using namespace GameAnalysisRules;

QString Q(const std::string& text) {
    return QString::fromStdString(text);
}

// Figures go through the current culture, so the tiles and the progress text follow the same
// number format.
QString F(double value, const char* pattern) {
    return Q(Culture::Current().Format(value, pattern));
}

// Returns the holder and hands its layout back through the second argument, so that results and
// history can be cleared and refilled later while the holder stays in place. The spacing is cut to
// whole pixels.
QWidget* Column(double spacing, QVBoxLayout** layout) {
    auto* holder = new QWidget;
    auto* column = new QVBoxLayout(holder);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(static_cast<int>(spacing));
    *layout = column;
    return holder;
}

}  // namespace

// Leaves toast, requireAdmin, isElevated, toggleOverlay and snapshot empty for the caller to fill.
// Without isElevated, Start treats the program as not elevated and no capture begins.
GameAnalysisHost GameAnalysisHost::Machine() {
    GameAnalysisHost h;
    h.candidates = [] { return Frames::CandidateProcesses(150); };
    h.frameTool = [] { return Frames::PresentMonPath(); };
    h.detectGames = [] { return GameDetector::Detect(); };
    h.fullscreenPid = [] { return GameDetector::FullscreenForegroundPid(); };
    // Shared ownership lets Stop hand the capture to a worker that may outlive the page.
    h.makeCapture = [](const std::filesystem::path& tool, const std::string& filter, int seconds) {
        return std::make_shared<FrameCapture>(tool, filter, seconds);
    };
    h.makeAnalyzer = [] { return std::make_shared<GameAnalyzer>(); };
    h.runsFile = &GameAnalysisRules::RunsFile;
    return h;
}

// What the start's worker read of the machine.
struct GameAnalysisPage::Started {
    // Empty when no usable frame tool was found; Begin then reports it and starts nothing.
    std::optional<std::filesystem::path> tool;
    // The program to measure. It stays empty when the automatic entry is selected and no game was
    // detected.
    std::string filter;
    std::optional<std::string> chosenExe;  // a game the automatic choice found
};

// What the stop's worker gathered.
struct GameAnalysisPage::Analysis {
    // Empty when the frame times did not yield statistics, in which case no verdict is made and
    // nothing is saved.
    std::optional<FrameStats> stats;
    std::vector<LiveSample> samples;
    std::string app;
    std::vector<double> frameTimes;
    // Shown only when there are no statistics, in place of the general advice.
    std::optional<std::string> error;
};

GameAnalysisPage::GameAnalysisPage(MainWindowRules::PageEntry entry, GameAnalysisHost host)
    : entry_(std::move(entry)), host_(std::move(host)) {}

// Destroying alive_ with the page expires the weak references held by pending callbacks. If Stop
// has already run, both pointers are null here and its worker finishes with its own references.
GameAnalysisPage::~GameAnalysisPage() {
    *alive_ = false;
    // A capture still running ends with the page.
    if (capture_) capture_->Stop();
    if (analyzer_) analyzer_->Stop();
}

// Creates the widgets first and loads last, because LoadProcesses and LoadHistory do nothing
// useful until the combo and the history layout exist.
QWidget* GameAnalysisPage::Build() {
    // Until the process list arrives, the combo offers just the automatic choice, whose key is
    // empty. Start reads that empty key as a request to pick a game itself.
    process_ = U::Combo({{QString(), QString::fromUtf8(kAutomaticLabel)}}, QString(), {}, 300);
    process_->setObjectName(QStringLiteral("gameProcess"));
    duration_ = U::Combo(Durations(), DurationKey(App::Prefs()), {}, 150);
    duration_->setObjectName(QStringLiteral("gameDuration"));
    auto* refresh = new Btn(
        {}, [this] { LoadProcesses(); }, BtnKind::Ghost, QStringLiteral("refresh-cw"), QStringLiteral("sm"),
        QStringLiteral("Actualizar la lista de programas"));
    auto* overlay = new Btn(
        QStringLiteral("Overlay"),
        [this] {
            if (host_.toggleOverlay) host_.toggleOverlay();
        },
        BtnKind::Ghost, QStringLiteral("monitor-play"), QStringLiteral("md"));
    start_ = new Btn(
        QStringLiteral("Empezar a medir"), [this] { Start(); }, BtnKind::Primary, QStringLiteral("play"),
        QStringLiteral("md"));
    start_->setObjectName(QStringLiteral("gameStart"));
    live_ = new LiveChart(120, 110);
    live_->FixedMax = false;
    live_->Unit = QStringLiteral("FPS");
    QWidget* controls = U::Spread(U::Row(8, {process_, refresh, duration_}), U::Row(8, {overlay, start_}));
    QWidget* card = U::Card(
        U::Col(14, {controls,
                    U::P(QStringLiteral("Abre el juego, pulsa «Empezar a medir» y vuelve a jugar. Para comparar, mide "
                                        "siempre en la misma zona."),
                         12),
                    live_}),
        true, 20, std::nullopt, 14);
    progress_ = new Progress;
    resultHolder_ = Column(12, &result_);
    resultHolder_->setObjectName(QStringLiteral("gameResult"));
    historyHolder_ = Column(6, &history_);
    historyHolder_->setObjectName(QStringLiteral("gameHistory"));
    // The card is both parent and connection context, so the ticks end with the card. The timer
    // stays idle until Begin starts it.
    timer_ = new QTimer(card);
    timer_->setInterval(500);
    QObject::connect(timer_, &QTimer::timeout, card, [this] { Tick(); });
    QWidget* body =
        U::Col(16, {card, progress_, resultHolder_, U::H3(QStringLiteral("Mediciones anteriores")), historyHolder_});
    LoadProcesses();
    LoadHistory();
    return body;
}

// Lists the candidate programs on a worker and refills the combo when they arrive. The earlier
// pick is not passed on: ProcessEntries decides from the names alone which entry is selected.
void GameAnalysisPage::LoadProcesses() {
    if (!host_.candidates) return;
    std::weak_ptr<bool> alive = alive_;
    U::Run(host_.candidates, [this, alive](std::vector<std::string> names) {
        if (alive.expired() || !process_) return;
        const GameAnalysisRules::ProcessChoice choice = ProcessEntries(names);
        // Signals stay blocked during the refill, so listeners do not see the empty combo or the
        // passing selections.
        process_->blockSignals(true);
        process_->clear();
        QStringList keys;
        for (const auto& [key, label] : choice.entries) {
            process_->addItem(label);
            keys << key;
        }
        // The keys are stored in the same order as the items, so an index in the combo is also an
        // index in this list.
        process_->setProperty("kzComboKeys", keys);
        // indexOf gives -1 for a key that is not in the list, and the maximum turns that into 0,
        // the first entry.
        process_->setCurrentIndex(std::max<qsizetype>(0, keys.indexOf(choice.selected)));
        process_->blockSignals(false);
    });
}

// One button serves both ways: with a capture running, the call stops it. Otherwise it needs
// elevation, reads both combos while still on the interface thread and leaves the search for a
// target to a worker.
void GameAnalysisPage::Start() {
    if (capture_) {
        Stop();
        return;
    }
    // A second call while the worker is still searching would otherwise lead to two captures.
    if (starting_) return;
    if (!host_.isElevated || !host_.isElevated()) {
        if (host_.requireAdmin) host_.requireAdmin(QStringLiteral("Medir FPS con PresentMon"));
        return;
    }
    const std::string filter = U::ComboKey(process_).toStdString();
    const int seconds = U::ComboKey(duration_).toInt();
    starting_ = true;
    start_->setEnabled(false);
    // The worker gets a copy of the callbacks, so it never reads the page, which may be gone by
    // then.
    GameAnalysisHost host = host_;
    std::weak_ptr<bool> alive = alive_;
    // Shared by the success and the error path, so the button comes back either way. It returns
    // false when the page no longer exists, and the caller must then leave the page alone.
    auto finish = [this, alive] {
        if (alive.expired()) return false;
        starting_ = false;
        start_->setEnabled(true);
        return true;
    };
    U::Run(
        [host, filter] {
            Started started;
            if (host.frameTool) started.tool = host.frameTool();
            started.filter = filter;
            // A program picked by hand needs no detection, and without the tool there is nothing
            // to start, so both cases skip the game scan.
            if (!started.tool || !filter.empty()) return started;
            const std::vector<DetectedGame> games = host.detectGames ? host.detectGames() : std::vector<DetectedGame>{};
            const std::uint32_t owner = host.fullscreenPid ? host.fullscreenPid() : 0;
            // A game owning the fullscreen window wins over the others. Owner 0 means no such
            // window and must match nothing, even a game whose Pid is 0. With games A (Pid 40) and
            // B (Pid 52), owner 52 picks B, while owner 0 falls through to A, the first in the
            // list.
            const auto fullscreen = std::find_if(games.begin(), games.end(), [owner](const DetectedGame& g) {
                return owner != 0 && static_cast<std::uint32_t>(g.Pid) == owner;
            });
            if (fullscreen != games.end())
                started.chosenExe = fullscreen->Exe;
            else if (!games.empty())
                started.chosenExe = games.front().Exe;
            // With no game found, the filter remains empty and the capture starts without a named
            // target.
            if (started.chosenExe) started.filter = *started.chosenExe;
            return started;
        },
        [this, finish, seconds](Started started) {
            if (!finish()) return;
            Begin(started, seconds);
        },
        [finish](const RunError& error) {
            if (finish()) U::ReportError(error);
        });
}

// Runs once the worker has answered. The old chart and result are cleared only after the tool is
// known to exist, so a failed start leaves the previous result on screen.
void GameAnalysisPage::Begin(const Started& started, int seconds) {
    if (!started.tool) {
        if (host_.toast)
            host_.toast(QStringLiteral("PresentMon no está disponible o no pasó la verificación SHA-256."),
                        QStringLiteral("bad"));
        return;
    }
    // The duration is remembered when a measurement really begins, not when the combo changes.
    App::SetPref("fps_duration", seconds);
    if (started.chosenExe && host_.toast)
        host_.toast(
            QStringLiteral("Midiendo ") + Q(GameDetector::NiceName(*started.chosenExe, "")) + QStringLiteral("."),
            QStringLiteral("info"));
    live_->SetAll({});
    U::ClearLayout(result_);
    // Tick needs the length of this run, whatever the duration combo says later.
    seconds_ = seconds;
    capture_ = host_.makeCapture(*started.tool, started.filter, seconds);
    std::weak_ptr<bool> alive = alive_;
    QPointer<LiveChart> chart = live_;
    // Set before Start so that no early figure is missed. Each figure is posted to the interface
    // thread, and one that arrives after the page or its chart has gone is dropped.
    capture_->OnLive = [alive, chart](double fps, const std::string&) {
        U::Post([alive, chart, fps] {
            if (!alive.expired() && chart) chart->Push(fps);
        });
    };
    // The load sampler is optional; without it the analysis works from an empty list of samples.
    analyzer_ = host_.makeAnalyzer ? host_.makeAnalyzer() : nullptr;
    capture_->Start();
    if (analyzer_) analyzer_->Start();
    SetButton(true);
    startTime_ = Clock::Monotonic();
    timer_->start();
}

void GameAnalysisPage::SetButton(bool capturing) {
    start_->Text(capturing ? QStringLiteral("Detener") : QStringLiteral("Empezar a medir"));
    start_->SetKind(capturing ? BtnKind::Danger : BtnKind::Primary);
    // A stop button with a play sign would read wrongly.
    start_->SetIconName(capturing ? QStringLiteral("square") : QStringLiteral("play"));
    start_->update();
}

// Updates the progress and decides when the run is over. After a stop by hand capture_ is already
// null, and the next tick just turns the timer off.
void GameAnalysisPage::Tick() {
    if (!capture_) {
        timer_->stop();
        return;
    }
    const double elapsed = std::chrono::duration<double>(Clock::Monotonic() - startTime_).count();
    // At 15 s of a 60 s run this gives 0.25. The cap holds the bar at full during the extra
    // seconds, and the lower bound of 1 prevents a division by zero.
    const double fraction = std::min(1.0, elapsed / std::max(1, seconds_));
    progress_->Set(fraction, QStringLiteral("Midiendo ") + Q(capture_->MainApp()) + QStringLiteral("… ") +
                                 F(elapsed, "0") + QStringLiteral("/") + QString::number(seconds_) +
                                 QStringLiteral(" s"));
    // Normally the capture ends by itself. One that still reports running gets 5 seconds of grace,
    // so a 60 s run is stopped from here once 65 s have passed.
    if (!capture_->IsRunning() || elapsed > seconds_ + 5) {
        timer_->stop();
        Stop();
    }
}

// Moves both objects out of the page first, so Capturing() turns false at once and a repeated call
// returns without effect. The slower stopping and computing happen on a worker that keeps the
// objects alive.
void GameAnalysisPage::Stop() {
    std::shared_ptr<FrameCapture> capture = std::move(capture_);
    std::shared_ptr<GameAnalyzer> analyzer = std::move(analyzer_);
    capture_.reset();
    analyzer_.reset();
    if (!capture) return;
    SetButton(false);
    progress_->Set(1, QStringLiteral("Analizando…"));
    std::weak_ptr<bool> alive = alive_;
    U::Run(
        [capture, analyzer] {
            Analysis a;
            // The capture is stopped before its frame times are read, so the statistics and the
            // chart come from the same finished list.
            capture->Stop();
            if (analyzer) a.samples = analyzer->Stop();
            a.frameTimes = capture->Frametimes();
            a.stats = Frames::Compute(a.frameTimes);
            a.app = capture->MainApp();
            a.error = capture->Error();
            return a;
        },
        [this, alive](Analysis a) {
            if (alive.expired()) return;
            progress_->Dismiss();
            // Too little data ends here: the user gets the capture's own error if there is one,
            // and the history is left unchanged.
            if (!a.stats) {
                result_->addWidget(
                    U::Finding(QStringLiteral("warn"), QStringLiteral("No se capturaron suficientes fotogramas"),
                               a.error ? Q(*a.error) : QStringLiteral("Abre el juego en primer plano mientras mide.")));
                return;
            }
            const Bottleneck verdict =
                GameAnalyzer::Analyze(a.stats, a.samples, host_.snapshot ? host_.snapshot() : std::nullopt);
            Show(a.app, *a.stats, verdict, a.frameTimes, a.samples);
            // Saving comes before LoadHistory, which reads the file again and so includes the new
            // run.
            Save(a.app, *a.stats, verdict);
            LoadHistory();
        });
}

// Replaces the contents of the result column with the tiles, the frame time chart and the
// bottleneck card, in that order. Only the widgets are rebuilt; the layout itself stays.
void GameAnalysisPage::Show(const std::string& app, const FrameStats& stats, const Bottleneck& verdict,
                            const std::vector<double>& frameTimes, const std::vector<LiveSample>& samples) {
    U::ClearLayout(result_);
    result_->addWidget(U::H2(Q(app)));
    // U::Stat hands back its two text blocks through pointers, which are tested before the font,
    // colour and lower line are set. Without a colour the value keeps its default.
    auto tile = [](const QString& title, const QString& value, const QString& sub, std::optional<QColor> colour) {
        TextBlock* valueText = nullptr;
        TextBlock* subText = nullptr;
        QWidget* stat = U::Stat(title, value, {}, &valueText, &subText);
        if (valueText) {
            valueText->setFont(Th::Font(Th::Display, 24, QFont::Bold));
            if (colour) valueText->SetColor(*colour);
        }
        if (subText) subText->setText(sub);
        return U::Card(stat, false, 14, std::nullopt, 14);
    };
    result_->addWidget(U::Columns(
        4, 12,
        {tile(QStringLiteral("FPS medio"), F(stats.AvgFps, "0"),
              F(stats.Frames, "N0") + QStringLiteral(" fotogramas · ") + F(stats.Seconds, "0") + QStringLiteral(" s"),
              std::nullopt),
         tile(QStringLiteral("1 % bajo"), F(stats.Low1, "0"), QStringLiteral("0,1 % bajo ") + F(stats.Low01, "0"),
              LowTileColour(stats.Low1, stats.AvgFps)),
         tile(QStringLiteral("Tiempo de fotograma"), F(stats.FrametimeAvgMs, "0.0") + QStringLiteral(" ms"),
              QStringLiteral("p99 ") + F(stats.FrametimeP99Ms, "0.0") + QStringLiteral(" ms"), std::nullopt),
         tile(QStringLiteral("Fluidez"), F(stats.PacingScore, "0") + QStringLiteral("/100"),
              QString::number(stats.Stutters) + QStringLiteral(" tirones · ") + QString::number(stats.MicroStutters) +
                  QStringLiteral(" microtirones"),
              PacingColour(stats.PacingScore))}));

    // The chart below gets at least 2 places, even for an empty or single-point list, and at most
    // kChartPoints.
    const std::vector<double> points = ChartPoints(frameTimes);
    // As many places as points, so a short capture spans the whole width too.
    auto* chart = new LiveChart(static_cast<int>(std::clamp<std::size_t>(points.size(), 2, kChartPoints)), 120);
    chart->FixedMax = false;
    chart->Unit = QStringLiteral("ms");
    chart->Format = QStringLiteral("0.0");
    chart->Color = Th::Accent;
    chart->setObjectName(QStringLiteral("gameFrameChart"));
    chart->SetAll(points);
    result_->addWidget(U::Card(
        U::Col(8, {U::P(QStringLiteral("Tiempos de fotograma de toda la sesión (picos = tirones)"), 12), chart}), false,
        16, std::nullopt, 14));

    // Any level other than "bad" or "warn" takes the accent colour, which the heading and the card
    // share.
    const QColor colour = verdict.Level == "bad" ? Th::Bad : verdict.Level == "warn" ? Th::Warn : Th::Accent;
    std::vector<QWidget*> lines{U::Eyebrow(QStringLiteral("Cuello de botella"), colour),
                                U::T(Q(verdict.Title), 20, Th::Text, 700, true, Th::Display),
                                U::P(Q(verdict.Detail), 13),
                                U::Mono(FiguresLine(samples, Culture::Current()), 11.5, Th::Text2)};
    for (const std::string& tip : verdict.Tips) {
        // The tip takes the row's whole width and wraps in it.
        auto* row = new QWidget;
        auto* line = new QHBoxLayout(row);
        line->setContentsMargins(0, 0, 0, 0);
        line->setSpacing(8);
        line->addWidget(new Icon(QStringLiteral("chevron-right"), 13, QBrush(Th::Accent)), 0, Qt::AlignTop);
        line->addWidget(U::P(Q(tip), 12.5), 1);
        lines.push_back(row);
    }
    QWidget* bottleneck = U::Card(U::Col(10, lines), false, 20, colour, 14);
    bottleneck->setObjectName(QStringLiteral("gameBottleneck"));
    result_->addWidget(bottleneck);
}

// Reads the stored runs, appends this one and writes the whole array back. The time is local and
// precise to the minute, and without a runs file the result is shown but not kept.
void GameAnalysisPage::Save(const std::string& app, const FrameStats& stats, const Bottleneck& verdict) {
    if (!host_.runsFile) return;
    const std::filesystem::path file = host_.runsFile();
    const std::string when = Clock::FormatLocal(Clock::Now(), "yyyy-MM-dd HH:mm");
    JsonFile::Save(file, Appended(JsonFile::LoadArray(file), RunObject(stats, app, when, verdict.Kind)),
                   JsonFile::Indented);
}

// Rebuilds the list from the file rather than from memory. It returns early if Build has not yet
// made the layout, and a missing runsFile callback counts as an empty history.
void GameAnalysisPage::LoadHistory() {
    if (!history_) return;
    U::ClearLayout(history_);
    const JsonValue runs = host_.runsFile ? JsonFile::LoadArray(host_.runsFile()) : JsonValue::array();
    const std::vector<HistoryRow> rows = History(runs, Culture::Current());
    if (rows.empty()) {
        history_->addWidget(U::P(QStringLiteral("Todavía no hay mediciones."), 12.5));
        return;
    }
    for (const HistoryRow& row : rows) {
        std::vector<QWidget*> left{U::T(row.title, 12.5, Th::Text, 600)};
        // The second line appears only for a run that has a change to report.
        if (!row.change.isEmpty()) left.push_back(U::T(row.change, 11, Th::Muted, 400));
        history_->addWidget(U::Spread(U::Col(2, left), U::Mono(row.figures, 12, Th::Text2)));
    }
}

}  // namespace kz::ui
