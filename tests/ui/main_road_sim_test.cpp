// The program's own window on a fresh simulated machine, driven as a user
// drives it: the pages come from the page table with the services the window
// builds for them, and only time, elevation and the process's exit stand in.
// Each test checks the machine and the state document afterwards.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/analysis/findings.h"
#include "core/engine/apply_work.h"
#include "core/engine/catalog.h"
#include "core/engine/engine.h"
#include "core/engine/modes.h"
#include "core/games/game_watcher.h"
#include "core/platform/clock.h"
#include "core/platform/registry.h"
#include "core/storage/state.h"
#include "tests/support/unwritable_state.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/expander.h"
#include "ui/main_window.h"
#include "ui/page_registry.h"
#include "ui/pages/account/settings_page.h"
#include "ui/pages/optimization/history_page.h"
#include "ui/pages/optimization/lazy_expander.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/progress.h"
#include "ui/switch.h"
#include "ui/toasts.h"

namespace kz::ui {
namespace {

using testing::Applied;
using testing::ButtonIn;
using testing::Click;
using testing::WaitUntil;

// SetUp writes GameDVR_Enabled under this key and DvrValue reads it back, so both have to use the
// same path.
constexpr const char* kGameConfig = "System\\GameConfigStore";
constexpr const char* kDvrTweak = "perf_gamedvr";

// Returns -1 when the value is missing, so a comparison with 0 or 1 fails in the test report.
// std::get throws if the value is held as another type than a 64-bit integer.
std::int64_t DvrValue() {
    const auto value = Reg::Get(Hive::CurrentUser, kGameConfig, "GameDVR_Enabled");
    return value ? std::get<std::int64_t>(*value) : -1;
}

// Starts each test with Game DVR on, so DvrValue goes from 1 to 0 when the tweak is applied and
// back to 1 when it is undone. Opening the window, finding toasts and answering confirmations come
// from RealWindow.
class MainRoad : public testing::RealWindow {
protected:
    void SetUp() override {
        RealWindow::SetUp();
        // Game DVR on, so the tweak that switches it off has work to do.
        ASSERT_TRUE(Reg::Set(Hive::CurrentUser, kGameConfig, "GameDVR_Enabled", RegKind::Dword, 1));
    }

    // Opens the window on the tweaks page, switches Game DVR on, applies it
    // and waits for the run's summary (the toast that offers the try-out).
    void ApplyGameDvr() {
        // A failing ASSERT leaves just this helper, not the test that called it. Callers therefore
        // wrap the call in ASSERT_NO_FATAL_FAILURE, or they would go on to use a toast that does
        // not exist.
        Open();
        auto* page = Show<TweaksPage>("tweaks");
        ASSERT_NE(page, nullptr);
        // Nothing is clicked until the pre-check is done, so the click meets a row whose state has
        // been worked out.
        ASSERT_TRUE(WaitUntil([&] { return page->PreCheckDone(); }));
        Click(page->RowOf(kDvrTweak)->findChild<Switch*>("tweakSwitch"));
        Click(page->ApplyButton());
        ConfirmWithClick();
        ASSERT_TRUE(WaitUntil([&] { return ToastStarting("1 correctos.") != nullptr; }));
    }

    // A missing row or badge gives a fixed text instead of a null access, so a wait on the badge
    // simply times out and prints that text.
    static QString BadgeOf(TweaksPage& page, const std::string& id) {
        QWidget* row = page.RowOf(id);
        QWidget* badge = row ? row->findChild<QWidget*>("stateBadge") : nullptr;
        return badge ? badge->property("badgeText").toString() : QStringLiteral("(sin insignia)");
    }
};

TEST_F(MainRoad, TheWindowFillsEveryServiceOfThePages) {
    MainWindow& window = Open();
    // Missing lists the names of the services that have no function set, so an empty list means a
    // page can call each one it covers.
    EXPECT_EQ(PageServices(&window).Missing(), std::vector<std::string>{});
    WindowServices partial;
    partial.Toast = [](const QString&, const QString&) {};
    const std::vector<std::string> missing = partial.Missing();
    // One service is set and 15 names remain, so Missing covers 16. A further service covered
    // there changes this number, and the checks below look at single names so that a wrong list of
    // the right length still fails.
    EXPECT_EQ(missing.size(), 15u);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "RunAction"), 1);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "Reveal"), 1);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "FocusTweak"), 1);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "ToastWithAction"), 1);
    EXPECT_EQ(std::count(missing.begin(), missing.end(), "Toast"), 0);
}

