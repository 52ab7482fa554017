// The main window's background tick, actions and closing, over fake services.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QSystemTrayIcon>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "core/storage/app_prefs.h"
#include "core/storage/preferences.h"
#include "tests/ui/qt_app.h"
#include "ui/border.h"
#include "ui/btn.h"
#include "ui/main_window.h"
#include "ui/modal_layer.h"
#include "ui/page.h"
#include "ui/text_block.h"
#include "ui/toasts.h"

namespace kz::ui {
namespace {

using testing::WaitUntil;

// These tests drive a real MainWindow over callbacks that count calls and return canned answers,
// and they advance it by calling Tick by hand. Fake::Services hands the window lambdas that read
// and change one Fake, so a test steers the window by setting the Fake's fields and judges it by
// the counters. Jobs a tick starts run off the test's thread, so a test closes a Gate to hold one
// in flight and uses WaitUntil or Settle before it reads results. Make has to come first, because
// it also waits for the start-up collection. Tests that loop destroy their window before making
// the next one.
class KeyPage : public Page {
public:
    explicit KeyPage(QString key) : key_(std::move(key)) {}
    QString Key() const override { return key_; }
    QString Title() const override { return key_; }
    QString IconName() const override { return QStringLiteral("circle"); }

protected:
    QWidget* Build() override { return new QLabel(key_); }

private:
    QString key_;
};

// A gate a fake job waits at until the test opens it (open by default).
class Gate {
public:
    void Close() { open_ = false; }
    void Open() { open_ = true; }
    // Spins with a yield until the gate opens. A job left at a closed gate does not come back, so
    // a test that closes one has to open it again before it waits for that job.
    void Wait() const {
        while (!open_) std::this_thread::yield();
    }

private:
    // Atomic because the test's thread writes it while a job's thread is polling it.
    std::atomic<bool> open_{true};
};

// Counts and records the calls the window makes of its services.
struct Fake {
    // Guards the list of calls, which jobs and the test's thread may both touch. The counters are
    // atomics and do without it.
    std::mutex lock;
    std::vector<std::string> calls;
    // Atomic so that WaitUntil can poll them while jobs raise them.
    std::atomic<int> samples{0}, pings{0}, alerts{0}, collections{0}, watcherPasses{0}, rollbacks{0}, keeps{0},
        turboStarts{0}, turboStops{0}, trims{0}, exits{0};
    Gate sampleGate, collectGate, rollbackGate, turboGate;
    bool turboOn = false;
    // The id of a try-out whose time is up. While it is empty, a tick sees nothing to roll back
    // even if a trial is pending.
    std::optional<std::string> expired;
    std::optional<JsonValue> trial;
    std::optional<Release> release;
    bool required = false;
    std::string signature = "unsigned";
    bool tray = false;
    std::string driverUrl = "https://drivers.example/";
    std::vector<std::string> opened;
    // While this is empty, the fake ping answers with a result that holds no echo.
    std::optional<LatencyResult> pingResult;
    std::vector<Alert> alertList;

    void Record(std::string call) {
        std::lock_guard hold(lock);
        calls.push_back(std::move(call));
    }
    // Returns a copy made under the lock, so a comparison works on a list that no longer changes.
    std::vector<std::string> Calls() {
        std::lock_guard hold(lock);
        return calls;
    }

