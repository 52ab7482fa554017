// The training page driven by synthetic presses, keys and moves on a fresh
// simulated machine, with a hand-driven clock, scripted random draws and a
// "next frame" the test gives: the tabs, the records and progress, and every
// test and drill through to what it stores.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTest>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/network/player_tests.h"
#include "core/platform/clock.h"
#include "core/platform/culture.h"
#include "tests/support/sim_machine.h"
#include "tests/ui/page_pictures.h"
#include "tests/ui/qt_app.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/capture.h"
#include "ui/main_window_rules.h"
#include "ui/pages/performance/tests_page.h"
#include "ui/pages/performance/training_surface.h"
#include "ui/text_block.h"
#include "ui/theme.h"
#include "ui/u.h"

namespace kz::ui {
namespace {

using namespace std::chrono_literals;
using testing::WaitUntil;

// Builds a TestsPage from its row in the window's page table, with the host callbacks answered by
// the fixture, and plays the person at the mouse and keyboard. A drill does not wait for real
// time: the test presses, advances clock_, then calls a Fire or Tick method by hand to make the
// page act on the new time. Random draws are taken from draws_ in order. Results are checked both
// in the surface's texts and in the PlayerTests history, which is kept by key. The monitor reading
// is different: it runs on a worker, so tests wait for its paint. The last test uses the program's
// real window instead of the fixture.
MainWindowRules::PageEntry Entry() {
    for (const auto& entry : MainWindowRules::PageTable())
        if (entry.key == QLatin1String("tests")) return entry;
    return {};
}

struct ToastSeen {
    QString message;
    QString kind;
    bool operator==(const ToastSeen&) const = default;
};

class TestsPageTest : public testing::ThemeTest {
protected:
    void SetUp() override {
        ThemeTest::SetUp();
        // Clears the keys these tests store under, so that best marks, progress lines and "nueva
        // marca" start from an empty history.
        for (const char* key :
             {"reaction", "keyboard", "cps5", "cps10", "aim", "aim_flick", "tracking", "tracking_fast", "polling"})
            PlayerTests::Forget(key);
    }
    // The page goes first because its host callbacks hold this and write to toasts_, frames_ and
    // others that are declared after page_ and so destroyed before it.
    void TearDown() override {
        page_.reset();
        ThemeTest::TearDown();
    }
    // Builds the page on first use and its view with it, so that tabs and surfaces can be asked
    // for at once.
    TestsPage& Page() {
        if (!page_) {
            TrainingHost h;
            h.toast = [this](const QString& m, const QString& k) { toasts_.push_back({m, k}); };
            h.open = [this](const std::string& target) { opened_.push_back(target); };
            h.monitorRefresh = [this] { return monitor_; };
            h.uniform = [this] {
                // With nothing scripted each draw is 0.0, which keeps the tests that set no draws
                // repeatable.
                if (draws_.empty()) return 0.0;
                const double u = draws_.front();
                draws_.pop_front();
                return u;
            };
            // Only keeps the callback. The step that belongs to the next frame happens when a test
            // calls it; until then the page works with the stamp it already has.
            h.nextFrame = [this](QWidget*, std::function<void()> then) { frames_.push_back(std::move(then)); };
            // The window handle is ignored. The count rises even when the answer is a refusal.
            h.registerMouse = [this](std::uintptr_t) {
                ++registers_;
                return mouseAccepted_;
            };
            h.unregisterMouse = [this] { ++unregisters_; };
            page_ = std::make_unique<TestsPage>(Entry(), std::move(h));
            page_->View();
        }
        return *page_;
    }
    TrainingSurface* Shown(const char* tab) {
        Page().Show(QString::fromLatin1(tab));
        return Page().Surface(QString::fromLatin1(tab));
    }
    // The point is rounded to whole pixels, so a position close to a target's edge can shift by up
    // to half a pixel each way.
    static void Press(QWidget* w, QPointF at = {20, 20}) { QTest::mouseClick(w, Qt::LeftButton, {}, at.toPoint()); }
    static void Move(QWidget* w, QPointF at) {
        QMouseEvent move(QEvent::MouseMove, at, w->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        // Sent straight to the widget, so the result does not depend on where the real pointer is.
        QApplication::sendEvent(w, &move);
    }
    static QString Big(TrainingSurface* s) { return s->Big()->text(); }
    static QString Small(TrainingSurface* s) { return s->Small()->text(); }
    // A finished reaction series of these times.
    void ReactionSeries(TrainingSurface* s, const std::vector<int>& times) {
        for (const int t : times) {
            Press(s);  // "Espera al verde…"
            ASSERT_TRUE(Page().FireReactionTimer());
            clock_->Advance(std::chrono::milliseconds(t));
            Press(s);
        }
    }
    QString Best(const char* key) {
        auto* t = Page().View()->findChild<TextBlock*>(QStringLiteral("best:") + QString::fromLatin1(key));
        // "(sin marca)" means that there is no such text block, which differs from "—", the text
        // of a block whose key has no result yet.
        return t ? t->text() : QStringLiteral("(sin marca)");
    }

    sim::testing::FreshMachine machine_;
    // Fixes the decimal comma that the expected texts rely on, such as "2,5 s".
    ScopedCulture culture_{"es-ES"};
    // Declared before page_, so that the hand-driven clock is in place for the whole life of the
    // page.
    ScopedManualClock clock_;
    std::unique_ptr<TestsPage> page_;
    std::vector<ToastSeen> toasts_;
    std::vector<std::string> opened_;
    // Current rate, highest rate, width and height. Tests change it before they cause a reading.
    RefreshReading monitor_{144, 144, 2560, 1440};
    std::deque<double> draws_;
    std::vector<std::function<void()>> frames_;
    int registers_ = 0;
    int unregisters_ = 0;
    bool mouseAccepted_ = true;
};

TEST_F(TestsPageTest, TheTabsComeInTheirOrderEachBuiltOnce) {
    EXPECT_EQ(Page().TabKeys(), (QStringList{"reaction", "aim", "tracking", "keyboard", "clicks", "hardware", "sens"}));
    EXPECT_NE(dynamic_cast<TabbedCapture*>(&Page()), nullptr);
    EXPECT_EQ(Page().CurrentTab(), "reaction");
    QWidget* reaction = Page().TabView("reaction");
    ASSERT_NE(reaction, nullptr);
    // A tab's view does not exist until the tab is first shown.
    EXPECT_EQ(Page().TabView("aim"), nullptr);
    Page().ShowTab("aim");
    EXPECT_NE(Page().TabView("aim"), nullptr);
    EXPECT_TRUE(reaction->isHidden());
    Page().Show("reaction");
    // The same pointer as before: leaving a tab hides its view and keeps it, so what was on it
    // survives.
    EXPECT_EQ(Page().TabView("reaction"), reaction);
    auto* button = Page().View()->findChild<Btn*>(QStringLiteral("tab:reaction"));
    EXPECT_EQ(button->Kind(), BtnKind::Primary);
    EXPECT_EQ(Page().View()->findChild<Btn*>(QStringLiteral("tab:aim"))->Kind(), BtnKind::Ghost);
    EXPECT_EQ(Best("reaction"), "—");
}

TEST_F(TestsPageTest, ReactionCountsFromTheGreenFrameAndRatesTheMean) {
    TrainingSurface* s = Shown("reaction");
    // Too early: the attempt is not counted and starts again with its number.
    Press(s);
    EXPECT_EQ(Big(s), "Espera al verde…");
    EXPECT_EQ(Small(s), "Intento 1 de 5. Si haces clic antes, no cuenta.");
    clock_->Advance(300ms);
    Press(s);
    EXPECT_EQ(Big(s), "Demasiado pronto");
    // False means that no green was pending, so an early press leaves no timer behind to fire into
    // the next attempt.
    EXPECT_FALSE(Page().FireReactionTimer());  // the green was cancelled
    Press(s);
    EXPECT_EQ(Small(s), "Intento 1 de 5. Si haces clic antes, no cuenta.");

    // The stamp is taken again once the green frame is on screen.
    ASSERT_TRUE(Page().FireReactionTimer());
    EXPECT_EQ(Big(s), "¡Ya!");
    EXPECT_EQ(s->Big()->Color(), Th::GoInk);
    EXPECT_EQ(Th::GoInk, QColor("#06140B"));
    ASSERT_EQ(frames_.size(), 1u);
    // The 40 ms before the frame must not count. 190 ms pass between the timer and the press, yet
    // the result is 150 ms because running the frame callback takes the stamp again.
    clock_->Advance(40ms);
    frames_[0]();
    clock_->Advance(150ms);
    Press(s);
    EXPECT_EQ(Big(s), "150 ms");
    EXPECT_EQ(Small(s), "Intento 1 de 5. Pulsa para el siguiente.");

    // Completes the five attempts begun with 150: (150 + 160 + 170 + 180 + 190) / 5 = 170.
    ReactionSeries(s, {160, 170, 180, 190});
    EXPECT_EQ(Big(s), "170 ms de media");
    EXPECT_EQ(Small(s),
              "Mejor intento 150 ms · nivel profesional\nIntentos: 150 · 160 · 170 · 180 · 190 ms. Pulsa para "
              "repetir.");
    // A series stores its mean as one value, not its five attempts.
    EXPECT_EQ(PlayerTests::History("reaction"), std::vector<double>{170});
    EXPECT_EQ(Best("reaction"), "170 ms");

    // A better series is a new mark; a mean of exactly 180 is "muy bueno".
    ReactionSeries(s, {160, 160, 160, 160, 160});
    EXPECT_TRUE(Small(s).contains(" · ¡nueva marca!"));
    ReactionSeries(s, {180, 180, 180, 180, 180});
    EXPECT_EQ(Small(s),
              "Mejor intento 180 ms · muy bueno\nIntentos: 180 · 180 · 180 · 180 · 180 ms. Pulsa para repetir.");
    auto* progress = Page().View()->findChild<TextBlock*>(QStringLiteral("progress:reaction"));
    ASSERT_NE(progress, nullptr);
    // The stored means are 170, 160 and 180. The last is 10 ms slower than the first, which the
    // text words as being below the start.
    EXPECT_EQ(progress->text(),
              "3 intentos guardados. Hoy vas 10 ms por debajo de tu media inicial: descansa y vuelve a "
              "intentarlo.");
}

TEST_F(TestsPageTest, LeavingTheReactionWhileWaitingCancelsTheGreen) {
    TrainingSurface* s = Shown("reaction");
    Press(s);
    Page().Show("clicks");
    EXPECT_FALSE(Page().FireReactionTimer());
    Page().Show("reaction");
    Press(s);
    // The surface still counts as waiting after the tab comes back, though its timer is gone. The
    // first press therefore reads as too early, and the next one starts a new wait.
    EXPECT_EQ(Big(s), "Demasiado pronto");
    // Leaving the page does the same.
    Press(s);
    Page().OnHide();
    EXPECT_FALSE(Page().FireReactionTimer());
}

TEST_F(TestsPageTest, ClicksCountForTheChosenDurationAndIgnoreTheSecondAfter) {
    TrainingSurface* s = Shown("clicks");
    auto* duration = Page().TabView("clicks")->findChild<QComboBox*>(QStringLiteral("clicksDuration"));
    duration->setCurrentIndex(0);  // 5 s
    EXPECT_EQ(Small(s), "Haz clic aquí para empezar. Cuenta durante 5 s.");
    // The clock starts with the first press, and after ten presses 250 ms apart it stands at 2.5
    // s.
    for (int i = 0; i < 10; ++i) {
        Press(s);
        clock_->Advance(250ms);
    }
    EXPECT_EQ(Big(s), "10");
    // The count changes with each press, but elapsed time and rate are written by the tick: 10 /
    // 2.5 s = 4.0.
    Page().ClicksTick();
    EXPECT_EQ(Small(s), "2,5 s · 4,0 CPS");
    // The box goes back to 5 s, so a run cannot end under a duration, or a record key, other than
    // the one it began with.
    duration->setCurrentIndex(1);  // ignored while running
    EXPECT_EQ(U::ComboKey(duration), "5");
    // Brings the run to exactly 5 s, where the tick ends it: 10 / 5 = 2.0. The gaps between
    // presses are all equal, hence a regularity of 100 %.
    clock_->Advance(2500ms);
    Page().ClicksTick();
    EXPECT_EQ(Big(s), "2,0 CPS");
    EXPECT_EQ(Small(s), "10 clics en 5 s · regularidad 100 %. Haz clic para repetir.");
    EXPECT_EQ(PlayerTests::History("cps5"), std::vector<double>{2.0});
    EXPECT_TRUE(PlayerTests::History("cps10").empty());
    EXPECT_EQ(Best("cps10"), "—");

    // Within the second after the end, presses start nothing.
    clock_->Advance(900ms);
    Press(s);
    EXPECT_EQ(Big(s), "2,0 CPS");
    clock_->Advance(100ms);
    Press(s);
    EXPECT_EQ(Big(s), "1");
}

TEST_F(TestsPageTest, ADoubleClickCountsItsTwoPressesOnce) {
    TrainingSurface* s = Shown("clicks");
    const QPointF at(30, 30);
    // What the system sends for a double click: its second press comes both
    // as a press and as a double click.
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonPress,
                              QEvent::MouseButtonDblClick, QEvent::MouseButtonRelease}) {
        const bool up = type == QEvent::MouseButtonRelease;
        // A release reports no button held any more, as Qt does for real ones.
        QMouseEvent event(type, at, s->mapToGlobal(at), Qt::LeftButton, up ? Qt::NoButton : Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(s, &event);
    }
    EXPECT_EQ(Big(s), "2");
}

TEST_F(TestsPageTest, KeyboardCountsWrongKeysAndNamesTheSingleError) {
    TrainingSurface* s = Shown("keyboard");
    QTest::keyClick(s, Qt::Key_W);  // not running: only Enter starts
    EXPECT_EQ(Big(s), "Pulsa Enter para empezar");
    QTest::keyClick(s, Qt::Key_Return);
    EXPECT_EQ(Small(s), "Ronda 1 de 10. Espera la tecla.");
    // Space first (index 4 of the eight), then Q (index 6) nine times; each
    // round's wait has taken its draw already.
    draws_ = {0.5};
    ASSERT_TRUE(Page().FireKeyboardTimer());
    EXPECT_EQ(Big(s), "ESPACIO");
    clock_->Advance(200ms);
    QTest::keyClick(s, Qt::Key_Space);
    for (int round = 2; round <= 10; ++round) {
        // Set afresh for each round. Firing the timer uses 0.75 for the key (0.75 × 8 = 6), and
        // the wait that follows the right key finds the list empty and gets 0.0.
        draws_ = {6.0 / 8};
        ASSERT_TRUE(Page().FireKeyboardTimer());
        ASSERT_EQ(Big(s), "Q");
        // A wrong key is counted as an error but neither ends the round nor changes the key asked
        // for.
        if (round == 2) {
            QTest::keyClick(s, Qt::Key_W);
            EXPECT_EQ(Small(s), "Esa no era: pulsa Q.");
            EXPECT_EQ(Big(s), "Q");
        }
        clock_->Advance(300ms);
        QTest::keyClick(s, Qt::Key_Q);
    }
    // (200 + 9 × 300) / 10 = 290.
    EXPECT_EQ(Big(s), "290 ms de media");
    EXPECT_EQ(Small(s), "Mejor 200 ms · 1 error. Pulsa Enter para repetir.");
    const auto entry = PlayerTests::Best("keyboard");
    ASSERT_TRUE(entry.has_value());
    // The stored detail always reads "errores" here, even for one error, while the surface says "1
    // error".
    EXPECT_NE(entry->dump().find("290 ms de media, 1 errores"), std::string::npos) << entry->dump();
}

TEST_F(TestsPageTest, AimHitsMissesAndFlicksFarAway) {
    TrainingSurface* s = Shown("aim");
    // Targets are placed inside the surface, so its size has to be fixed for the distances below
    // to hold.
    s->resize(800, 340);
    auto* mode = Page().TabView("aim")->findChild<QComboBox*>(QStringLiteral("aimMode"));
    mode->setCurrentIndex(2);  // flick
    // This press only starts the run. It is not counted as a click, as the 25 clicks at the end
    // show.
    Press(s);
    EXPECT_TRUE(Page().AimRunning());
    EXPECT_TRUE(s->Overlay()->isHidden());
    // A miss keeps the target and its clock; 5 misses in all.
    const QPointF first = Page().AimCentre();
    clock_->Advance(100ms);
    // 26 pixels from the centre misses and 25, pressed further down, hits, which pins the edge of
    // the target from both sides.
    Press(s, first + QPointF(26, 0));  // presses land on whole pixels
    EXPECT_EQ(Page().AimCentre(), first);
    for (int i = 0; i < 4; ++i) Press(s, first + QPointF(0, 26));
    // The second target: a near candidate 29 times, then the 30th whatever it is.
    for (int i = 0; i < 29; ++i) draws_.insert(draws_.end(), {0.0, 0.0});
    // Half the height away is still near, but the 30th candidate ends the search. The draws being
    // used up afterwards shows that all 60 were taken.
    draws_.insert(draws_.end(), {0.0, 0.5});
    // The first target's clock has now run 200 ms, since the miss after the first 100 ms did not
    // restart it.
    clock_->Advance(100ms);
    Press(s, first + QPointF(25, 0));
    EXPECT_EQ(Page().AimHits(), 1);
    EXPECT_TRUE(draws_.empty());
    // The third: a far candidate is taken at once.
    const QPointF second = Page().AimCentre();
    draws_ = {0.99, 0.99, 0.0, 0.0};
    // The clock has not moved since this target appeared, so the hit takes 0 ms and becomes the
    // fastest.
    Press(s, second);
    // One candidate took two of the four draws, so no second candidate was tried.
    EXPECT_EQ(draws_.size(), 2u);
    EXPECT_GT(std::hypot(Page().AimCentre().x() - second.x(), Page().AimCentre().y() - second.y()), 360);
    // Eighteen more hits at 300 ms each; the twentieth ends the run.
    for (int hit = 3; hit <= 20; ++hit) {
        clock_->Advance(300ms);
        Press(s, Page().AimCentre());
    }
    EXPECT_FALSE(Page().AimRunning());
    EXPECT_FALSE(s->Overlay()->isHidden());
    EXPECT_FALSE(Page().AimTarget()->isVisible());
    // (200 + 0 + 18 × 300) / 20 = 280 ms; 20 hits of 25 clicks.
    EXPECT_EQ(Big(s), "280 ms por diana");
    // The total is 0.2 + 0 + 5.4 = 5.6 s, and 20 hits out of 25 clicks make 80 %.
    EXPECT_EQ(Small(s), "Precisión 80 % (5 fallos) · total 5,6 s · más rápida 0 ms. Pulsa para repetir.");
    EXPECT_EQ(PlayerTests::History("aim_flick"), std::vector<double>{280});
    EXPECT_TRUE(PlayerTests::History("aim").empty());
}

TEST_F(TestsPageTest, TrackingRecordsItsRealShareAndLeavingAbandonsTheRun) {
    TrainingSurface* s = Shown("tracking");
    s->resize(600, 340);
    // Starts with the pointer in the corner, away from the circle, so the first sample of a run is
    // off target.
    Press(s, {0, 0});
    EXPECT_TRUE(Page().TrackingRunning());
    ASSERT_NE(Page().TrackingCircle(), nullptr);
    // Leaving mid-run: nothing stored, the start overlay back.
    Page().TrackingTick();
    Page().Show("aim");
    EXPECT_FALSE(Page().TrackingRunning());
    EXPECT_FALSE(s->Overlay()->isHidden());
    EXPECT_TRUE(Page().TrackingCircle()->isHidden());
    EXPECT_EQ(Big(s), "Pulsa para empezar");
    EXPECT_TRUE(PlayerTests::History("tracking").empty());

    // A fresh run, on target for the first 4 samples of 8.
    Page().Show("tracking");
    Press(s, {0, 0});
    for (int i = 0; i < 8; ++i) {
        clock_->Advance(16ms);
        // The tick moves the circle and samples the pointer left by the previous turn of the loop.
        // The moves of turns 0 to 3 are therefore judged by ticks 2 to 5.
        Page().TrackingTick();
        const QPoint corner = Page().TrackingCircle()->pos();
        // pos() is the circle's top left corner, so 27 pixels right and down of it lies inside the
        // circle.
        Move(s, i < 4 ? QPointF(corner) + QPointF(27, 27) : QPointF(0, 0));
        // The next tick judges the position the pointer has now.
    }
    clock_->Advance(15s);
    Page().TrackingTick();
    EXPECT_FALSE(Page().TrackingRunning());
    // The tick that ends the run adds no sample. The share is 4 of 8, or 50 %.
    EXPECT_EQ(Page().TrackingSamples(), 8);
    // Ticks 2 to 5 find the pointer where the circle was a tick before
    // (closer than its radius); the first and the last three do not.
    EXPECT_EQ(PlayerTests::History("tracking"), std::vector<double>{50});
    EXPECT_EQ(Big(s), "50 % en el objetivo");
    EXPECT_EQ(Small(s), "normal. Pulsa para repetir.");
}

TEST_F(TestsPageTest, TheFastSpeedStoresUnderItsOwnKey) {
    TrainingSurface* s = Shown("tracking");
    auto* speed = Page().TabView("tracking")->findChild<QComboBox*>(QStringLiteral("trackingSpeed"));
    speed->setCurrentIndex(2);
    Press(s, {0, 0});
    // The whole run passes before the first tick, so it ends with no samples. That must give a
    // share of 0 and not a division by zero.
    clock_->Advance(15s);
    Page().TrackingTick();
    EXPECT_EQ(PlayerTests::History("tracking_fast"), std::vector<double>{0});
    EXPECT_TRUE(PlayerTests::History("tracking").empty());
    EXPECT_EQ(Best("tracking"), "—");
}

TEST_F(TestsPageTest, PollingUsesWhatWasCountedWhenTheTabWasLeftAndRefusesWithoutRawInput) {
    TrainingSurface* s = Shown("hardware");
    Btn* measure = testing::ButtonIn(Page().TabView("hardware"), "Medir");
    ASSERT_NE(measure, nullptr);
    // winId() makes Qt create the native window, so there is a handle to register the mouse with.
    Page().View()->window()->winId();
    testing::Click(measure);
    ASSERT_TRUE(Page().Polling());
    EXPECT_EQ(registers_, 1);
    EXPECT_FALSE(measure->isEnabled());
    // The stamps run ahead on a local time of their own; only clock_ moves the countdown.
    Clock::MonoTime at = Clock::Monotonic();
    for (int i = 0; i < 300; ++i) Page().AddPollingStamp(at += 1ms);
    clock_->Advance(1s);
    Page().PollingTick();
    EXPECT_EQ(Big(s), "4,0 s");
    EXPECT_EQ(Small(s), "Mueve el mouse… 300 lecturas");
    // Leaving the tab stops the counting; the countdown goes on.
    Page().Show("sens");
    EXPECT_EQ(unregisters_, 1);
    for (int i = 0; i < 300; ++i) Page().AddPollingStamp(at += 4ms);
    // With the second already gone this makes 5 s, so the test finishes although its tab is not
    // shown.
    clock_->Advance(4s);
    Page().PollingTick();
    EXPECT_FALSE(Page().Polling());
    EXPECT_TRUE(measure->isEnabled());
    EXPECT_EQ(Big(s), "1000 Hz");
    EXPECT_EQ(Small(s), "Tu mouse informa ≈ 1000 veces por segundo.");
    EXPECT_EQ(PlayerTests::History("polling"), std::vector<double>{1000});

    // Windows refused (the Linux build always does).
    mouseAccepted_ = false;
    Page().Show("hardware");
    testing::Click(measure);
    EXPECT_FALSE(Page().Polling());
    ASSERT_FALSE(toasts_.empty());
    EXPECT_EQ(toasts_.back(), (ToastSeen{"Windows no permitió leer la entrada sin procesar del mouse.", "bad"}));
    // A refusal leaves the button enabled, so the test can be tried again.
    EXPECT_TRUE(measure->isEnabled());
}

TEST_F(TestsPageTest, ThePollingAdviceAndNoRate) {
    TrainingSurface* s = Shown("hardware");
    Btn* measure = testing::ButtonIn(Page().TabView("hardware"), "Medir");
    testing::Click(measure);
    // No stamp was added at all, so there is no rate to show, and nothing is stored.
    clock_->Advance(5s);
    Page().PollingTick();
    EXPECT_EQ(Big(s), "— Hz");
    EXPECT_EQ(Small(s), "No hubo suficiente movimiento. Mueve el mouse sin parar durante los 5 s.");
    EXPECT_TRUE(PlayerTests::History("polling").empty());
    testing::Click(measure);
    Clock::MonoTime at = Clock::Monotonic();
    // One reading each 3 ms is 1000 / 3 ≈ 333 Hz. The large text keeps the measured rate, while
    // the sentence names 250, the nearer of the usual 250 and 500.
    for (int i = 0; i < 400; ++i) Page().AddPollingStamp(at += 3ms);
    clock_->Advance(5s);
    Page().PollingTick();
    EXPECT_EQ(Big(s), "333 Hz");
    EXPECT_EQ(Small(s),
              "Tu mouse informa ≈ 250 veces por segundo. Si tu mouse lo permite, súbelo a 1000 Hz en su "
              "programa.");
}

TEST_F(TestsPageTest, TheMonitorCardReadsOnAWorkerAndOffersTheSettings) {
    monitor_ = RefreshReading{60, 144, 1920, 1080};
    Shown("hardware");
    // The reading comes back from a worker, so the card can only be looked for after its first
    // paint.
    ASSERT_TRUE(WaitUntil([this] { return page_->MonitorPaints() >= 1; }));
    QWidget* tab = Page().TabView("hardware");
    QWidget* bad = tab->findChild<QWidget*>(QStringLiteral("monitor:bad"));
    ASSERT_NE(bad, nullptr);
    QStringList texts;
    for (TextBlock* t : bad->findChildren<TextBlock*>()) texts << t->text();
    EXPECT_TRUE(texts.contains("Tu monitor está a 60 Hz pero admite 144 Hz"));
    testing::Click(testing::ButtonIn(bad, "Abrir configuración"));
    EXPECT_EQ(opened_, std::vector<std::string>{"ms-settings:display-advanced"});

    // Zeros stand for a monitor that could not be read. The card becomes a note, with no rate
    // shown.
    monitor_ = RefreshReading{0, 0, 0, 0};
    testing::Click(testing::ButtonIn(tab, "Volver a leer"));
    ASSERT_TRUE(WaitUntil([this] { return page_->MonitorPaints() >= 2; }));
    EXPECT_NE(tab->findChild<QWidget*>(QStringLiteral("monitor:info")), nullptr);
    EXPECT_EQ(tab->findChild<QWidget*>(QStringLiteral("monitorHz")), nullptr);
}

TEST_F(TestsPageTest, TheConverterFollowsEveryChangeAndHintsAtBadInput) {
    Shown("sens");
    QWidget* tab = Page().TabView("sens");
    auto text = [tab](const char* name) {
        auto* t = tab->findChild<TextBlock*>(QString::fromLatin1(name));
        // A missing block gives an empty text, so the check fails with a message instead of a
        // crash.
        return t ? t->text() : QString();
    };
    EXPECT_EQ(text("sensCm"), "52,0 cm/360°");
    // The product of DPI and sensitivity. At the end a sensitivity of 1.2 gives 960, so the DPI
    // box starts at 800 and the sensitivity at 1.
    EXPECT_EQ(text("sensEdpi"), "eDPI 800 · sensibilidad baja");
    EXPECT_TRUE(text("sensOthers").contains("Valorant                     0,314"));
    EXPECT_TRUE(text("sensOthers").contains("Overwatch 2                  3,333"));
    EXPECT_TRUE(text("sensOthers").contains("Deadlock                     0,5"));
    auto* sens = tab->findChild<QLineEdit*>(QStringLiteral("sensValue"));
    // Empty, not a number, zero and negative all lead to the same hint.
    for (const char* bad : {"", "abc", "0", "-1"}) {
        sens->setText(QString::fromLatin1(bad));
        EXPECT_EQ(text("sensHint"), "Escribe tu DPI y tu sensibilidad con números (por ejemplo 800 y 1,2).") << bad;
    }
    // The comma and the point must be read as the same number, whatever the culture; 800 × 1.2 =
    // 960.
    sens->setText("1,2");
    const QString comma = text("sensCm");
    sens->setText("1.2");
    EXPECT_EQ(text("sensCm"), comma);
    EXPECT_EQ(text("sensEdpi"), "eDPI 960 · sensibilidad baja");
}

TEST_F(TestsPageTest, StatePictures) {
    Th::ApplyResources(testing::App());
    // Takes the style sheet off the application at the end of the test, also on an early return,
    // so that later tests do not run with it.
    struct Unstyle {
        ~Unstyle() { testing::App().setStyleSheet(QString()); }
    } unstyle;
    QWidget* view = Page().View();
    for (const QString& tab : Page().TabKeys()) {
        Page().Show(tab);
        if (tab == u"hardware") WaitUntil([this] { return page_->MonitorPaints() >= 1; });
        EXPECT_TRUE(testing::SavePagePicture(view, "tests-" + tab + "-start"));
    }
    // Mid-run and after a run.
    TrainingSurface* reaction = Shown("reaction");
    Press(reaction);
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-reaction-waiting"));
    Page().FireReactionTimer();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-reaction-go"));
    // The first attempt is made by hand for the pictures above, and the series adds the other four
    // of the five.
    clock_->Advance(200ms);
    Press(reaction);
    ReactionSeries(reaction, {210, 190, 230, 205});
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-reaction-after"));

    TrainingSurface* aim = Shown("aim");
    aim->resize(876, 340);
    draws_ = {0.4, 0.3};
    Press(aim);
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-aim-running"));
    // The draws put each target somewhere else, from 0.1 to 0.86 across and from 0.8 down to 0.23
    // in height.
    for (int hit = 0; hit < 20; ++hit) {
        clock_->Advance(420ms);
        draws_ = {0.1 + hit * 0.04, 0.8 - hit * 0.03};
        Press(aim, Page().AimCentre());
    }
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-aim-after"));
    TrainingSurface* tracking = Shown("tracking");
    Press(tracking, {0, 0});
    clock_->Advance(3s);
    Page().TrackingTick();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-tracking-running"));
    // 3 s have gone already, so this passes the end of the run and the tick closes it.
    clock_->Advance(15s);
    Page().TrackingTick();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-tracking-after"));

    TrainingSurface* keyboard = Shown("keyboard");
    QTest::keyClick(keyboard, Qt::Key_Return);
    Page().FireKeyboardTimer();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-keyboard-running"));
    for (int round = 0; round < 10; ++round) {
        draws_ = {0.0};  // W
        // The timer of the first round was already fired for the picture above.
        if (round > 0) Page().FireKeyboardTimer();
        clock_->Advance(std::chrono::milliseconds(250 + round * 7));
        QTest::keyClick(keyboard, Qt::Key_W);
    }
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-keyboard-after"));
    TrainingSurface* clicks = Shown("clicks");
    for (int i = 0; i < 12; ++i) {
        Press(clicks);
        clock_->Advance(150ms);
    }
    Page().ClicksTick();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-clicks-running"));
    // Longer than either duration the box offers in these tests, so the tick ends the run
    // whichever is chosen.
    clock_->Advance(10s);
    Page().ClicksTick();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-clicks-after"));

    // Measuring, then the polling refusal, an unreadable monitor and the converter's hint.
    Shown("hardware");
    testing::Click(testing::ButtonIn(Page().TabView("hardware"), "Medir"));
    Clock::MonoTime at = Clock::Monotonic();
    for (int i = 0; i < 1200; ++i) Page().AddPollingStamp(at += 1ms);
    clock_->Advance(1800ms);
    Page().PollingTick();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-hardware-measuring"));
    // 1.8 + 4 = 5.8 s, past the 5 s the measurement lasts.
    clock_->Advance(4s);
    Page().PollingTick();
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-hardware-after"));
    // Set only after the measurement has ended, so that the next press of "Medir" is the one
    // refused.
    mouseAccepted_ = false;
    monitor_ = RefreshReading{};
    Shown("hardware");
    testing::Click(testing::ButtonIn(Page().TabView("hardware"), "Volver a leer"));
    WaitUntil([this] { return page_->MonitorPaints() >= 2; });
    testing::Click(testing::ButtonIn(Page().TabView("hardware"), "Medir"));
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-hardware-refused"));
    Shown("sens");
    Page().TabView("sens")->findChild<QLineEdit*>(QStringLiteral("sensValue"))->setText("abc");
    EXPECT_TRUE(testing::SavePagePicture(view, "tests-sens-hint"));
}

// The program's own window builds the page; on Linux the polling test is refused.
class TestsPageWindow : public testing::RealWindow {};

// No host is scripted here, so the refusal comes from the program's own code. It must give the
// same message and kind as the fixture's refusal does, and leave no measurement running.
TEST_F(TestsPageWindow, TheWindowsPageRefusesThePollingTestOnLinux) {
    Open();
    auto* page = Show<TestsPage>("tests");
    ASSERT_NE(page, nullptr);
    page->Show("hardware");
    testing::Click(testing::ButtonIn(page->TabView("hardware"), "Medir"));
    ASSERT_TRUE(ToastArrived(1));
    EXPECT_EQ(Seen().back().message, "Windows no permitió leer la entrada sin procesar del mouse.");
    EXPECT_EQ(Seen().back().kind, "bad");
    EXPECT_FALSE(page->Polling());
}

}  // namespace
}  // namespace kz::ui