TEST_F(MainRoad, MarkingOneTweakAndApplyingItChangesTheMachineAndOffersTheTryOut) {
    Open();
    auto* page = Show<TweaksPage>("tweaks");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return page->PreCheckDone(); }));
    ASSERT_EQ(BadgeOf(*page, kDvrTweak), "Disponible");

    Click(page->RowOf(kDvrTweak)->findChild<Switch*>("tweakSwitch"));
    // The label counts the marks, so one click on the switch must have left exactly one change
    // pending.
    ASSERT_EQ(page->ApplyButton()->LabelText(), "Aplicar 1 cambios");
    Click(page->ApplyButton());
    ConfirmWithEnter();

    ASSERT_TRUE(WaitUntil([&] { return ToastStarting("1 correctos.") != nullptr; }))
        << ToastTexts().join(" | ").toStdString();
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
    // The result is checked in three places: the registry value, the record of applied tweaks, and
    // the badge. The badge gets a wait of its own because the page may repaint after the toast has
    // appeared.
    EXPECT_EQ(DvrValue(), 0);
    EXPECT_TRUE(Applied(kDvrTweak));
    ASSERT_TRUE(WaitUntil([&] { return BadgeOf(*page, kDvrTweak) == "Aplicado"; }))
        << BadgeOf(*page, kDvrTweak).toStdString();

    // The try-out offer starts a try-out of that batch.
    ToastCard* offer = ToastStarting("1 correctos.");
    // Both pointers are asserted before the click, since a null would crash the whole test program
    // instead of failing this test.
    ASSERT_NE(offer, nullptr);
    ASSERT_NE(offer->ActionButton(), nullptr);
    Click(offer->ActionButton());
    ASSERT_TRUE(WaitUntil([&] { return Engine::CurrentTrial().has_value(); }));
    EXPECT_TRUE(WaitUntil([&] { return ToastTexts().contains(QString::fromUtf8(ApplyWork::kTrialStarted)); }))
        << ToastTexts().join(" | ").toStdString();
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();

    // "Deshacer este ajuste" in the row's details reverts it.
    auto* details = page->RowOf(kDvrTweak)->findChild<LazyExpander*>("tweakDetails");
    ASSERT_NE(details, nullptr);
    Click(details->HeaderArea());
    // The undo button is searched for once the section reports itself open, not right after the
    // click on its header.
    ASSERT_TRUE(WaitUntil([&] { return details->IsOpen(); }));
    Click(details->Content()->findChild<Btn*>("tweakUndo"));
    ConfirmWithClick();
    ASSERT_TRUE(WaitUntil([&] { return !Applied(kDvrTweak); }));
    // Back at the 1 that SetUp wrote, so the undo restored the earlier value rather than just
    // dropping the record.
    EXPECT_EQ(DvrValue(), 1);
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
}