    // The lambdas capture this Fake by address, so it must stay in place and outlive the window
    // that holds them. They read its fields at call time, which lets a test change an answer after
    // the window was built.
    BackgroundServices Services() {
        BackgroundServices s;
        s.sample = [this] {
            sampleGate.Wait();
            LiveSample sample;
            // Each sample carries its own running number, 1 for the first and 2 for the second, so
            // a test can tell which samples a history still holds.
            sample.Cpu = ++samples;
            return sample;
        };
        // True once a sample was handed out. The shutdown test ticks once before closing so that
        // there is a sampler to dispose of.
        s.samplerExists = [this] { return samples > 0; };
        s.disposeSampler = [this] { Record("sampler"); };
        s.ping = [this] {
            ++pings;
            return pingResult.value_or(LatencyResult("127.0.0.1", 3, {}));
        };
        s.alerts = [this](const std::optional<Snapshot>&) {
            ++alerts;
            return alertList;
        };
        s.collectSnapshot = [this] {
            // Counted before the gate, so a collection that is being held already shows in the
            // counter.
            ++collections;
            collectGate.Wait();
            return Snapshot{};
        };
        s.expiredTrialId = [this] { return expired; };
        s.currentTrial = [this] { return trial; };
        s.rollbackTrial = [this](std::optional<std::string>) {
            rollbackGate.Wait();
            // Counted after the gate but before the trial is cleared. A test that sees the counter
            // rise must also wait for TrialBusy to fall before it relies on the rest.
            ++rollbacks;
            // Both fields go, so a later tick or closing question finds no try-out. A second
            // rollback could then come only from the window acting on old knowledge.
            trial.reset();
            expired.reset();
            // One success and one failure: the toast that follows must say 1 change undone, not 2.
            return std::vector<ChangeResult>{ChangeResult{"a", "A", Outcome::Ok, ""},
                                             ChangeResult{"b", "B", Outcome::Failed, "x"}};
        };
        s.keepTrial = [this] {
            ++keeps;
            trial.reset();
            return true;
        };
        s.currentModeId = [] { return std::string(); };
        // The timer is reported as not held, yet the shutdown test still expects its release to be
        // called.
        s.modeTimerHeld = [] { return false; };
        s.releaseModeTimer = [this] { Record("timer"); };
        s.startPresence = [this](bool) {
            PresenceClient client;
            client.setActivity = [](const PresenceActivity&) {};
            client.dispose = [this] { Record("presence"); };
            return client;
        };
        // Reads the flag that start and stop write, so the direction of the next toggle follows
        // from the last one that finished.
        s.turboActive = [this] { return turboOn; };
        s.turboStart = [this](const std::vector<std::string>&) {
            // The gate comes before the count and the flag, so a start that is being held still
            // looks like a turbo that is off.
            turboGate.Wait();
            ++turboStarts;
            turboOn = true;
            return TurboReport{true, {"Plan de alto rendimiento"}, 0, {}};
        };
        s.turboStop = [this] {
            ++turboStops;
            turboOn = false;
            return std::vector<std::string>{"Plan restaurado"};
        };
        // Leaves turboOn alone, so a test can tell freeing memory from stopping the turbo.
        s.trimBackground = [this] {
            ++trims;
            return 512;
        };
        // Notes the address instead of handing it to the desktop, so no browser opens during the
        // tests.
        s.openUrl = [this](const std::string& url) { opened.push_back(url); };
        s.driverUrl = [this](const std::string&) { return driverUrl; };
        s.checkUpdates = [this] { return release; };
        s.isRequired = [this](const Release&) { return required; };
        s.signatureStatus = [this](const Release&) { return signature; };
        s.trayAvailable = [this] { return tray; };
        // Takes note of the exit and returns, so the test can go on looking at a window that has
        // shut down. The counter can be reset between rounds, while the record places the exit
        // among the other steps.
        s.exitProcess = [this] {
            ++exits;
            Record("exit");
        };
        return s;
    }
};

class WindowTickTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        std::error_code ec;
        // The error_code overload keeps a missing file from throwing. The file goes before the
        // cached preferences are reset, so the reset cannot be followed by a read of an earlier
        // test's values.
        std::filesystem::remove(Preferences::Path(), ec);
        ::kz::App::ResetPrefsForTests();
    }
    void TearDown() override {
        // The window goes first, while the preferences and the theme it was built on are still in
        // place.
        window.reset();
        ::kz::App::ResetPrefsForTests();
        ThemeTest::TearDown();
    }
    // Assigning to the member builds the new window before the old one is destroyed. Tests that
    // call this in a loop reset the member first, so that two windows do not live side by side on
    // one Fake.
    MainWindow& Make() {
        MainWindow::Options options;
        options.pages = [] {
            MainWindow::PageGroups groups{{QString(), {}}};
            // "overview" comes first and is the page the window starts on. The others include the
            // targets that the action and release tests expect to land on.
            for (const char* key : {"overview", "modes", "network", "pc_analysis", "fixes", "processes", "account"})
                groups[0].second.push_back(std::make_shared<KeyPage>(QString::fromLatin1(key)));
            return groups;
        };
        options.elevation = {[] { return true; }, [](std::string_view) { return false; }};
        options.services = fake.Services();
        options.tickMs = 3600 * 1000;  // the tests tick by hand
        window = std::make_unique<MainWindow>(options);
        // The start-up collection finishes before the test looks.
        EXPECT_TRUE(WaitUntil([&] { return !window->SnapshotLoading; }));
        return *window;
    }
    // Runs the event loop until the jobs of the last tick are handled.
    void Settle(MainWindow& w) {
        // Covers sampling, ping, alerts and the try-out. A snapshot collection or a turbo change
        // has its own flag and must be waited for separately.
        EXPECT_TRUE(WaitUntil([&] { return !w.SampleBusy && !w.PingBusy && !w.AlertsBusy && !w.TrialBusy; }));
    }
    QStringList ToastTexts() {
        QStringList out;
        for (ToastCard* t : window->Toasts()->Toasts()) out << t->Message();
        return out;
    }
    // Declared before the window so that it is destroyed after it, since the window's services
    // point into it.
    Fake fake;
    std::unique_ptr<MainWindow> window;
};

