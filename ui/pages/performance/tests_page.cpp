/*
 * Runs the player's training tests in tabs and keeps their best marks on show. Show builds a tab
 * the first time it is opened and afterwards only hides or reveals it. Each test is a small state
 * machine driven by presses or keys on its surface and by a timer owned by `context_`. A finished
 * test stores its figure through Record and calls PaintRecords, which refreshes the tiles and
 * every progress box. Clock, chance, painting and mouse access that vary by machine are partly
 * reached through `host_`, whose empty functions the constructor fills.
 */
#include "ui/pages/performance/tests_page.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numeric>
#include <random>
#include <utility>

#include "core/base/rounding.h"
#include "core/network/player_tests.h"
#include "core/platform/culture.h"
#include "core/platform/raw_mouse.h"
#include "core/platform/shell.h"
#include "ui/btn.h"
#include "ui/charts.h"
#include "ui/pages/performance/polling_hook.h"
#include "ui/pages/performance/training_rules.h"
#include "ui/pages/performance/training_surface.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"
#include "ui/wrap_row.h"

namespace kz::ui {
namespace {

struct TabRow {
    const char* key;
    const char* label;
    const char* icon;
};
// The key ties a tab to its button, its cached view and its builder in BuildTab, so a new row
// needs a branch there too. The row order is the button order.
constexpr TabRow kTabs[] = {
    {"reaction", "Reacción", "timer"},
    {"aim", "Puntería", "target"},
    {"tracking", "Pulso", "crosshair"},
    {"keyboard", "Teclado", "type"},
    {"clicks", "Clics", "mouse-pointer"},
    {"hardware", "Mouse y monitor", "monitor"},
    {"sens", "Sensibilidad", "sliders-horizontal"},
};

struct Tile {
    const char* label;
    const char* key;
    const char* unit;
    const char* format;
    const char* icon;
};
// The keys must match those passed to Record. The clicks tile reads "cps10", so a 5-second run
// never changes it.
constexpr Tile kTiles[] = {
    {"Reacción", "reaction", "ms", "0", "timer"},
    {"Teclado", "keyboard", "ms", "0", "type"},
    {"Puntería", "aim", "ms", "0", "target"},
    {"Pulso", "tracking", "%", "0", "crosshair"},
    {"Clics (10 s)", "cps10", "CPS", "0.0", "mouse-pointer"},
    {"Sondeo del mouse", "polling", "Hz", "0", "activity"},
};

QString Num(double value, std::string_view pattern) {
    return QString::fromStdString(Culture::Current().Format(value, pattern));
}

// Keeps fractions of a millisecond; rounding is left to the places that show or store the figure.
double Ms(Clock::MonoTime from, Clock::MonoTime to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// Calls `then` after the watched widget's next paint.
class AfterPaint : public QObject {
public:
    // Being a child of the target, the filter is destroyed with it if no paint ever comes. The
    // update request makes sure that a paint is due even when nothing else changed.
    AfterPaint(QWidget* target, std::function<void()> then) : QObject(target), then_(std::move(then)) {
        target->installEventFilter(this);
        target->update();
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        // A filter sees the event before the widget handles it, so nothing is drawn yet at this
        // point.
        if (event->type() == QEvent::Paint && then_) {
            auto then = std::move(then_);
            // A moved-from function has no guaranteed state. Clearing it makes a second paint,
            // arriving before the deletion, do nothing.
            then_ = {};
            // After the paint that is under way.
            U::Post(std::move(then));
            // Deferred because the object is still inside its own event filter.
            deleteLater();
        }
        // The paint must still reach the widget.
        return false;
    }

private:
    std::function<void()> then_;
};

}  // namespace

// Fills only the functions the host left empty, so the rest of the class can call these without
// testing them, and a caller can supply its own chance or frame timing.
TestsPage::TestsPage(MainWindowRules::PageEntry entry, TrainingHost host)
    : entry_(std::move(entry)), host_(std::move(host)), context_(std::make_unique<QObject>()) {
    if (!host_.open) host_.open = [](const std::string& target) { Shell::Open(target); };
    if (!host_.monitorRefresh) host_.monitorRefresh = [] { return GameNetwork::MonitorRefresh(); };
    if (!host_.uniform) {
        // The engine is shared because a std::function may be copied; all copies then go on with
        // one sequence instead of repeating it.
        auto engine = std::make_shared<std::mt19937_64>(std::random_device{}());
        host_.uniform = [engine] { return std::uniform_real_distribution<double>(0.0, 1.0)(*engine); };
    }
    if (!host_.nextFrame)
        host_.nextFrame = [](QWidget* surface, std::function<void()> then) {
            // Not a leak: the object belongs to the surface and deletes itself after the paint.
            new AfterPaint(surface, std::move(then));
        };
    if (!host_.registerMouse) host_.registerMouse = [](std::uintptr_t window) { return RawMouse::Register(window); };
    if (!host_.unregisterMouse) host_.unregisterMouse = [] { RawMouse::Unregister(); };
}

// Polling is stopped here because the members it works with still exist while this body runs.
TestsPage::~TestsPage() {
    StopPolling();
}

QStringList TestsPage::TabKeys() const {
    QStringList keys;
    for (const TabRow& tab : kTabs) keys << QString::fromLatin1(tab.key);
    return keys;
}

// Null for a tab that has not been opened yet, as views are built on first use.
QWidget* TestsPage::TabView(const QString& key) const {
    const auto it = views_.find(key);
    return it == views_.end() ? nullptr : it->second.data();
}

TrainingSurface* TestsPage::Surface(const QString& tab) const {
    if (tab == u"reaction") return reaction_.surface;
    if (tab == u"clicks") return clicks_.surface;
    if (tab == u"keyboard") return keyboard_.surface;
    if (tab == u"aim") return aim_.surface;
    if (tab == u"tracking") return tracking_.surface;
    if (tab == u"hardware") return pollingSurface_;
    return nullptr;
}

TrainingCircle* TestsPage::AimTarget() const {
    return aim_.target;
}

TrainingCircle* TestsPage::TrackingCircle() const {
    return tracking_.circle;
}

int TestsPage::Draw(int count) {
    const double u = std::clamp(host_.uniform(), 0.0, 1.0);
    return std::min(count - 1, static_cast<int>(u * count));
}

// True means a new best mark, which the tests use to add "¡nueva marca!" to their result.
bool TestsPage::Record(const std::string& key, double value, bool lowerIsBetter, const std::string& summary) {
    return PlayerTests::Record(key, value, lowerIsBetter, summary);
}

// ---- Shell

QWidget* TestsPage::Build() {
    auto* records = new QWidget;
    records->setObjectName(QStringLiteral("trainingRecords"));
    auto* recordsLayout = new QVBoxLayout(records);
    recordsLayout->setContentsMargins(0, 0, 0, 0);
    // The holder stays for good; PaintRecords replaces what is inside it.
    records_ = records;

    auto* tabRow = new QWidget;
    auto* wrap = new WrapRow(8, 8, tabRow);
    for (const TabRow& tab : kTabs) {
        const QString key = QString::fromLatin1(tab.key);
        // The key is captured by value, since the loop variable is gone by the time the button is
        // pressed.
        auto* button = new Btn(
            QString::fromUtf8(tab.label), [this, key] { Show(key); }, BtnKind::Ghost, QString::fromLatin1(tab.icon),
            QStringLiteral("sm"));
        button->setObjectName(QStringLiteral("tab:") + key);
        buttons_[key] = button;
        wrap->addWidget(button);
    }
    auto* host = new QWidget;
    host->setObjectName(QStringLiteral("trainingTab"));
    auto* hostLayout = new QVBoxLayout(host);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    tabHost_ = host;

    PaintRecords();
    QWidget* body = U::Col(16, {records, U::Card(tabRow, false, 12, std::nullopt, 14), host});
    // Comes last because it needs the buttons and the tab host. Only the current tab is built
    // here, the others when first chosen.
    Show(current_);
    return body;
}

// Switches tabs. Views are hidden, not destroyed, so the reaction wait, the polling and the
// tracking have to be stopped explicitly or they would go on out of sight.
void TestsPage::Show(const QString& key) {
    CancelReaction();
    StopPolling();
    StopTracking();
    current_ = key;
    for (auto& [k, button] : buttons_)
        if (button) button->SetKind(k == key ? BtnKind::Primary : BtnKind::Ghost);
    // Before Build only the choice is remembered; Build then calls Show again with it.
    if (!tabHost_) return;
    // A reference into the map, so that the new view is cached by the assignment below. An entry
    // whose widget has been destroyed reads as null and is built again.
    QPointer<QWidget>& view = views_[key];
    if (!view) {
        view = BuildTab(key);
        tabHost_->layout()->addWidget(view);
    }
    for (auto& [k, v] : views_)
        if (v) v->setVisible(k == key);
}

// Leaving the page stops the same three activities as changing tabs.
void TestsPage::OnHide() {
    CancelReaction();
    StopPolling();
    StopTracking();
}

// The last return serves "sens" and also any key without a branch of its own.
QWidget* TestsPage::BuildTab(const QString& key) {
    if (key == u"reaction") return Reaction();
    if (key == u"aim") return Aim();
    if (key == u"tracking") return Tracking();
    if (key == u"keyboard") return Keyboard();
    if (key == u"clicks") return Clicks();
    if (key == u"hardware") return Hardware();
    return Sensitivity();
}

// Reads the marks again and rebuilds the tiles, then refreshes the progress boxes. This makes it
// the one call a test needs after Record.
void TestsPage::PaintRecords() {
    if (!records_) return;
    U::ClearLayout(records_->layout());
    std::vector<QWidget*> tiles;
    for (const Tile& tile : kTiles) {
        std::optional<double> best;
        // A missing entry, or one without a numeric "best", leaves `best` empty, and BestText
        // decides what to show for that.
        if (const auto entry = PlayerTests::Best(tile.key); entry && entry->is_object()) {
            const auto it = entry->find("best");
            if (it != entry->end() && it->is_number()) best = it->get<double>();
        }
        TextBlock* value = nullptr;
        QWidget* stat = U::Stat(QString::fromUtf8(tile.label),
                                TrainingRules::BestText(best, tile.format, QString::fromLatin1(tile.unit)),
                                QString::fromLatin1(tile.icon), &value);
        if (value) value->setObjectName(QStringLiteral("best:") + QString::fromLatin1(tile.key));
        tiles.push_back(stat);
    }
    QWidget* card = U::Card(U::Col(10, {U::Eyebrow(QStringLiteral("Tus mejores marcas en este equipo"), Th::Accent),
                                        U::Columns(6, 14, tiles)}),
                            false, 18, std::nullopt, 14);
    records_->layout()->addWidget(card);
    for (ProgressEntry& entry : progress_) PaintProgress(entry);
}

// Registers the chart and text in `progress_`, which is how PaintRecords finds them later. The box
// is painted at once, because its tab may be opened long after the last repaint.
QWidget* TestsPage::ProgressBox(const std::string& key, const QString& unit, bool lowerIsBetter) {
    auto* chart = new LiveChart(30, 70);
    chart->FixedMax = false;
    chart->Unit = unit;
    chart->Format = QStringLiteral("0");
    TextBlock* text = U::P(QString(), 12);
    text->setObjectName(QStringLiteral("progress:") + QString::fromStdString(key));
    progress_.push_back(ProgressEntry{key, unit, lowerIsBetter, chart, text});
    PaintProgress(progress_.back());
    QWidget* column = U::Col(8, {U::Eyebrow(QStringLiteral("Tu progreso")), text, chart});
    // Beside a taller tip card the box keeps its lines together at the top.
    static_cast<QVBoxLayout*>(column->layout())->addStretch(1);
    return U::Card(column, false, 14, std::nullopt, 14);
}

// Loads the stored history each time, so chart and text always describe the same values. Entries
// whose widgets are null are skipped.
void TestsPage::PaintProgress(ProgressEntry& entry) {
    if (!entry.chart || !entry.text) return;
    const std::vector<double> values = PlayerTests::History(entry.key);
    entry.chart->SetAll(values);
    entry.text->setText(TrainingRules::ProgressText(values, entry.lowerIsBetter, entry.unit));
}

QWidget* TestsPage::Tips(const QString& title, const std::vector<QString>& tips) {
    std::vector<QWidget*> lines;
    for (const QString& tip : tips) lines.push_back(U::P(QStringLiteral("• ") + tip, 12.5));
    return U::Card(U::Col(8, {U::Eyebrow(title), U::Col(6, lines)}), false, 14, std::nullopt, 14);
}

// `control` sits opposite the heading and may be null, as it is for the reaction and keyboard
// tests, which have nothing to set.
QWidget* TestsPage::TestCard(const QString& heading, const QString& text, QWidget* control, QWidget* surface) {
    QWidget* top = U::Spread(U::Col(4, {U::H3(heading), U::P(text, 12)}), control);
    return U::Card(U::Col(12, {top, surface}), false, 18, std::nullopt, 14);
}

QWidget* TestsPage::Below(QWidget* progress, QWidget* tips) {
    return U::Columns(2, 14, {progress, tips});
}

// ---- Reaction

QWidget* TestsPage::Reaction() {
    // Mouse and keyboard lead to the same ReactionPress, so both are timed and judged alike.
    auto* surface = new TrainingSurface(230, Qt::PointingHandCursor, QStringLiteral("Pulsa para empezar"),
                                        QStringLiteral("Cuando el recuadro se ponga verde, haz clic (o pulsa Espacio) "
                                                       "lo más rápido que puedas. Son 5 intentos."));
    surface->setObjectName(QStringLiteral("reactionSurface"));
    reaction_.surface = surface;
    surface->pressed = [this](QPointF) { ReactionPress(); };
    surface->key = [this](int key) {
        // Returning false reports the key as not used by the test.
        if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Space) return false;
        ReactionPress();
        return true;
    };
    // The timers belong to `context_`, which is also the receiver of their signals, so no timeout
    // reaches the page once that object is gone.
    reaction_.timer = new QTimer(context_.get());
    reaction_.timer->setSingleShot(true);
    QObject::connect(reaction_.timer, &QTimer::timeout, context_.get(), [this] { ReactionGo(); });
    QWidget* card =
        TestCard(QStringLiteral("Tiempo de reacción"),
                 QStringLiteral("La cifra incluye tu monitor, tu mouse y Windows, igual que en un juego. La "
                                "media de una persona ronda los 250 ms."),
                 nullptr, surface);
    QWidget* tips =
        Tips(QStringLiteral("Cómo mejorar tu reacción"),
             {QStringLiteral("Juega con el monitor a sus Hz máximos (míralo en «Mouse y monitor»)."),
              QStringLiteral("Activa el modo Competitivo en KORVANE para bajar la latencia del sistema."),
              QStringLiteral("Mira el centro del recuadro, no el puntero; anticipar no sirve, solo reaccionar."),
              QStringLiteral("Haz 3 o 4 series al día: la reacción mejora con práctica corta y frecuente.")});
    return U::Col(14, {card, Below(ProgressBox("reaction", QStringLiteral("ms"), true), tips)});
}

// Stops the pending green only; the state and the attempts made so far stay as they are.
void TestsPage::CancelReaction() {
    if (reaction_.timer) reaction_.timer->stop();
}

// Ends the wait at once, as if the time had run out, and tells whether there was one. The timer is
// stopped first so that the green does not come a second time.
bool TestsPage::FireReactionTimer() {
    if (!reaction_.timer || !reaction_.timer->isActive()) return false;
    reaction_.timer->stop();
    ReactionGo();
    return true;
}

// One press means something different in each state: in Waiting it is too early, in Go it is the
// measured answer, and in any other state it starts the next wait. A series goes Waiting, Go,
// Result until the attempts are complete.
void TestsPage::ReactionPress() {
    TrainingSurface* s = reaction_.surface;
    if (!s) return;
    using State = decltype(reaction_.state);
    if (reaction_.state == State::Waiting) {
        // Without this the green would still appear after the early press. No time is stored, so
        // the next press repeats the same attempt number.
        CancelReaction();
        reaction_.state = State::TooEarly;
        s->SetFill(Th::WithAlpha(Th::Warn, 0.2));
        s->SetTexts(QStringLiteral("Demasiado pronto"),
                    QStringLiteral("Espera a que se ponga verde. Pulsa para repetir este intento."));
        return;
    }
    if (reaction_.state == State::Go) {
        // Read before any drawing, so that the work below does not count as the player's time.
        const double t = Ms(reaction_.start, Clock::Monotonic());
        reaction_.times.push_back(t);
        reaction_.state = State::Result;
        s->SetFill(Th::Surface2);
        const int k = static_cast<int>(reaction_.times.size());
        if (k < TrainingRules::kReactionAttempts) {
            s->SetTexts(Num(t, "0") + QStringLiteral(" ms"),
                        QStringLiteral("Intento %1 de 5. Pulsa para el siguiente.").arg(k));
            return;
        }
        const std::vector<double>& times = reaction_.times;
        // At least one time has just been added, so neither the division nor the minimum meets an
        // empty list.
        const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
        const double best = *std::min_element(times.begin(), times.end());
        const QString rating = TrainingRules::ReactionRating(mean);
        const bool record =
            Record("reaction", RoundHalfEven(mean, 0), true,
                   "media " + Num(mean, "0").toStdString() + " ms, mejor " + Num(best, "0").toStdString() + " ms");
        QStringList all;
        for (const double v : times) all << Num(v, "0");
        s->SetTexts(Num(mean, "0") + QStringLiteral(" ms de media"),
                    QStringLiteral("Mejor intento ") + Num(best, "0") + QStringLiteral(" ms · ") + rating +
                        (record ? QStringLiteral(" · ¡nueva marca!") : QString()) + QStringLiteral("\nIntentos: ") +
                        all.join(QStringLiteral(" · ")) + QStringLiteral(" ms. Pulsa para repetir."));
        // `times` is a reference to this list, so it is emptied only after the texts are complete.
        // The state stays at Result, and the next press begins a new series.
        reaction_.times.clear();
        PaintRecords();
        return;
    }
    reaction_.state = State::Waiting;
    s->SetFill(Th::WithAlpha(Th::Bad, 0.22));
    s->SetTexts(QStringLiteral("Espera al verde…"),
                QStringLiteral("Intento %1 de 5. Si haces clic antes, no cuenta.").arg(reaction_.times.size() + 1));
    CancelReaction();
    // The wait is the minimum plus a random part below the spread, so the moment of the green
    // cannot be learned.
    reaction_.timer->start(TrainingRules::kReactionMinWaitMs + Draw(TrainingRules::kReactionWaitSpreadMs));
}

// Turns the surface green and starts the timing. Reached from the timer, or from
// FireReactionTimer.
void TestsPage::ReactionGo() {
    TrainingSurface* s = reaction_.surface;
    if (!s) return;
    using State = decltype(reaction_.state);
    reaction_.state = State::Go;
    s->SetFill(Th::Good);
    s->SetTexts(QStringLiteral("¡Ya!"), QStringLiteral("Haz clic"), Th::GoInk);
    // A provisional start, so that a press arriving before the frame callback is not measured from
    // an older attempt.
    reaction_.start = Clock::Monotonic();
    QPointer<QObject> alive = context_.get();
    // The time counts from the frame that shows the green.
    host_.nextFrame(s, [this, alive] {
        // The page is tested before any member is read. The state test leaves the start alone once
        // the press has been counted.
        if (alive && reaction_.state == State::Go) reaction_.start = Clock::Monotonic();
    });
}

// ---- Clicks

QWidget* TestsPage::Clicks() {
    // The first press starts the run and is itself counted; from then on the timer refreshes the
    // texts and ends the run.
    auto* surface = new TrainingSurface(180, Qt::PointingHandCursor, QStringLiteral("0"),
                                        QStringLiteral("Haz clic aquí para empezar. Cuenta durante 10 s."));
    surface->setObjectName(QStringLiteral("clicksSurface"));
    clicks_.surface = surface;
    surface->pressed = [this](QPointF) { ClicksPress(); };
    clicks_.timer = new QTimer(context_.get());
    clicks_.timer->setInterval(100);
    QObject::connect(clicks_.timer, &QTimer::timeout, context_.get(), [this] { ClicksTick(); });
    QComboBox* duration =
        U::Combo({{QStringLiteral("5"), QStringLiteral("5 s")}, {QStringLiteral("10"), QStringLiteral("10 s")}},
                 QStringLiteral("10"), {}, 90);
    duration->setObjectName(QStringLiteral("clicksDuration"));
    // The handler may be called while the box is being taken down, so it goes through a guarded
    // pointer.
    QPointer<QComboBox> guard = duration;
    QObject::connect(duration, &QComboBox::currentIndexChanged, duration, [this, guard](int) {
        if (!guard) return;
        if (clicks_.running) {
            // Ignored: the choice goes back to the running duration.
            const QSignalBlocker quiet(guard);
            // Index 0 is 5 s and index 1 is 10 s, in the order given to U::Combo.
            guard->setCurrentIndex(clicks_.duration == 5 ? 0 : 1);
            return;
        }
        clicks_.duration = U::ComboKey(guard).toInt();
        if (clicks_.surface)
            clicks_.surface->SetTexts(
                QStringLiteral("0"),
                QStringLiteral("Haz clic aquí para empezar. Cuenta durante %1 s.").arg(clicks_.duration));
    });
    QWidget* card = TestCard(QStringLiteral("Clics por segundo"),
                             QStringLiteral("Velocidad y regularidad al disparar."), duration, surface);
    return U::Col(14, {card, Below(ProgressBox("cps10", QStringLiteral("CPS"), false), nullptr)});
}

void TestsPage::ClicksPress() {
    const Clock::MonoTime now = Clock::Monotonic();
    if (!clicks_.running) {
        // For one second after a run presses are ignored, so that someone still clicking does not
        // start a new run and wipe the result.
        if (now < clicks_.earliestRestart) return;
        clicks_.stamps.clear();
        clicks_.start = now;
        clicks_.running = true;
        clicks_.timer->start();
    }
    clicks_.stamps.push_back(now);
    if (clicks_.surface) clicks_.surface->Big()->setText(QString::number(clicks_.stamps.size()));
}

void TestsPage::ClicksTick() {
    if (!clicks_.running) return;
    const double elapsed = Ms(clicks_.start, Clock::Monotonic()) / 1000;
    // The end is noticed on a tick, so the run closes at the first tick at or after the chosen
    // duration.
    if (elapsed >= clicks_.duration) {
        ClicksFinish();
        return;
    }
    const double count = static_cast<double>(clicks_.stamps.size());
    if (clicks_.surface) {
        clicks_.surface->Big()->setText(QString::number(clicks_.stamps.size()));
        // The floor of 0.1 s avoids a division by almost nothing and wild opening figures: 2
        // clicks after 0.05 s show 20 CPS, not 40.
        clicks_.surface->Small()->setText(Num(clicks_.duration - elapsed, "0.0") + QStringLiteral(" s · ") +
                                          Num(count / std::max(0.1, elapsed), "0.0") + QStringLiteral(" CPS"));
    }
}

// Closes the run, stores its rate and shows it together with how even the clicks were.
void TestsPage::ClicksFinish() {
    clicks_.timer->stop();
    clicks_.running = false;
    clicks_.earliestRestart = Clock::Monotonic() + std::chrono::seconds(1);
    const int clicks = static_cast<int>(clicks_.stamps.size());
    // Divides by the chosen duration, not by the measured time, so 73 clicks in a 10 s run give
    // 7.3.
    const double cps = static_cast<double>(clicks) / clicks_.duration;
    std::vector<double> intervals;
    // Starts at 1 because each interval needs the click before it: n clicks give n - 1 intervals,
    // and a single click gives none.
    for (std::size_t i = 1; i < clicks_.stamps.size(); ++i)
        intervals.push_back(Ms(clicks_.stamps[i - 1], clicks_.stamps[i]));
    const double regularity = TrainingRules::Regularity(intervals);
    const QString summary = QStringLiteral("%1 clics en %2 s").arg(clicks).arg(clicks_.duration);
    const bool record =
        Record("cps" + std::to_string(clicks_.duration), RoundHalfEven(cps, 1), false, summary.toStdString());
    if (clicks_.surface)
        clicks_.surface->SetTexts(Num(cps, "0.0") + QStringLiteral(" CPS"),
                                  summary + QStringLiteral(" · regularidad ") + Num(regularity, "0") +
                                      QStringLiteral(" %") + (record ? QStringLiteral(" · ¡nueva marca!") : QString()) +
                                      QStringLiteral(". Haz clic para repetir."));
    PaintRecords();
}

// ---- Keyboard

QWidget* TestsPage::Keyboard() {
    // Enter starts the test, then each round waits a random time, shows a key and times the right
    // answer.
    auto* surface =
        new TrainingSurface(230, Qt::PointingHandCursor, QStringLiteral("Pulsa Enter para empezar"),
                            QStringLiteral("Aparecerá una tecla (W, A, S, D, Espacio, E, Q o R). Púlsala lo "
                                           "más rápido que puedas. Son 10 rondas."));
    surface->setObjectName(QStringLiteral("keyboardSurface"));
    keyboard_.surface = surface;
    // Clicks play no part in this test; KeyboardKey alone drives it.
    surface->pressed = [](QPointF) {};
    surface->key = [this](int key) { return KeyboardKey(key); };
    keyboard_.timer = new QTimer(context_.get());
    keyboard_.timer->setSingleShot(true);
    QObject::connect(keyboard_.timer, &QTimer::timeout, context_.get(), [this] { KeyboardShow(); });
    QWidget* card =
        TestCard(QStringLiteral("Reacción con teclado"),
                 QStringLiteral("Haz clic en el recuadro para que reciba el teclado. Cuenta el tiempo y los "
                                "errores."),
                 nullptr, surface);
    QWidget* tips = Tips(QStringLiteral("Cómo mejorar con el teclado"),
                         {QStringLiteral("Deja los dedos sobre W, A, S y D, el pulgar en Espacio."),
                          QStringLiteral("Los teclados con interruptores ópticos o magnéticos responden antes."),
                          QStringLiteral("Activa «Retraso de repetición del teclado mínimo» en Optimización."),
                          QStringLiteral("Primero sin errores; la velocidad llega con la práctica.")});
    return U::Col(14, {card, Below(ProgressBox("keyboard", QStringLiteral("ms"), true), tips)});
}

// The keyboard's counterpart of FireReactionTimer: shows the key now, and returns false when no
// wait is running.
bool TestsPage::FireKeyboardTimer() {
    if (!keyboard_.timer || !keyboard_.timer->isActive()) return false;
    keyboard_.timer->stop();
    KeyboardShow();
    return true;
}

// Setting `pending` is what marks the key as visible; KeyboardKey tells an early press from an
// answer by it.
void TestsPage::KeyboardShow() {
    const std::vector<int>& keys = TrainingRules::KeyboardKeys();
    keyboard_.pending = keys[static_cast<std::size_t>(Draw(static_cast<int>(keys.size())))];
    if (keyboard_.surface) {
        keyboard_.surface->SetTexts(TrainingRules::KeyName(*keyboard_.pending), QStringLiteral("¡Púlsala!"));
        keyboard_.surface->SetFill(Th::WithAlpha(Th::Accent, 0.18));
    }
    // Taken after the texts and colour are set, so preparing them is not charged to the player.
    keyboard_.shown = Clock::Monotonic();
}

// Handles a key in three phases: not started, waiting with no key shown, and key shown. Every path
// returns true, so no key pressed here is reported as unused.
bool TestsPage::KeyboardKey(int key) {
    TrainingSurface* s = keyboard_.surface;
    if (!s) return true;
    if (!keyboard_.running) {
        // Only Enter starts a series, and it clears the times and errors of the one before. Other
        // keys are swallowed without counting as errors.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            keyboard_.times.clear();
            keyboard_.errors = 0;
            keyboard_.running = true;
            KeyboardRound();
        }
        return true;
    }
    // An early press adds an error but leaves the wait running, so the round goes on at its
    // planned time.
    if (!keyboard_.pending) {
        ++keyboard_.errors;
        s->Small()->setText(QStringLiteral("Demasiado pronto: espera a que aparezca la tecla."));
        return true;
    }
    // The key stays pending and the clock keeps running, so a mistake costs time as well: wrong at
    // 300 ms and right at 500 ms stores 500 and one error.
    if (key != *keyboard_.pending) {
        ++keyboard_.errors;
        s->Small()->setText(QStringLiteral("Esa no era: pulsa ") + TrainingRules::KeyName(*keyboard_.pending) +
                            QLatin1Char('.'));
        return true;
    }
    keyboard_.times.push_back(Ms(keyboard_.shown, Clock::Monotonic()));
    if (static_cast<int>(keyboard_.times.size()) < TrainingRules::kKeyboardRounds)
        KeyboardRound();
    else
        KeyboardFinish();
    return true;
}