// After an apply run the list stays where the user had scrolled it.
TEST_F(MainRoad, TheTweakListKeepsItsPlaceAfterAnApply) {
    Open();
    auto* page = Show<TweaksPage>("tweaks");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return page->PreCheckDone(); }));
    // findChild looks at descendants and not at the object itself, so the cast covers a view that
    // is the scroll area.
    auto* scroll = page->View()->findChild<QScrollArea*>() ? page->View()->findChild<QScrollArea*>()
                                                           : qobject_cast<QScrollArea*>(page->View());
    ASSERT_NE(scroll, nullptr);
    QScrollBar* bar = scroll->verticalScrollBar();
    // Until the rows are laid out the bar has little or no range, and a position set then would be
    // cut back to it.
    ASSERT_TRUE(WaitUntil([&] { return bar->maximum() > 400; })) << bar->maximum();
    // A row in the middle of the list, scrolled to the top of the view.
    const std::vector<QWidget*> rows = page->Rows();
    ASSERT_GT(rows.size(), 6u);
    QWidget* row = rows[rows.size() / 2];
    // The id is kept rather than the widget, because a repaint replaces the rows; RowOf(id) then
    // finds the row that exists at that moment.
    const std::string id = row->property("tweakId").toString().toStdString();
    bar->setValue(row->mapTo(scroll->widget(), QPoint(0, 0)).y() - 40);
    // Read back instead of reusing the computed number, because setValue limits it to the bar's
    // range. The two checks that follow make sure the place is neither near the top nor at the
    // very end.
    const int place = bar->value();
    ASSERT_GT(place, 100);
    ASSERT_LT(place, bar->maximum());

    Click(page->RowOf(id)->findChild<Switch*>("tweakSwitch"));
    Click(page->ApplyButton());
    ConfirmWithEnter();
    // No marks left and the strip hidden together tell that the run is over, without relying on a
    // toast.
    ASSERT_TRUE(WaitUntil([&] { return page->PendingMarks().Empty() && page->Strip()->isHidden(); }));
    // The prefix is enough here: the row is whichever one lies in the middle, and its badge may
    // say more than the one word.
    ASSERT_TRUE(WaitUntil([&] { return BadgeOf(*page, id).startsWith("Aplicado"); }))
        << BadgeOf(*page, id).toStdString();
    // Several passes let queued layout and scroll work run before the position is read.
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    // The tolerance of 60 allows small changes in row height. A drop to the top is still caught,
    // since place is above 100 and would be missed by more than that.
    EXPECT_NEAR(bar->value(), place, 60) << "of " << bar->maximum();

    // The list is painted again while a row's switch has the keyboard focus
    // (the run's end and its in-progress timer do this): the rows it takes
    // down must not hand the focus down the list, which scrolls to its end.
    Switch* toggle = page->RowOf(id)->findChild<Switch*>("tweakSwitch");
    toggle->setFocus(Qt::MouseFocusReason);
    ASSERT_TRUE(WaitUntil([&] { return toggle->hasFocus(); }));
    page->Paint();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_NEAR(bar->value(), place, 60) << "of " << bar->maximum();

    // Layout passes that come right after a repaint, before anything else
    // queued runs, find the new rows there: a list measured without them is
    // shorter than the view, and the view drops to the top.
    page->Paint();
    // Delivers only the queued LayoutRequest events, to whatever object they belong to, and leaves
    // the rest waiting. That reproduces a layout pass that comes before the other work a repaint
    // has queued.
    for (int i = 0; i < 4; ++i) QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    EXPECT_NEAR(bar->value(), place, 60) << "of " << bar->maximum();
    for (int i = 0; i < 5; ++i) QApplication::processEvents();
    EXPECT_NEAR(bar->value(), place, 60) << "of " << bar->maximum();
}

TEST_F(MainRoad, ThePresetOptimalThenApplyAppliesWhatItMarked) {
    Open();
    auto* page = Show<TweaksPage>("tweaks");
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return page->PreCheckDone(); }));
    // The preset just marks; the machine changes with the click on the apply button further down.
    Click(ButtonIn(page->View(), "Óptimo"));
    ASSERT_FALSE(page->PendingMarks().Empty());
    std::vector<std::string> marked;
    // The marks pair an id with the wanted state, so entries marked to be switched off are left
    // out of the list.
    for (const auto& [id, on] : page->PendingMarks().All())
        if (on) marked.push_back(id);
    ASSERT_FALSE(marked.empty());

    Click(page->ApplyButton());
    ConfirmWithClick();
    ASSERT_TRUE(WaitUntil([&] { return page->PendingMarks().Empty() && page->Strip()->isHidden(); }));
    ASSERT_TRUE(WaitUntil([&] {
        // The number of successes depends on the catalog, so any toast with the word counts
        // instead of one exact beginning.
        for (const QString& t : ToastTexts())
            if (t.contains("correctos")) return true;
        return false;
    })) << ToastTexts().join(" | ").toStdString();
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
    int applied = 0;
    for (const std::string& id : marked) applied += Applied(id) ? 1 : 0;
    // One applied tweak is enough; the test does not demand that every marked one took effect.
    EXPECT_GT(applied, 0);
    // However many tweaks were marked, the run has to be recorded as a single batch.
    ASSERT_EQ(Engine::History().size(), 1u);
    EXPECT_EQ(Json::Str(Engine::History().back(), "label"), "Optimización manual");
}