TEST_F(WindowTickTest, TheTickPeriodComesFromTheOptionOrThePreference) {
    MainWindow& w = Make();
    ASSERT_NE(w.TickTimer(), nullptr);
    EXPECT_EQ(w.TickTimer()->interval(), 3600 * 1000);
    EXPECT_TRUE(w.TickTimer()->isActive());
}

TEST_F(WindowTickTest, ASlowSampleIsNotStartedAgainWhilePingsGoOnEveryFifthTick) {
    MainWindow& w = Make();
    // Closed before the first tick, so that tick's sample is sure to be still running when the
    // next four come.
    fake.sampleGate.Close();
    for (int i = 0; i < 5; ++i) w.Tick();
    EXPECT_TRUE(w.SampleBusy);
    // The counter rises inside the job and the flag falls once the answer was handled. Waiting for
    // both makes the ping text below ready to read.
    EXPECT_TRUE(WaitUntil([&] { return fake.pings == 1 && !w.PingBusy; }));
    EXPECT_EQ(w.TickCount, 5);
    fake.sampleGate.Open();
    EXPECT_TRUE(WaitUntil([&] { return !w.SampleBusy; }));
    EXPECT_EQ(fake.samples, 1);  // one sample for five ticks
    EXPECT_EQ(w.Samples.size(), 1u);
    // A ping without an echo: no average and "Sin respuesta".
    EXPECT_FALSE(w.PingAvg.has_value());
    EXPECT_EQ(w.PingText->text(), QStringLiteral("Sin respuesta"));
}

TEST_F(WindowTickTest, TheHistoryKeepsTheLastNinetySamplesAndRaisesSampled) {
    MainWindow& w = Make();
    int raised = 0;
    w.Sampled.Subscribe([&](const LiveSample&) { ++raised; });
    for (int i = 0; i < 91; ++i) {
        w.Tick();
        // Without this wait a tick could find the previous sample still busy and skip its own, and
        // the total would fall short of 91.
        Settle(w);
    }
    EXPECT_EQ(raised, 91);
    // 91 samples went into a history of 90, so number 1 dropped out and the list runs from 2 to
    // 91.
    ASSERT_EQ(w.Samples.size(), 90u);
    EXPECT_EQ(w.Samples.front()->Cpu, 2);  // the first one went
    EXPECT_EQ(w.LastSample->Cpu, 91);
    // Both sides are pointers, so this asks for the very same sample, not one with equal figures.
    EXPECT_EQ(w.Samples.back(), w.LastSample);
}

