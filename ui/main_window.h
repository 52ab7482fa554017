#pragma once
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/online/updates.h"
#include "ui/admin_gate.h"
#include "ui/event.h"
#include "ui/main_window_services.h"
#include "ui/palette_entry.h"
#include "ui/toasts.h"

class QCloseEvent;
class QScrollArea;
class QStackedLayout;
class QSystemTrayIcon;
class QTimer;

namespace kz {
struct LiveSample;
}

namespace kz::ui {

class Border;
class Btn;
class CommandPalette;
class LiveChart;
class ModalLayer;
class NavItem;
class OverlayWindow;
struct OverlayHost;
class Page;
class TextBlock;
class ToastStack;

// The one application window: the sidebar with the grouped pages, the top
// bar, the page host, the live inspector, the toasts and the modal layer,
// and the live state the pages read.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    using PageGroups = std::vector<std::pair<QString, std::vector<std::shared_ptr<Page>>>>;

    // What the window is built from; tests replace the pages and the
    // elevation service.
    struct Options {
        // The sidebar groups and their pages, in order; empty: the page table.
        std::function<PageGroups()> pages;
        ElevationService elevation = ElevationService::System();
        // What the tick, the actions and the closing call; none: the machine's.
        std::optional<BackgroundServices> services;
        // The tick's period; none: from "monitor_interval". Tests that call
        // Tick() themselves pass a period that never comes.
        std::optional<int> tickMs;
    };

    MainWindow();
    explicit MainWindow(Options options);
    ~MainWindow() override;

    // ---- Live state read by the pages and the overlay.
    std::optional<kz::Snapshot> Snapshot;
    std::shared_ptr<const LiveSample> LastSample;
    std::deque<std::shared_ptr<const LiveSample>> Samples;  // oldest first
    Event<const LiveSample&> Sampled;
    Event<const kz::Snapshot&> SnapshotReady;
    std::optional<double> PingAvg;

    PageGroups Groups;
    std::map<QString, std::shared_ptr<Page>> Pages;
    std::map<QString, NavItem*> NavItems;
    Page* Current = nullptr;
    bool InspectorOpen = false;
    bool Restarting = false;
    bool ExitRequested = false;

    // The widget the pages' views are shown in.
    QWidget* PageHost() const { return host_; }
    // Shows the page under `key`; an unknown key does nothing.
    void Navigate(const QString& key);
    // Shows (true), hides (false) or flips (none) the inspector and
    // remembers the choice in the preferences.
    void ToggleInspector(std::optional<bool> show = std::nullopt);
    // Fades the window from its opacity to 1 in 16 ms steps.
    void FadeIn();
    // While still hidden: polishes and lays out the window at its size, then
    // draws it once off screen, a strip at a time between the splash's
    // frames, so that its first real frame finds its text laid out and its
    // glyphs and icons made. Stops once the window is shown.
    void PrepareFirstFrame();
    // Shows the command palette in the modal layer with a fresh list of
    // entries (main_window_palette.cpp); opened again, it starts over.
    void OpenPalette();
    // What the palette finds, in its order: the pages as the sidebar lists
    // them, the usage modes, the four window actions, the catalog's tweaks.
    std::vector<PaletteEntry> PaletteEntries();
    // The palette the layer shows now, or null.
    CommandPalette* ShownPalette() const;
    // The in-game overlay: none until it is first shown, then kept.
    std::unique_ptr<OverlayWindow> Overlay;
    // Shows it when there is none or it is hidden; hides it otherwise.
    void ToggleOverlay();
    // Shows (true) or hides (false) the overlay; shown unelevated, a toast
    // offers the restart as administrator that shows it again.
    void ShowOverlay(bool show);

    void Toast(const QString& message, const QString& kind, std::optional<ToastAction> action = std::nullopt);
    void RequireAdmin(const QString& what, std::function<void()> action = {});
    bool IsElevated() const;
    void CloseLayer();

    // Steps that undo what the session changed, run before an elevated copy
    // starts and at exit (the background work adds them).
    Event<> ShutdownSteps;

    // ---- Background tick and live state (main_window_tick.cpp).
    int TickCount = 0;
    // One job of a kind at a time: set when it starts, cleared on the
    // interface thread once its result or failure was handled.
    bool SampleBusy = false;
    bool PingBusy = false;
    bool WatcherBusy = false;
    bool AlertsBusy = false;
    bool TrialBusy = false;
    bool SnapshotLoading = false;
    bool TurboBusy = false;
    // The game watcher's hook: set by the games subsystem once it is wired;
    // while `tick` is empty the tick starts no watcher job.
    GameWatcherHook Watcher;
    std::optional<PresenceClient> Presence;

    void StartBackground();
    void Tick();
    // The cached snapshot to the callback at once, or one collection at a time.
    void LoadSnapshot(bool force, std::function<void(const kz::Snapshot&)> callback = {});
    void ShowSample(const LiveSample& sample);
    void RefreshBadges();
    void ApplyModeRuntime();
    void UpdatePresence();
    void SetDiscord(bool on);
    void ModeClick();
    QTimer* TickTimer() const { return tick_; }
    // The try-out flag shared with the modes and history pages; clearing it
    // lets a closing that waits for the rollback go on.
    void SetTrialBusy(bool busy);