TEST_F(MainRoad, TheHistoryPageUndoesOneItemAndThenTheWholeBatch) {
    const Tweak* dvr = Catalog::ById(kDvrTweak);
    const Tweak* nagle = Catalog::ById("lat_nagle");
    ASSERT_TRUE(dvr && nagle);
    // The batch is made through the engine before the window opens, so the page finds it in the
    // history when it is first shown.
    Engine::RecordBatch("Optimización manual", Engine::ChangeMany({dvr, nagle}, true), {});
    ASSERT_TRUE(Applied(kDvrTweak));
    const std::string batchId = Json::Str(Engine::History().back(), "id");

    Open();
    auto* page = Show<HistoryPage>("backup");
    ASSERT_NE(page, nullptr);
    // Looks the card up by its batch id on each call, so the steps after an undo do not hold a
    // pointer to a card the page has replaced.
    auto batchCard = [&] { return page->View()->findChild<QWidget*>(QString::fromStdString("batch:" + batchId)); };
    ASSERT_NE(batchCard(), nullptr);
    // The batch's items sit behind "Ver los 2 ajustes".
    auto* expander = batchCard()->findChild<Expander*>();
    ASSERT_NE(expander, nullptr);
    Click(expander->HeaderBar());
    ASSERT_TRUE(WaitUntil([&] { return expander->Expanded(); }));
    QWidget* item = batchCard()->findChild<QWidget*>(QStringLiteral("item:") + kDvrTweak);
    Click(ButtonIn(item, "Deshacer"));
    ConfirmWithEnter();
    ASSERT_TRUE(WaitUntil([&] { return !Applied(kDvrTweak); }));
    EXPECT_EQ(DvrValue(), 1);
    // Undoing one item must leave its neighbour in the batch applied.
    EXPECT_TRUE(Applied("lat_nagle"));
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();

    // Waits for the button to be there after the single undo. Unlike that undo, this click is
    // followed by no confirmation step.
    ASSERT_TRUE(WaitUntil([&] { return ButtonIn(batchCard(), "Deshacer todo el bloque") != nullptr; }));
    Click(ButtonIn(batchCard(), "Deshacer todo el bloque"));
    ASSERT_TRUE(WaitUntil([&] { return State::AppliedIds().empty(); }));
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
}

TEST_F(MainRoad, SwitchingToAUsageModeAndBackToNormal) {
    // Kept to compare at the end: leaving the mode has to bring back the power plan that was
    // active before it.
    const JsonValue powerBefore = machine_.Get("/power/active");
    Open();
    auto* page = Show<ModesPage>("modes");
    ASSERT_NE(page, nullptr);
    Click(ButtonIn(page->View()->findChild<QWidget*>("mode:gaming"), "Activar"));
    ConfirmWithClick();
    // The id alone is not enough, since the page can still be busy with the switch when the id is
    // already set.
    ASSERT_TRUE(WaitUntil([&] { return Modes::CurrentId() == "gaming" && !page->Switching(); }));
    ASSERT_TRUE(WaitUntil([&] { return ToastStarting("Modo Gaming activo.") != nullptr; }))
        << ToastTexts().join(" | ").toStdString();
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
    EXPECT_FALSE(State::AppliedIds().empty());

    ASSERT_TRUE(
        WaitUntil([&] { return ButtonIn(page->View()->findChild<QWidget*>("mode:normal"), "Activar") != nullptr; }));
    Click(ButtonIn(page->View()->findChild<QWidget*>("mode:normal"), "Activar"));
    ConfirmWithClick();
    // The normal mode is stored as an empty id, not as "normal".
    ASSERT_TRUE(WaitUntil([&] { return Modes::CurrentId().empty() && !page->Switching(); }));
    EXPECT_TRUE(State::AppliedIds().empty());
    EXPECT_EQ(machine_.Get("/power/active"), powerBefore);
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
}

TEST_F(MainRoad, AnExpiredTryOutRollsBackAtTheNextTick) {
    // Installed before the try-out starts, so its start and the later ticks are measured on the
    // same clock.
    ScopedManualClock clock;
    ASSERT_NO_FATAL_FAILURE(ApplyGameDvr());
    Click(ToastStarting("1 correctos.")->ActionButton());
    ASSERT_TRUE(WaitUntil([&] { return Engine::CurrentTrial().has_value(); }));
    ASSERT_EQ(DvrValue(), 0);

    // Not yet: the tick leaves it.
    window_->Tick();
    QApplication::processEvents();
    EXPECT_TRUE(Engine::CurrentTrial().has_value());

    // One second beyond the full length, so the result does not depend on how the exact limit is
    // treated.
    clock->Advance(std::chrono::minutes(ApplyWork::kDefaultTrialMinutes) + std::chrono::seconds(1));
    window_->Tick();
    // TrialBusy has to be false as well, so that the window has finished its part of the rollback
    // before the checks.
    ASSERT_TRUE(WaitUntil([&] { return !Engine::CurrentTrial().has_value() && !window_->TrialBusy; }));
    EXPECT_EQ(DvrValue(), 1);
    EXPECT_FALSE(Applied(kDvrTweak));
    EXPECT_TRUE(NoFailureToast()) << ToastTexts().join(" | ").toStdString();
}