TEST_F(WindowTickTest, AlertsRunOnTickThirtyAndThenEveryNinetyOnlyWhenSwitchedOn) {
    for (bool on : {false, true}) {
        ::kz::App::SetPref("alerts", on);
        // The fake outlives both rounds, so its counter starts again by hand.
        fake.alerts = 0;
        MainWindow& w = Make();
        std::vector<int> at;
        for (int i = 1; i <= 210; ++i) {
            const int before = fake.alerts;
            w.Tick();
            // Waiting after each tick ties a check to the tick that started it. The expected ticks
            // are 30, 30 + 90 = 120 and 120 + 90 = 210, which is why the loop stops at 210.
            Settle(w);
            if (fake.alerts != before) at.push_back(i);
        }
        EXPECT_EQ(at, on ? (std::vector<int>{30, 120, 210}) : std::vector<int>{}) << on;
        window.reset();
    }
}

TEST_F(WindowTickTest, LoadSnapshotGivesTheCacheAtOnceAndCollectsOnceForTwoForcedCalls) {
    MainWindow& w = Make();
    ASSERT_TRUE(w.Snapshot.has_value());
    // The start-up collection is already in this count, so the test compares against it and not
    // against zero.
    const int before = fake.collections;
    int immediate = 0;
    w.LoadSnapshot(false, [&](const Snapshot&) { ++immediate; });
    // No event loop ran since the call: with a snapshot cached, the callback runs before
    // LoadSnapshot returns.
    EXPECT_EQ(immediate, 1);
    EXPECT_EQ(fake.collections, before);

    // Held so that the first forced collection is still running when the second call arrives and
    // has to join it.
    fake.collectGate.Close();
    int first = 0, second = 0;
    w.LoadSnapshot(true, [&](const Snapshot&) { ++first; });
    w.LoadSnapshot(true, [&](const Snapshot&) { ++second; });
    EXPECT_TRUE(w.SnapshotLoading);
    fake.collectGate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !w.SnapshotLoading && first == 1 && second == 1; }));
    EXPECT_EQ(fake.collections, before + 1);
    // A later collection must not call the two earlier callbacks again, so both counts stay at 1
    // below.
    w.LoadSnapshot(true);
    ASSERT_TRUE(WaitUntil([&] { return !w.SnapshotLoading; }));
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
}

TEST_F(WindowTickTest, AnExpiredTryOutRollsBackOnceEvenWhenTheClosingQuestionRacesIt) {
    MainWindow& w = Make();
    fake.trial = JsonValue{{"batch_id", "b1"}};
    fake.expired = "b1";
    // Keeps the rollback in flight while the test ticks again and asks to close.
    fake.rollbackGate.Close();
    w.Tick();
    EXPECT_TRUE(w.TrialBusy);
    w.Tick();  // busy: no second rollback starts
    // Closing while the rollback runs waits for it, then finds nothing left to ask.
    w.close();
    EXPECT_EQ(fake.exits, 0);
    fake.rollbackGate.Open();
    // The exit arrives through the event loop once the rollback is handled, without a second call
    // to close.
    ASSERT_TRUE(WaitUntil([&] { return fake.exits == 1; }));
    EXPECT_EQ(fake.rollbacks, 1);
    EXPECT_FALSE(w.Layer()->HasPendingConfirm());
    EXPECT_TRUE(ToastTexts().contains(QStringLiteral("Terminó el modo «probar»: 1 cambios deshechos.")));
}