// Clearing the pending key first puts KeyboardKey back in its waiting phase. The round number is
// the count of stored times plus one, so errors do not advance it.
void TestsPage::KeyboardRound() {
    keyboard_.pending.reset();
    if (keyboard_.surface) {
        keyboard_.surface->SetTexts(QStringLiteral("…"),
                                    QStringLiteral("Ronda %1 de 10. Espera la tecla.").arg(keyboard_.times.size() + 1));
        keyboard_.surface->SetFill(Th::Surface2);
    }
    keyboard_.timer->stop();
    keyboard_.timer->start(TrainingRules::kKeyboardMinWaitMs + Draw(TrainingRules::kKeyboardWaitSpreadMs));
}

// Called only after the last round, so `times` holds a full series and the mean and minimum are
// defined. With `running` off, the next Enter starts again.
void TestsPage::KeyboardFinish() {
    keyboard_.running = false;
    keyboard_.pending.reset();
    const std::vector<double>& times = keyboard_.times;
    const double mean = std::accumulate(times.begin(), times.end(), 0.0) / static_cast<double>(times.size());
    const double best = *std::min_element(times.begin(), times.end());
    const int errors = keyboard_.errors;
    // Only the mean decides whether this is a new mark; the errors appear in the summary text
    // alone.
    const bool record = Record("keyboard", RoundHalfEven(mean, 0), true,
                               Num(mean, "0").toStdString() + " ms de media, " + std::to_string(errors) + " errores");
    if (keyboard_.surface) {
        keyboard_.surface->SetFill(Th::Surface2);
        keyboard_.surface->SetTexts(Num(mean, "0") + QStringLiteral(" ms de media"),
                                    QStringLiteral("Mejor ") + Num(best, "0") +
                                        QStringLiteral(" ms · %1 ").arg(errors) +
                                        (errors == 1 ? QStringLiteral("error") : QStringLiteral("errores")) +
                                        (record ? QStringLiteral(" · ¡nueva marca!") : QString()) +
                                        QStringLiteral(". Pulsa Enter para repetir."));
    }
    PaintRecords();
}

}  // namespace kz::ui