    // ---- Actions, tray, updates and closing (main_window_actions.cpp).
    std::optional<Release> PendingRelease;
    QSystemTrayIcon* Tray = nullptr;

    void RunAction(const QString& action);
    void ToggleTurbo();
    void SetupTray();
    void ShowNormal();
    void CheckUpdates();
    // Sign-out or shut-down of Windows: no questions, the restore steps.
    void OnSessionEnd();
    // Whether the restore steps have run (they run once).
    bool ShutDown() const { return shutDown_; }
    // The new copy did not start after the restore steps: this one goes on,
    // with what the steps stopped started again.
    void ResumeAfterShutdown();

    // ---- The frame's controls.
    QWidget* Host() const { return host_; }
    TextBlock* Crumb() const { return crumb_; }
    ToastStack* Toasts() const { return toasts_; }
    ModalLayer* Layer() const { return layer_; }
    QWidget* Inspector() const { return inspector_; }
    Btn* TurboButton() const { return turbo_; }
    Btn* OverlayButton() const { return overlay_; }
    Border* ModeBadge() const { return modeBadge_; }
    Border* UpdateBadge() const { return updateBadge_; }
    QWidget* SearchBox() const { return search_; }
    QWidget* ElevationBadge() const { return elevationBadge_; }
    // The text shown in the host when a page's view could not be built.
    static QString BuildErrorText(const QString& message);

    // The top-bar labels for the window's width (also the width handler).
    void ApplyWidthRule();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // One strip of PrepareFirstFrame's drawing, from `top` down.
    void DrawAheadFrom(int top);
    void BuildPages(const Options& options);
    QWidget* BuildSidebar();
    // A scroll view measures (and so styles) its content as soon as it gets
    // it, and every later move of a styled subtree styles it again: the frame's
    // scroll views get their content once the frame is in the window.
    void PutInScroll(QScrollArea* scroll, QWidget* content);
    void FillScrolls();
    NavItem* MakeNavItem(Page& page);
    void PaintNav();
    // Scrolls the sidebar so that the current page's item is in view.
    void RevealActiveNavItem();
    QWidget* BuildTopBar();
    QWidget* SearchContent();
    QWidget* BuildInspector();
    bool OnKey(int key, Qt::KeyboardModifiers modifiers);
    void ShowInHost(QWidget* view);
    void PlaceOverlays();
    // The tick's jobs and their continuations.
    void StartSample();
    void StartPing();
    void StartWatcher();
    void StartAlerts();
    void StartTrialRollback(const std::string& expiredBatchId);
    void ShowAlert(const Alert& alert);
    void FreeMemory();
    void StartTurbo();
    // Runs `next` once no try-out job runs (at once when none does).
    void WhenTrialIdle(std::function<void()> next);
    void SettleTrialAndExit(bool keep);
    // The restore steps, in their order; once.
    void RunRestoreSteps();
    // The restore steps, then the elevated copy with `argumentLine`; when it
    // does not start, this one goes on. Whether it started.
    bool RelaunchElevated(std::string_view argumentLine);
    // The overlay's own restart as administrator, with "--overlay".
    void RelaunchForOverlay();
    // What the overlay reads of this window and the machine.
    OverlayHost OverlayServices();

    BackgroundServices services_;
    int tickMs_ = 2000;
    QTimer* tick_ = nullptr;
    std::vector<std::function<void()>> afterTrial_;
    bool shutDown_ = false;
    bool closingAsked_ = false;
    // The restore steps hid the overlay; a restart that did not happen shows it again.
    bool overlayBeforeShutdown_ = false;

    ElevationService elevation_;
    std::unique_ptr<AdminGate> gate_;
    QWidget* host_ = nullptr;
    QStackedLayout* hostStack_ = nullptr;
    std::vector<std::pair<QScrollArea*, QWidget*>> pendingScrolls_;
    QScrollArea* navScroll_ = nullptr;
    QPointer<QWidget> hostError_;
    TextBlock* crumb_ = nullptr;
    ToastStack* toasts_ = nullptr;
    ModalLayer* layer_ = nullptr;
    QWidget* inspector_ = nullptr;
    Btn* turbo_ = nullptr;
    Btn* overlay_ = nullptr;
    Border* modeBadge_ = nullptr;
    Border* updateBadge_ = nullptr;
    QWidget* search_ = nullptr;
    QWidget* elevationBadge_ = nullptr;
    QTimer* fade_ = nullptr;
    bool darkened_ = false;
    QPointer<CommandPalette> palette_;

public:
    // The inspector's charts and texts, written by the background tick.
    LiveChart* CpuChart = nullptr;
    LiveChart* MemoryChart = nullptr;
    LiveChart* GpuChart = nullptr;
    TextBlock* CpuText = nullptr;
    TextBlock* MemoryText = nullptr;
    TextBlock* GpuText = nullptr;
    TextBlock* DiskNetText = nullptr;
    TextBlock* TempText = nullptr;
    TextBlock* PingText = nullptr;
    TextBlock* ModeText = nullptr;
};

}  // namespace kz::ui