TEST_F(WindowTickTest, AQuestionAnsweredAfterTheTickRolledBackDoesNotRollBackAgain) {
    MainWindow& w = Make();
    fake.trial = JsonValue{{"batch_id", "b1"}};
    // Nothing has expired yet, so closing asks its question instead of waiting for a rollback.
    w.close();
    ASSERT_TRUE(w.Layer()->HasPendingConfirm());
    // The deadline passes while the question is open.
    fake.expired = "b1";
    w.Tick();
    ASSERT_TRUE(WaitUntil([&] { return fake.rollbacks == 1 && !w.TrialBusy; }));
    w.CloseLayer();  // Escape: "Deshacer y salir"
    ASSERT_TRUE(WaitUntil([&] { return fake.exits == 1; }));
    // By the time the question is answered the trial is gone, so undoing finds nothing to do and
    // the count stays at 1.
    EXPECT_EQ(fake.rollbacks, 1);
}

TEST_F(WindowTickTest, ClosingWithAPendingTryOutKeepsOrUndoesIt) {
    for (bool keep : {true, false}) {
        fake.keeps = 0;
        fake.rollbacks = 0;
        fake.exits = 0;
        MainWindow& w = Make();
        // Set afresh in each round, because keeping and undoing both clear it.
        fake.trial = JsonValue{{"batch_id", "b1"}};
        w.close();
        ASSERT_TRUE(w.Layer()->HasPendingConfirm());
        EXPECT_EQ(fake.exits, 0);
        if (keep) {
            Btn* conservar = nullptr;
            for (Btn* b : w.Layer()->findChildren<Btn*>())
                if (b->LabelText() == QStringLiteral("Conservar")) conservar = b;
            ASSERT_NE(conservar, nullptr);
            QTest::mouseClick(conservar, Qt::LeftButton, {}, QPoint(conservar->width() / 2, conservar->height() / 2));
        } else {
            // Dismissing the question counts as undoing, so this round needs no button.
            w.CloseLayer();
        }
        ASSERT_TRUE(WaitUntil([&] { return fake.exits == 1; })) << keep;
        EXPECT_EQ(fake.keeps, keep ? 1 : 0);
        EXPECT_EQ(fake.rollbacks, keep ? 0 : 1);
        EXPECT_TRUE(w.ShutDown());
        window.reset();
    }
}

TEST_F(WindowTickTest, ExitFromTheTrayLeavesAPendingTryOutRecorded) {
    MainWindow& w = Make();
    fake.trial = JsonValue{{"batch_id", "b1"}};
    w.ExitRequested = true;
    w.close();
    // Checked without a wait: with an exit requested, closing asks nothing and ends within the
    // call.
    EXPECT_EQ(fake.exits, 1);
    EXPECT_FALSE(w.Layer()->HasPendingConfirm());
    // Counts cannot be negative, so a sum of zero means neither was called.
    EXPECT_EQ(fake.keeps + fake.rollbacks, 0);
    EXPECT_TRUE(fake.trial.has_value());
}

TEST_F(WindowTickTest, MinimiseToTrayHidesOnlyWithATray) {
    ::kz::App::SetPref("minimize_to_tray", true);
    for (bool tray : {true, false}) {
        fake.tray = tray;
        fake.exits = 0;
        MainWindow& w = Make();
        // Shown first, because a window that was never shown would pass the visibility check below
        // without having been hidden.
        w.show();
        EXPECT_EQ(w.Tray != nullptr, tray);
        w.close();
        if (tray) {
            EXPECT_FALSE(w.isVisible());
            EXPECT_EQ(fake.exits, 0);
            EXPECT_FALSE(w.ShutDown());
            // "Salir" of the tray menu ends the program even so.
            QMenu* menu = w.Tray->contextMenu();
            ASSERT_NE(menu, nullptr);
            QStringList labels;
            for (QAction* a : menu->actions()) labels << a->text();
            EXPECT_EQ(labels,
                      (QStringList{"Abrir KORVANE", "Overlay en juego", "Activar / desactivar Turbo", "", "Salir"}));
            menu->actions().last()->trigger();
            EXPECT_EQ(fake.exits, 1);
            EXPECT_FALSE(w.Tray->isVisible());
        } else {
            EXPECT_EQ(fake.exits, 1);
        }
        window.reset();
    }
}

