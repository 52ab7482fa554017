// The in-game overlay through the program's own window on a fresh simulated
// machine: the simulated capture tool, the simulated elevation and the game
// watcher, as a user reaches the overlay.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QMenu>
#include <QSlider>
#include <QTest>
#include <QTimer>

#include <memory>
#include <string>
#include <vector>

#include "core/games/game_watcher.h"
#include "core/platform/win32.h"
#include "core/storage/app_prefs.h"
#include "tests/ui/real_window_sim.h"
#include "ui/btn.h"
#include "ui/main_window_rules.h"
#include "ui/overlay_canvas.h"
#include "ui/overlay_rules.h"
#include "ui/overlay_window.h"
#include "ui/page.h"
#include "ui/toasts.h"

namespace kz::ui {
namespace {

using testing::Click;
using testing::WaitUntil;

// Fixture for tests that reach the overlay through the main window. The helpers change a
// preference, tell whether the overlay is on screen and give the focus back; each test opens the
// window itself, so that it can set its services and preferences first.
class OverlaySim : public testing::RealWindow {
protected:
    // Reads the whole preference object, changes one key and writes the object back, so the other
    // preferences keep their values.
    static void SetPref(const char* key, const JsonValue& value) {
        JsonValue prefs = App::Prefs();
        prefs[key] = value;
        App::SetPrefs(prefs);
    }
    // The overlay is created on first use, so the pointer is null until something shows it and has
    // to be checked before isVisible.
    static bool Shown(MainWindow& window) { return window.Overlay && window.Overlay->isVisible(); }
    // The offscreen platform activates every window it shows (Windows does
    // not activate the overlay): the main window takes the focus back.
    static void Refocus(MainWindow& window) {
        window.activateWindow();
        // A failed ASSERT leaves only this helper, which has to return void for it; the calling
        // test goes on.
        ASSERT_TRUE(WaitUntil([&] { return window.isActiveWindow(); }));
    }
};

TEST_F(OverlaySim, TheForegroundGamesFramesAppearAndEveryEntryTogglesIt) {
    BackgroundServices services = Services();
    // Set before the services are moved into Open, because the tray menu looked up further down
    // needs a tray.
    services.trayAvailable = [] { return true; };
    MainWindow& window = Open(std::move(services));
    EXPECT_FALSE(window.Overlay);

    Click(window.OverlayButton());
    ASSERT_TRUE(Shown(window));
    EXPECT_TRUE(window.Overlay->Capturing()) << "elevated, with the simulated tool";
    EXPECT_EQ(window.OverlayButton()->Kind(), BtnKind::Primary);
    OverlayCanvas* canvas = window.Overlay->Canvas();
    EXPECT_FALSE(canvas->NotElevated);
    // The frames come from a running capture and reach the canvas as time passes, so the test
    // waits for them instead of reading the canvas right after the click.
    ASSERT_TRUE(WaitUntil([&] { return canvas->Fps.has_value() && canvas->Series.size() >= 3; }));
    EXPECT_GT(*canvas->Fps, 30);
    // A 1 % low is demanded only once the graph holds ten points; with a shorter series either
    // outcome passes.
    EXPECT_TRUE(canvas->Low1 || canvas->Series.size() < 10);
    // The foreground window's game, named without ".exe".
    const std::optional<std::string> foreground = ForegroundApp();
    ASSERT_TRUE(foreground);
    // The expected name goes through the same label rule as the canvas, so the test does not
    // depend on which game the simulated machine runs.
    EXPECT_EQ(canvas->App, OverlayRules::AppLabel(*foreground));
    EXPECT_FALSE(canvas->App.endsWith(".exe", Qt::CaseInsensitive));
    // Click-through on its native handle.
    const WId id = window.Overlay->internalWinId();
    // internalWinId gives 0 while no native window exists and, unlike winId, does not create one,
    // so this also proves that showing the overlay made the handle.
    ASSERT_NE(id, 0u);
    // Masking and comparing with the whole constant demands all bits of the style; a plain
    // non-zero test would pass with just one of them set.
    EXPECT_EQ(Win32::GetWindowLongPtr(static_cast<Win32::Hwnd>(id), Win32::kGwlExStyle) & Win32::kClickThroughStyle,
              Win32::kClickThroughStyle);
    EXPECT_TRUE(NoFailureToast());

    // Ctrl+Shift+O hides it and stops the capture.
    Refocus(window);
    // Qt matches a window's shortcuts while that window is active, so without the focus change
    // before it the key could miss.
    QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(Shown(window));
    // Hiding keeps the overlay object alive, so the pointer can still be asked about its capture.
    EXPECT_FALSE(window.Overlay->Capturing());
    EXPECT_EQ(window.OverlayButton()->Kind(), BtnKind::Ghost);

    // The tray's item shows it again, with a fresh capture.
    auto* menu = window.findChild<QMenu*>("trayMenu");
    ASSERT_NE(menu, nullptr);
    QAction* item = nullptr;
    // The item is found by its visible text, so a changed label stops at the null check instead of
    // crashing in trigger.
    for (QAction* action : menu->actions())
        if (action->text() == "Overlay en juego") item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_TRUE(Shown(window));
    EXPECT_TRUE(window.Overlay->Capturing());

    // The palette's entry hides it.
    bool ran = false;
    // The loop does not stop at the first match: two entries with this title would toggle twice
    // and leave the overlay visible. The ran flag tells a missing entry from one that did nothing.
    for (const PaletteEntry& entry : window.PaletteEntries())
        if (entry.title == "Overlay en juego") {
            entry.action();
            ran = true;
        }
    ASSERT_TRUE(ran);
    EXPECT_FALSE(Shown(window));
}

TEST_F(OverlaySim, OverlayAutoShowsItWhenTheWatcherStartsOptimisingAGame) {
    // Stored before the window opens, so it already holds when the first tick runs the watcher.
    SetPref("overlay_auto", true);
    MainWindow& window = Open();
    // The hooks hold the watcher by shared pointer, so it lives as long as the window keeps them,
    // even after this test body has ended.
    auto watcher = std::make_shared<GameWatcher>();
    window.Watcher.tick = [watcher](const std::vector<GameProfile>& profiles, const std::optional<GameProfile>& t) {
        return watcher->Tick(profiles, t);
    };
    window.Watcher.hasSessions = [watcher] { return !watcher->Sessions().empty(); };
    window.Watcher.stop = [watcher] { watcher->Stop(); };
    window.Watcher.detected = [watcher] { return watcher->Detected(); };
    // The watcher runs on even ticks.
    for (int i = 0; i < 2 && !window.WatcherBusy; ++i) window.Tick();
    // WatcherBusy is also false before any round has begun, so the tick count is checked with it
    // to be sure that the even tick was reached.
    ASSERT_TRUE(WaitUntil([&] { return !window.WatcherBusy && window.TickCount >= 2; }));
    ASSERT_FALSE(watcher->Sessions().empty()) << "the simulated machine runs a game with a profile";
    EXPECT_TRUE(Shown(window));
    EXPECT_FALSE(watcher->Detected().empty());
}

TEST_F(OverlaySim, WithoutOverlayAutoTheWatcherLeavesItHidden) {
    MainWindow& window = Open();
    auto watcher = std::make_shared<GameWatcher>();
    window.Watcher.tick = [watcher](const std::vector<GameProfile>& profiles, const std::optional<GameProfile>& t) {
        return watcher->Tick(profiles, t);
    };
    window.Watcher.hasSessions = [watcher] { return !watcher->Sessions().empty(); };
    window.Watcher.stop = [watcher] { watcher->Stop(); };
    for (int i = 0; i < 2; ++i) window.Tick();
    ASSERT_TRUE(WaitUntil([&] { return !window.WatcherBusy && window.TickCount >= 2; }));
    // Without a session the missing overlay would prove nothing about the preference, so a started
    // game is required first.
    ASSERT_FALSE(watcher->Sessions().empty());
    EXPECT_FALSE(window.Overlay);
}

// Not elevated: the warning's restart runs the restore steps (the watcher,
// then the overlay's own stop) before the elevated copy is asked for.
class OverlayRelaunch : public OverlaySim {
protected:
    // Builds the window by hand so that the launch and the watcher's stop and resume all write to
    // events_ in call order. An entry gains "(overlay visible)" if the overlay is still on screen
    // at that moment, so one comparison checks both order and visibility. The starts argument is
    // the answer the elevated launch gives.
    MainWindow& OpenRecording(bool starts) {
        MainWindow::Options options;
        options.elevation = ElevationService{
            [] { return false; },
            [this, starts](std::string_view line) {
                // window_ is read when the hook runs, not when it is built; it is assigned only
                // after the constructor returns, so the hook relies on not being called before
                // that.
                events_.push_back("relanzar " + std::string(line) + (Shown(*window_) ? " (overlay visible)" : ""));
                return starts;
            }};
        options.services = Services();
        // One day between ticks keeps the periodic tick out of the test, so events_ holds what the
        // restart causes.
        options.tickMs = 24 * 3600 * 1000;
        window_ = std::make_unique<MainWindow>(std::move(options));
        window_->Watcher.tick = [](const std::vector<GameProfile>&, const std::optional<GameProfile>&) {
            return std::vector<std::string>{};
        };
        window_->Watcher.stop = [this] {
            events_.push_back(std::string("vigilancia") + (Shown(*window_) ? " (overlay visible)" : ""));
        };
        window_->Watcher.resume = [this] { events_.push_back("reanudar"); };
        window_->show();
        return *window_;
    }
    // Finds the warning by its full text and gives null when no such toast is up; callers assert
    // on the result before they click its button.
    ToastCard* Warning(MainWindow& window) {
        for (ToastCard* t : window.Toasts()->Toasts())
            if (t->Message() == MainWindowRules::OverlayNotElevatedText()) return t;
        return nullptr;
    }
    std::vector<std::string> events_;
};

TEST_F(OverlayRelaunch, TheRestartRunsTheRestoreStepsFirstAndPassesTheOverlaySwitch) {
    MainWindow& window = OpenRecording(true);
    window.ShowOverlay(true);
    ASSERT_TRUE(Shown(window));
    EXPECT_FALSE(window.Overlay->Capturing()) << "no capture without elevation";
    EXPECT_TRUE(window.Overlay->Canvas()->NotElevated);
    ToastCard* warning = Warning(window);
    ASSERT_NE(warning, nullptr);
    EXPECT_EQ(warning->Kind(), "warn");
    ASSERT_NE(warning->ActionButton(), nullptr);
    EXPECT_EQ(warning->ActionButton()->LabelText(), "Reiniciar como administrador");
    Click(warning->ActionButton());
    // The click only sets the restart going, so the test waits for the launch entry, the last one
    // expected.
    ASSERT_TRUE(WaitUntil([&] { return !events_.empty() && events_.back().starts_with("relanzar"); }));
    // The overlay is still visible when the watcher stops and gone when the launch is asked for,
    // which is why only the first entry carries the suffix.
    EXPECT_EQ(events_, (std::vector<std::string>{"vigilancia (overlay visible)", "relanzar --overlay"}));
    EXPECT_TRUE(window.Restarting);
    EXPECT_TRUE(window.ShutDown());
    EXPECT_FALSE(Shown(window));
}

TEST_F(OverlayRelaunch, ARefusedRestartShowsTheOverlayAgainAndSaysSo) {
    MainWindow& window = OpenRecording(false);
    window.ShowOverlay(true);
    ToastCard* warning = Warning(window);
    ASSERT_NE(warning, nullptr);
    Click(warning->ActionButton());
    ASSERT_TRUE(WaitUntil([&] {
        for (ToastCard* t : window.Toasts()->Toasts())
            if (t->Message() == "Windows canceló el permiso de administrador.") return true;
        return false;
    }));
    // One entry more than after an accepted restart: the watcher, already stopped, is resumed once
    // the launch answers false.
    EXPECT_EQ(events_, (std::vector<std::string>{"vigilancia (overlay visible)", "relanzar --overlay", "reanudar"}));
    EXPECT_FALSE(window.Restarting);
    EXPECT_FALSE(window.ShutDown());
    EXPECT_TRUE(Shown(window)) << "shown again after the restart did not happen";
    // Stopping the overlay also stops its refresh timer, so a window that was merely made visible
    // again would show frozen figures.
    EXPECT_TRUE(window.Overlay->RefreshTimer()->isActive());
    EXPECT_EQ(window.OverlayButton()->Kind(), BtnKind::Primary);
}

TEST_F(OverlaySim, TheSettingsPageAppliesTheOverlaysSizeAndOpacityLive) {
    MainWindow& window = Open();
    window.ShowOverlay(true);
    ASSERT_TRUE(Shown(window));
    // The compact size, which applies while no style has been chosen.
    EXPECT_EQ(window.Overlay->size(), QSize(204, 104));
    Page* settings = Show<Page>("settings");
    ASSERT_NE(settings, nullptr);
    auto* style = settings->View()->findChild<QComboBox*>("overlay_style");
    ASSERT_NE(style, nullptr);
    // The property lists the preference keys in the order of the items, so a key's position is the
    // index to select. A missing key gives -1, which the next assertion catches.
    const int full = style->property("kzComboKeys").toStringList().indexOf("full");
    ASSERT_GE(full, 0);
    style->setCurrentIndex(full);
    EXPECT_EQ(window.Overlay->size(), QSize(226, 214));
    EXPECT_EQ(window.Overlay->Canvas()->Style, "full");
    auto* opacity = settings->View()->findChild<QSlider*>("overlay_opacity");
    ASSERT_NE(opacity, nullptr);
    // The slider counts in percent and the canvas in fractions, so 30 becomes 0.3.
    opacity->setValue(30);
    EXPECT_DOUBLE_EQ(window.Overlay->Canvas()->Opacity, 0.3);
}

}  // namespace
}  // namespace kz::ui