// A try-out whose record the state file refuses never starts, and the window
// says so instead of announcing it.
TEST_F(MainRoad, ATryOutThatCannotBeRecordedSaysSoAndDoesNotStart) {
    ASSERT_NO_FATAL_FAILURE(ApplyGameDvr());
    // Comes after the apply run, which has to record the tweak in the state itself. From here on
    // writing the try-out's record fails.
    test::UnwritableState unwritable;
    Click(ToastStarting("1 correctos.")->ActionButton());
    // Built from pointer and length, so the text does not rely on a terminating zero.
    const QString refused =
        QString::fromUtf8(State::kNotSavedMessage.data(), static_cast<qsizetype>(State::kNotSavedMessage.size()));
    ASSERT_TRUE(WaitUntil([&] { return ToastStarting(refused) != nullptr; })) << ToastTexts().join(" | ").toStdString();
    EXPECT_EQ(ToastStarting(refused)->Kind(), "bad");
    EXPECT_EQ(ToastStarting(QString::fromUtf8(ApplyWork::kTrialStarted.data(),
                                              static_cast<qsizetype>(ApplyWork::kTrialStarted.size()))),
              nullptr);
    EXPECT_FALSE(Engine::CurrentTrial().has_value());
}

// The driver action opens the maker's https page from the shipped settings;
// with no inventory or an unknown maker it shows the text that names the site.
TEST_F(MainRoad, TheDriverActionOpensTheMakersPage) {
    std::vector<std::string> opened;
    BackgroundServices services = Services();
    // Records the address instead of opening a browser.
    services.openUrl = [&opened](const std::string& url) { opened.push_back(url); };
    MainWindow& window = Open(std::move(services));

    kz::Snapshot snapshot;
    snapshot.Gpus.push_back(Gpu{"NVIDIA GeForce RTX 3070", "", "", std::nullopt, ""});
    // Set directly, so the action sees this graphics card without waiting for a real inventory.
    window.Snapshot = snapshot;
    window.RunAction("driver");
    const std::optional<std::string> page = Diagnostics::DriverVendorPage("NVIDIA GeForce RTX 3070");
    ASSERT_TRUE(page);
    EXPECT_TRUE(page->starts_with("https://")) << *page;
    EXPECT_EQ(opened, std::vector<std::string>{*page});
    EXPECT_TRUE(ToastTexts().isEmpty()) << ToastTexts().join(" | ").toStdString();

    // The empty name stands for having no inventory: name[0] is then zero and the snapshot is set
    // to nullopt. In both rounds the list of opened addresses must stay at the one from above.
    for (const char* name : {"Microsoft Basic Display Adapter", ""}) {
        snapshot.Gpus.front().Name = name;
        window.Snapshot = name[0] ? std::optional<kz::Snapshot>(snapshot) : std::nullopt;
        window.RunAction("driver");
        EXPECT_EQ(opened.size(), 1u) << name;
        // value() gives an empty text for an index outside the list, so a missing toast fails the
        // comparison instead of crashing.
        EXPECT_EQ(ToastTexts().value(ToastTexts().size() - 1),
                  QString::fromStdString(Diagnostics::DriverVendorUrl(name)))
            << name;
    }
}