TEST_F(WindowTickTest, TheRestoreStepsRunOnceInTheirOrderAfterTheTickStops) {
    MainWindow& w = Make();
    std::vector<std::string> order;
    // Replaced after the window was built, so the shutdown has to look the callback up when it
    // runs. It notes whether the tick timer was still going at that moment.
    w.Watcher.stop = [&] {
        order.push_back(w.TickTimer()->isActive() ? "watcher-while-ticking" : "watcher");
        fake.Record("watcher");
    };
    w.Tick();
    Settle(w);  // the sampler now exists
    // The whole sequence runs inside this call, so the list is complete right after it.
    w.close();
    EXPECT_EQ(fake.Calls(), (std::vector<std::string>{"watcher", "timer", "presence", "sampler", "exit"}));
    EXPECT_EQ(order, std::vector<std::string>{"watcher"});
    // Later ticks and a second raise change nothing.
    w.Tick();
    w.ShutdownSteps.Raise();
    EXPECT_EQ(fake.Calls().size(), 5u);
}

TEST_F(WindowTickTest, SessionEndSkipsTheQuestionsAndRestores) {
    ::kz::App::SetPref("minimize_to_tray", true);
    fake.tray = true;
    MainWindow& w = Make();
    fake.trial = JsonValue{{"batch_id", "b1"}};
    w.OnSessionEnd();
    EXPECT_TRUE(w.ShutDown());
    // The session end already shut the window down, so the pending try-out raises no question and
    // the tray does not hold the window back.
    w.close();
    EXPECT_FALSE(w.Layer()->HasPendingConfirm());
    EXPECT_EQ(fake.exits, 1);
}

TEST_F(WindowTickTest, ADoubleClickedTurboStartsOnce) {
    MainWindow& w = Make();
    fake.turboGate.Close();
    w.ToggleTurbo();
    w.ToggleTurbo();
    EXPECT_TRUE(w.TurboBusy);
    fake.turboGate.Open();
    ASSERT_TRUE(WaitUntil([&] { return !w.TurboBusy; }));
    EXPECT_EQ(fake.turboStarts, 1);
    // A second toggle that was queued instead of dropped would show up here as a stop.
    EXPECT_EQ(fake.turboStops, 0);
    EXPECT_EQ(w.TurboButton()->Kind(), BtnKind::Primary);
    EXPECT_TRUE(ToastTexts().contains(QStringLiteral("Turbo activo. Plan de alto rendimiento")));
    // A turbo that runs is stopped by the next toggle.
    w.ToggleTurbo();
    ASSERT_TRUE(WaitUntil([&] { return !w.TurboBusy; }));
    EXPECT_EQ(fake.turboStops, 1);
    EXPECT_EQ(w.TurboButton()->Kind(), BtnKind::Ghost);
}

TEST_F(WindowTickTest, ActionWordsRouteWhereTheyBelong) {
    MainWindow& w = Make();
    struct Case {
        const char* word;
        const char* page;  // the current page afterwards
    };
    // The rows run in order in one window. The last three expect the page that the "processes" row
    // opened, so they show that these words lead nowhere else. "dns:cloudflare", for one, must not
    // be taken for "dns", which would land on "network".
    const Case cases[] = {
        {"dns", "network"},        {"stutter", "pc_analysis"},      {"analysis", "pc_analysis"},
        {"internet", "fixes"},     {"processes", "processes"},      {"Turbo", "processes"},
        {"netreset", "processes"}, {"dns:cloudflare", "processes"},
    };
    for (const auto& c : cases) {
        w.RunAction(QString::fromLatin1(c.word));
        ASSERT_NE(w.Current, nullptr);
        EXPECT_EQ(w.Current->Key().toStdString(), c.page) << c.word;
    }
    // "driver" opens a web address only; any other text is an information toast.
    w.RunAction(QStringLiteral("driver"));
    EXPECT_EQ(fake.opened, std::vector<std::string>{"https://drivers.example/"});
    // Not a web address, so the text goes to a toast and the list of opened addresses stays at
    // one.
    fake.driverUrl = "file:///etc/passwd";
    w.RunAction(QStringLiteral("driver"));
    EXPECT_EQ(fake.opened.size(), 1u);
    EXPECT_TRUE(ToastTexts().contains(QStringLiteral("file:///etc/passwd")));
    // "turbo" toggles the turbo.
    w.RunAction(QStringLiteral("turbo"));
    ASSERT_TRUE(WaitUntil([&] { return fake.turboStarts == 1 && !w.TurboBusy; }));
}

TEST_F(WindowTickTest, AMandatoryReleaseShowsTheRedBadgeAndOpensAccountOnlyWhenSigned) {
    for (const std::string signature : {"unsigned", "valid"}) {
        Release release;
        release.Version = "19.0.0";
        fake.release = release;
        fake.required = true;
        fake.signature = signature;
        MainWindow& w = Make();
        w.CheckUpdates();
        ASSERT_TRUE(WaitUntil([&] { return w.PendingRelease.has_value(); }));
        // isHidden rather than isVisible: the window was never shown, so its children count as
        // invisible even when nothing hid them.
        EXPECT_FALSE(w.UpdateBadge()->isHidden());
        bool found = false;
        for (TextBlock* t : w.UpdateBadge()->findChildren<TextBlock*>())
            found |= t->text() == QStringLiteral("Actualización obligatoria 19.0.0");
        EXPECT_TRUE(found);
        EXPECT_EQ(w.Current->Key(), signature == "valid" ? QStringLiteral("account") : QStringLiteral("overview"));
        window.reset();
    }
}

TEST_F(WindowTickTest, TheModesTimerAndEfficiencyModeFollowTheActiveMode) {
    // Shared ownership keeps these values alive for as long as the services hold copies of the
    // lambdas, while the test changes them from outside.
    auto mode = std::make_shared<std::string>("gaming");
    auto held = std::make_shared<bool>(false);
    auto holds = std::make_shared<std::atomic<int>>(0);
    auto eco = std::make_shared<std::atomic<int>>(0);
    BackgroundServices services = fake.Services();
    services.currentModeId = [mode] { return *mode; };
    services.modeTimerHeld = [held] { return *held; };
    services.holdModeTimer = [held, holds] {
        *held = true;
        ++*holds;
    };
    services.releaseModeTimer = [held] { *held = false; };
    services.ecoPass = [eco] { ++*eco; };
    MainWindow::Options options;
    options.pages = [] { return MainWindow::PageGroups{{QString(), {std::make_shared<KeyPage>("modes")}}}; };
    options.elevation = {[] { return true; }, [](std::string_view) { return false; }};
    options.services = std::move(services);
    options.tickMs = 3600 * 1000;
    MainWindow w(options);
    // The constructor already applied the mode, before any tick.
    EXPECT_TRUE(*held);
    for (int i = 0; i < 15; ++i) w.Tick();  // tick 15 refreshes: still held, not asked twice
    EXPECT_EQ(holds->load(), 1);
    EXPECT_NE(w.ModeText->text(), QStringLiteral("Normal"));
    EXPECT_FALSE(w.ModeBadge()->isHidden());
    *mode = "efficient";
    w.ApplyModeRuntime();
    EXPECT_FALSE(*held);
    // The efficiency pass runs as a job, so its count has to be waited for, while the timer was
    // released within the call.
    ASSERT_TRUE(WaitUntil([&] { return eco->load() == 1; }));
    w.RefreshBadges();
    EXPECT_FALSE(w.ModeBadge()->isHidden());
    *mode = "";
    w.RefreshBadges();
    EXPECT_TRUE(w.ModeBadge()->isHidden());
    EXPECT_EQ(w.ModeText->text(), QStringLiteral("Normal"));
    // This window is never closed through close, so its restore steps are run by hand before it is
    // destroyed.
    w.ShutdownSteps.Raise();
}