// A restart that does not happen leaves the window working: the tick samples
// again with a new query and the game watcher is resumed and ticks.
class MainRoadResume : public MainRoad {
protected:
    // Puts a real GameWatcher behind counting wrappers. Each wrapper that needs it holds a share
    // of the pointer, so the watcher lives as long as the window keeps one of them.
    MainWindow& OpenWithWatcher() {
        MainWindow& window = Open();
        auto watcher = std::make_shared<GameWatcher>();
        window.Watcher.tick = [this, watcher](const std::vector<GameProfile>& profiles,
                                              const std::optional<GameProfile>& templ) {
            ++watcherTicks_;
            return watcher->Tick(profiles, templ);
        };
        window.Watcher.hasSessions = [watcher] { return !watcher->Sessions().empty(); };
        window.Watcher.stop = [this, watcher] {
            ++watcherStops_;
            watcher->Stop();
        };
        window.Watcher.resume = [this, watcher] {
            ++watcherResumes_;
            watcher->Resume();
        };
        return window;
    }
    // Ticks until a new sample and a watcher pass have come in.
    void ExpectTheTickWorks(MainWindow& window) {
        const std::size_t samples = window.Samples.size();
        const int passes = watcherTicks_;
        // Two ticks, because the plan gives the watcher a pass on every second one; whatever the
        // counter's start, one of two neighbours is even.
        for (int i = 0; i < 2; ++i) {
            window.Tick();
            // Each tick's work is awaited before the next, so both numbers are final when they are
            // compared.
            ASSERT_TRUE(WaitUntil([&] { return !window.SampleBusy && !window.WatcherBusy; }));
        }
        EXPECT_GT(window.Samples.size(), samples);
        EXPECT_GT(watcherTicks_, passes);
    }
    int watcherTicks_ = 0, watcherStops_ = 0, watcherResumes_ = 0;
};

TEST_F(MainRoadResume, ARefusedElevationResumesTheWindow) {
    admin_ = false;
    MainWindow& window = OpenWithWatcher();
    // Shows that ticks work before the restart is tried, so the same call at the end proves a
    // resume and not a first start.
    ExpectTheTickWorks(window);
    bool ran = false;
    // The action is given to the gate as a callback. With elevation refused it must stay uncalled,
    // which the flag records.
    window.RequireAdmin(QStringLiteral("Activar el Modo Juego Turbo"), [&ran] { ran = true; });
    ConfirmWithClick();
    ASSERT_TRUE(WaitUntil([&] { return ToastTexts().contains("Windows canceló el permiso de administrador."); }));
    EXPECT_EQ(relaunches_, 1);
    EXPECT_FALSE(ran);
    EXPECT_EQ(watcherStops_, 1) << "the restore steps ran before the relaunch";
    // One stop and one resume must pair up; a stop without its resume would leave the watcher idle
    // in a window that goes on running.
    EXPECT_EQ(watcherResumes_, 1);
    EXPECT_FALSE(window.ShutDown());
    EXPECT_FALSE(window.Restarting);
    ASSERT_TRUE(window.TickTimer()->isActive());
    ExpectTheTickWorks(window);
    EXPECT_TRUE(window.isVisible());
}

TEST_F(MainRoadResume, AFailedRestartNowResumesTheWindow) {
    MainWindow& window = OpenWithWatcher();
    ExpectTheTickWorks(window);
    auto* settings = Show<SettingsPage>("settings");
    ASSERT_NE(settings, nullptr);
    int exits = 0;
    // Both replacements go in after the page is shown and before the click: the relaunch reports
    // failure, and the exit is counted instead of ending the test program.
    settings->Host().restart.relaunch = [] { return false; };
    settings->Host().restart.exit = [&exits](int) { ++exits; };
    // Changing this setting makes the page offer a restart through a toast, whose button starts
    // the path under test.
    Click(settings->View()->findChild<Switch*>("high_contrast"));
    ToastCard* offer = ToastStarting("Se aplicará el nuevo");
    ASSERT_NE(offer, nullptr);
    ASSERT_NE(offer->ActionButton(), nullptr);
    Click(offer->ActionButton());
    ASSERT_TRUE(WaitUntil([&] { return ToastStarting("No se pudo iniciar de nuevo KORVANE") != nullptr; }));
    EXPECT_EQ(ToastStarting("No se pudo iniciar de nuevo KORVANE")->Kind(), "bad");
    // Leaving after a failed relaunch would end the program with nothing to take its place.
    EXPECT_EQ(exits, 0);
    EXPECT_EQ(watcherStops_, 1);
    EXPECT_EQ(watcherResumes_, 1);
    EXPECT_FALSE(window.ShutDown());
    ASSERT_TRUE(window.TickTimer()->isActive());
    ExpectTheTickWorks(window);
}

}  // namespace
}  // namespace kz::ui