TEST_F(WindowTickTest, LiberarRamStartsATurboThatIsOffAndOnlyTrimsOneThatRuns) {
    MainWindow& w = Make();
    // The alert's action is the word "turbo", yet its button must not stop a turbo that is already
    // running.
    const Alert ram{"ram", "RAM al límite", "Más del 90 % en uso.", "warn", "turbo", "Liberar RAM"};
    fake.alertList = {ram};
    // Ticks on to the next alert check and presses the newest alert's button.
    auto pressAlertButton = [&](int untilTick) {
        // The limit is an absolute tick number, not a count: the second call goes on from tick 30
        // to 120, where the next alert check falls.
        while (w.TickCount < untilTick) {
            w.Tick();
            Settle(w);
        }
        ASSERT_TRUE(WaitUntil([&] { return fake.alerts >= 1 && !w.AlertsBusy; }));
        // The loop keeps the last match, so an older alert that is still on screen does not get
        // pressed again.
        ToastCard* card = nullptr;
        for (ToastCard* t : w.Toasts()->Toasts())
            if (t->ActionButton()) card = t;
        ASSERT_NE(card, nullptr);
        EXPECT_EQ(card->Message(), QStringLiteral("RAM al límite: Más del 90 % en uso."));
        EXPECT_EQ(card->ActionButton()->LabelText(), QStringLiteral("Liberar RAM"));
        emit card->actionRequested();
    };
    pressAlertButton(30);
    ASSERT_TRUE(WaitUntil([&] { return fake.turboStarts == 1 && !w.TurboBusy; }));
    // With the turbo on, the same button frees memory and leaves the turbo running.
    pressAlertButton(120);
    ASSERT_TRUE(WaitUntil([&] { return fake.trims == 1; }));
    EXPECT_EQ(fake.turboStops, 0);
    EXPECT_TRUE(fake.turboOn);
}

}  // namespace
}  // namespace kz::ui

#ifndef KZ_UI_GALLERY_DIR
// Used when the build passes no folder. It is relative, so it follows the directory the tests run
// in.
#define KZ_UI_GALLERY_DIR "ui-gallery"
#endif

namespace kz::ui {
namespace {

// The look review: the frame with live figures of the simulated machine.
TEST_F(WindowTickTest, PictureWithLiveFiguresForTheLookReview) {
    // Starts from the program's own services and replaces those that would reach outside the test:
    // updates, tray, hot key, presence and the exit.
    BackgroundServices live = BackgroundServices::Machine();
    live.checkUpdates = [] { return std::optional<Release>(); };
    live.trayAvailable = [] { return false; };
    live.registerHotKey = {};
    live.startPresence = {};
    live.exitProcess = [] {};
    MainWindow::Options options;
    options.elevation = {[] { return false; }, [](std::string_view) { return false; }};
    options.services = std::move(live);
    options.tickMs = 3600 * 1000;
    MainWindow w(options);
    w.resize(1380, 880);
    w.show();
    w.ToggleInspector(true);
    // Pings go on every fifth tick, so five ticks are the fewest that fill in the ping figure as
    // well.
    for (int i = 0; i < 5; ++i) {
        w.Tick();
        ASSERT_TRUE(WaitUntil([&] { return !w.SampleBusy && !w.PingBusy; }));
    }
    ASSERT_TRUE(WaitUntil([&] { return !w.SnapshotLoading; }));
    ASSERT_NE(w.LastSample, nullptr);
    // The dash is the text before any figure came in, so this shows that the picture below holds
    // real readings.
    EXPECT_NE(w.CpuText->text(), QStringLiteral("—"));
    EXPECT_NE(w.PingText->text(), QStringLiteral("—"));
    QDir().mkpath(QStringLiteral(KZ_UI_GALLERY_DIR));
    EXPECT_TRUE(w.grab().save(QStringLiteral(KZ_UI_GALLERY_DIR "/main_window_live.png")));
    w.ShutdownSteps.Raise();
}

}  // namespace
}  // namespace kz::ui
