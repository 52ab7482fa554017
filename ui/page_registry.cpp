/*
 * Makes the pages of the main window and the bundles of callbacks through which they reach it.
 * MakePage matches an entry's key, builds the host or services for that page and hands them to its
 * constructor. Two kinds of capture are in use: PageServices and AccountServices hold a QPointer
 * and test it before use, while the hosts in the unnamed namespaces hold a plain pointer and need
 * the window alive when they are called. State such as the snapshot is read from the window when a
 * page asks, not when its host is built.
 */
#include "ui/page_registry.h"

#include <QPointer>
#include <QPromise>

#include "core/analysis/event_providers.h"
#include "core/analysis/health_scan.h"
#include "core/analysis/live_sample.h"
#include "core/analysis/protection.h"
#include "core/games/game_profiles.h"
#include "core/platform/shell.h"
#include "ui/main_window.h"
#include "ui/modal_layer.h"
#include "ui/overlay_window.h"
#include "ui/pages/account/account_page.h"
#include "ui/pages/account/settings_page.h"
#include "ui/pages/analysis/diagnostics_page.h"
#include "ui/pages/analysis/doctor_page.h"
#include "ui/pages/analysis/doctor_scan.h"
#include "ui/pages/analysis/drivers_page.h"
#include "ui/pages/analysis/monitor_page.h"
#include "ui/pages/analysis/pc_analysis_page.h"
#include "ui/pages/games/games_page.h"
#include "ui/pages/games/processes_page.h"
#include "ui/pages/home/dashboard_page.h"
#include "ui/pages/network/network_page.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/fixes_page.h"
#include "ui/pages/optimization/guide_page.h"
#include "ui/pages/optimization/history_page.h"
#include "ui/pages/optimization/latency_page.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/pages/optimization/profiles_page.h"
#include "ui/pages/optimization/reports_page.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/pages/optimization/window_services.h"
#include "ui/pages/performance/game_analysis_page.h"
#include "ui/pages/performance/performance_page.h"
#include "ui/pages/performance/tests_page.h"
#include "ui/pages/tools/apps_page.h"
#include "ui/pages/tools/automation_page.h"
#include "ui/pages/tools/cleaner_page.h"
#include "ui/pages/tools/services_page.h"
#include "ui/pages/tools/startup_page.h"
#include "ui/pages/tools/tools_page.h"
#include "ui/pages/tools/uninstall_page.h"
#include "ui/placeholder_page.h"
#include "ui/progress.h"
#include "ui/toasts.h"

namespace kz::ui {

namespace {

// What a confirmation answers once its window is gone: no.
QFuture<bool> Declined() {
    // The future is already finished when it is returned, so a continuation attached to it has its
    // answer without waiting. The result goes in before finish, because a finished promise takes
    // no more results.
    QPromise<bool> promise;
    promise.start();
    promise.addResult(false);
    promise.finish();
    return promise.future();
}

}  // namespace

// Every call goes through the window at the moment it is made, so the
// services may be built before the window's toasts and layer exist; work that
// finishes after the window closed finds it gone and does nothing.
WindowServices PageServices(MainWindow* window) {
    // The lambdas copy this QPointer, which Qt clears when the window is destroyed; a raw pointer
    // would be left dangling in them.
    QPointer<MainWindow> w(window);
    WindowServices s;
    s.Toast = [w](const QString& message, const QString& kind) {
        if (w) w->Toast(message, kind);
    };
    s.ToastWithAction = [w](const QString& message, const QString& kind, std::optional<ToastAction> action) {
        if (w) w->Toasts()->Toast(message, kind, std::move(action));
    };
    s.Confirm = [w](const QString& title, const QString& body, const QString& ok, bool danger, const QString& cancel,
                    const QStringList& details) {
        // Both branches give a future of bool, so the caller continues in the same way whether the
        // user declined or the window is gone.
        return w ? w->Layer()->Confirm(title, body, ok, danger, cancel, details) : Declined();
    };
    s.ConfirmView = [w](const QString& title, QWidget* body, const QString& ok, bool danger, const QString& cancel,
                        double width) {
        if (w) return w->Layer()->ConfirmView(title, body, ok, danger, cancel, width);
        // With no window there is no dialog to take the widget over, so it is deleted here to
        // avoid a leak. The caller must therefore not use body again without knowing that it still
        // exists.
        delete body;
        return Declined();
    };
    s.RequireAdmin = [w](const QString& what, std::function<void()> action) {
        // The action is moved on to the window; with the window gone it is dropped and does not
        // run.
        if (w) w->RequireAdmin(what, std::move(action));
    };
    s.IsElevated = [w] { return w && w->IsElevated(); };
    // Read at each call, so a page gets the window's current snapshot. Empty when the window has
    // none and also when the window is gone.
    s.CachedSnapshot = [w] { return w ? w->Snapshot : std::nullopt; };
    // The history page's single-item undo goes through the shared apply flow
    // (preview, gate, restore point when risky), without the try-out offer.
    s.ApplyFlow = [w](Progress* strip, std::vector<const Tweak*> enable, std::vector<const Tweak*> disable,
                      const QString& label, std::function<void()> done) {
        // Without a strip to report on or a window to go through, nothing is applied and done is
        // not called.
        if (!strip || !w) return;
        // The services are built anew here and not captured: s is still being filled at this
        // point, so a copy of it would lack the members assigned further down.
        Apply::Run(*strip, std::move(enable), std::move(disable), label, PageServices(w), std::move(done), false);
    };
    s.ApplyModeRuntime = [w] {
        if (w) w->ApplyModeRuntime();
    };
    s.RefreshBadges = [w] {
        if (w) w->RefreshBadges();
    };
    s.TrialBusy = [w] { return w && w->TrialBusy; };
    s.SetTrialBusy = [w](bool busy) {
        if (w) w->SetTrialBusy(busy);
    };
    // Captures no window, so unlike its neighbours it still acts after the window is gone.
    s.OpenFile = [](const std::string& path) { Shell::Open(path); };
    s.RunAction = [w](const QString& action) {
        if (w) w->RunAction(action);
    };
    s.Reveal = [](const std::string& path) { Shell::Reveal(path); };

    s.FocusTweak = [w](const std::string& tweakId) {
        if (!w) return;
        w->Navigate(QStringLiteral("tweaks"));
        // Navigate has to come first, because Current is read as the page it leaves showing. If
        // that is not a TweaksPage, the cast gives null and the focus is skipped.
        if (auto* tweaks = dynamic_cast<TweaksPage*>(w->Current)) tweaks->Focus(tweakId);
    };
    return s;
}

namespace {

// The plain pointer relies on the page not using its host after the window is destroyed; the same
// holds for the hosts below that capture w directly.
SettingsHost Settings(MainWindow* w) {
    SettingsHost h;
    h.toast = [w](const QString& message, const QString& kind, std::optional<ToastAction> action) {
        w->Toasts()->Toast(message, kind, std::move(action));
    };
    h.confirm = [w](const QString& title, const QString& body, const QString& ok, bool danger, const QString& cancel) {
        return w->Layer()->Confirm(title, body, ok, danger, cancel);
    };
    h.navigate = [w](const QString& key) { w->Navigate(key); };
    h.setDiscord = [w](bool on) { w->SetDiscord(on); };
    // Copied once, when the page is made; the page works on its own list from then on.
    for (const auto& [exe, name] : GameProfiles::AppNames) h.closableApps.emplace_back(exe, name);
    // Nothing here links these two callbacks: shutdown raises ShutdownSteps, and resume is a
    // separate call that the page has to make itself.
    h.restart.shutdown = [w] { w->ShutdownSteps.Raise(); };
    h.restart.resume = [w] { w->ResumeAfterShutdown(); };
    h.applyOverlayPrefs = [w] {
        // Overlay is null until the overlay is first shown. Skipping the call then loses nothing,
        // as OverlayWindow reads the preferences in its constructor and again in Start.
        if (w->Overlay) w->Overlay->ApplyPrefs();
    };
    return h;
}

DashboardHost Dashboard(MainWindow* w) {
    DashboardHost h;
    h.snapshot = [w] { return w->Snapshot; };
    h.navigate = [w](const QString& key) { w->Navigate(key); };
    h.runAction = [w](const QString& action) { w->RunAction(action); };
    h.toggleOverlay = [w] { w->ToggleOverlay(); };
    h.subscribeSampled = [w](std::function<void(const DashboardSample&)> handler) {
        // Cuts the sample down to three values, filled by position. The order Cpu, Ram, Gpu has to
        // match the member order of DashboardSample, or figures could be shown under the wrong
        // name.
        w->Sampled.Subscribe([handler](const LiveSample& s) { handler(DashboardSample{s.Cpu, s.Ram, s.Gpu}); });
    };
    h.subscribeSnapshotReady = [w](std::function<void()> handler) {
        // The snapshot is not passed on; a handler that needs it reads it through the host's
        // snapshot callback.
        w->SnapshotReady.Subscribe([handler](const kz::Snapshot&) { handler(); });
    };
    return h;
}

GameAnalysisHost GameAnalysis(MainWindow* w) {
    // Machine has to come first: it returns a whole host, and the assignments below then set the
    // members that go through the window. Assigned earlier, they would be overwritten.
    GameAnalysisHost h = GameAnalysisHost::Machine();
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    // Takes a reason alone. Unlike the other hosts' requireAdmin, it is given no action to pass to
    // the window.
    h.requireAdmin = [w](const QString& what) { w->RequireAdmin(what); };
    h.isElevated = [w] { return w->IsElevated(); };
    h.toggleOverlay = [w] { w->ToggleOverlay(); };
    h.snapshot = [w] { return w->Snapshot; };
    return h;
}

PerformanceHost Performance(MainWindow* w) {
    // Starts from Machine as GameAnalysis does; here toast is the one member routed through the
    // window.
    PerformanceHost h = PerformanceHost::Machine();
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    return h;
}

ToolsHost Tools(MainWindow* w) {
    ToolsHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        // The action may be held by the window after this call returns, so whatever it captures
        // has to stay valid until then.
        w->RequireAdmin(reason, std::move(action));
    };
    h.navigate = [w](const QString& key) { w->Navigate(key); };
    h.open = [](const std::string& path) { Shell::Open(path); };
    return h;
}

UninstallHost Uninstall(MainWindow* w) {
    UninstallHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.confirm = [w](const QString& title, const QString& body, const QString& ok, bool danger, const QString& cancel) {
        // The answer comes back as a future and not as a plain bool, so the page has to continue
        // from it once the user has chosen.
        return w->Layer()->Confirm(title, body, ok, danger, cancel);
    };
    h.open = [](const std::string& target) { Shell::Open(target); };
    return h;
}

AppsHost AppCatalogue(MainWindow* w) {
    AppsHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    return h;
}

// ---- The system tools' pages: cleaner, automation, start-up, services.

CleanerHost CleanerPageHost(MainWindow* w) {
    CleanerHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    // Asked at the moment of the call and not stored when the page is made.
    h.isElevated = [w] { return w->IsElevated(); };
    return h;
}

AutomationHost AutomationPageHost(MainWindow* w) {
    AutomationHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    return h;
}

StartupHost StartupPageHost(MainWindow* w) {
    StartupHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    h.isElevated = [w] { return w->IsElevated(); };
    return h;
}

ServicesHost ServicesPageHost(MainWindow* w) {
    // This host has no isElevated, so the page cannot ask through it beforehand; work that needs
    // elevation is handed to requireAdmin as an action.
    ServicesHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    return h;
}

DiagnosticsHost DiagnosticsServices(MainWindow* w) {
    DiagnosticsHost h;
    h.snapshot = [w] { return w->Snapshot; };
    // Gives nothing back. The page hears of a new snapshot through subscribeSnapshotReady and then
    // reads it with snapshot.
    h.reload = [w] { w->LoadSnapshot(true); };
    h.subscribeSnapshotReady = [w](std::function<void()> handler) {
        w->SnapshotReady.Subscribe([handler](const kz::Snapshot&) { handler(); });
    };
    h.runAction = [w](const QString& action) { w->RunAction(action); };
    // The result of OpenUrl is returned to the page, whereas the open callbacks of other hosts
    // discard what Shell::Open gives.
    h.openUrl = [](const std::string& url) { return Shell::OpenUrl(url); };
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    return h;
}

// One scan serves the problems and the drivers pages.
DoctorHost DoctorServices(MainWindow* w) {
    DoctorHost h;
    h.get = [](std::function<void(const Doctor::Result&)> callback, bool force) {
        // The scan is reached by a static call and not through w, so hosts built separately for
        // two pages still lead to the same one. The result arrives through callback and not as a
        // return value.
        DoctorScan::Get(std::move(callback), force);
    };
    h.action = [w](const DoctorItem& item) { return DoctorScan::Action(*w, item); };
    return h;
}

DriversHost DriversServices(MainWindow* w) {
    DriversHost h;
    // A second DoctorHost and not a shared object; what the two pages have in common is the
    // DoctorScan behind it.
    h.scan = DoctorServices(w);
    h.openUrl = [](const std::string& address) { return Shell::OpenUrl(address); };
    h.open = [](const std::string& target) { Shell::Open(target); };
    return h;
}

NetworkHost NetworkPageHost(MainWindow* w) {
    NetworkHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.confirm = [w](const QString& title, const QString& body, const QString& ok, bool danger, const QString& cancel,
                    const QStringList& details) {
        // Also passes detail lines to the dialog, which the settings, uninstall and processes
        // hosts do not.
        return w->Layer()->Confirm(title, body, ok, danger, cancel, details);
    };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    h.runAction = [w](const QString& action) { w->RunAction(action); };
    return h;
}

}  // namespace

AccountHost AccountServices(MainWindow* window) {
    // Guarded as in PageServices: once the window is gone, pendingRelease gives an empty value,
    // while toast and exit do nothing.
    QPointer<MainWindow> w(window);
    AccountHost h;
    h.pendingRelease = [w] { return w ? w->PendingRelease : std::nullopt; };
    h.toast = [w](const QString& message, const QString& kind) {
        if (w) w->Toast(message, kind);
    };
    h.openUrl = [](const std::string& address) { return Shell::OpenUrl(address); };
    // As the tray's "Salir": the restore steps, then the exit.
    h.exit = [w] {
        if (!w) return;
        // Qt delivers the close event before close returns, so the flag has to be set already for
        // the window's close handling to see it.
        w->ExitRequested = true;
        w->close();
    };
    return h;
}

namespace {

GamesHost Games(MainWindow* w) {
    GamesHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    // The watcher's sessions callback may be unset, and calling an empty std::function throws, so
    // that case gives an empty list.
    h.sessions = [w] { return w->Watcher.sessions ? w->Watcher.sessions() : std::vector<GameSession>{}; };
    h.subscribeSampled = [w](std::function<void()> handler) {
        // The sample itself is dropped; for this page the event is just a signal that a new one
        // has arrived.
        w->Sampled.Subscribe([handler](const LiveSample&) { handler(); });
    };
    return h;
}

ProcessesHost Processes(MainWindow* w) {
    ProcessesHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.confirm = [w](const QString& title, const QString& body, const QString& ok, bool danger, const QString& cancel) {
        return w->Layer()->Confirm(title, body, ok, danger, cancel);
    };
    return h;
}

TrainingHost Training(MainWindow* w) {
    // Used for the page with the key "tests", despite the different name.
    TrainingHost h;
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    return h;
}

PcAnalysisHost PcAnalysis(MainWindow* w) {
    PcAnalysisHost h;
    // The scan and the two measurements below take their lengths from PcAnalysisPage's own
    // constants, so the page and the work it starts share one value. None of the three captures
    // the window.
    h.scanLogs = [] { return HealthScan::Run(PcAnalysisPage::kLogDays); };
    h.measureStutter = [](const std::function<void(double)>& progress) {
        return StutterTest::Run(PcAnalysisPage::kStutterSeconds, progress);
    };
    h.traceDpc = [](const std::function<void(double)>& progress) {
        return DpcTracer::Run(PcAnalysisPage::kTraceSeconds, progress);
    };
    h.isElevated = [w] { return w->IsElevated(); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    return h;
}

MonitorHost Monitor(MainWindow* w) {
    MonitorHost h;
    h.samples = [w] {
        std::vector<LiveSample> samples;
        // Entries can be null and are skipped, so the result may be shorter than the window's
        // list. The samples are copied by value, so the page's vector does not change when the
        // window takes new ones.
        for (const auto& s : w->Samples)
            if (s) samples.push_back(*s);
        return samples;
    };
    h.subscribeSampled = [w](std::function<void(const LiveSample&)> handler) {
        // This page receives the full sample, so its handler is subscribed as it is, without the
        // narrowing lambda that Dashboard needs.
        w->Sampled.Subscribe(std::move(handler));
    };
    h.snapshot = [w] { return w->Snapshot; };
    h.checkProtection = [] { return Protection::Check(); };
    h.restoreUac = [] { return Protection::RestoreUac(); };
    h.ensureProviders = [] { return Frames::EnsureProviders(); };
    h.requireAdmin = [w](const QString& reason, std::function<void()> action) {
        w->RequireAdmin(reason, std::move(action));
    };
    h.toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    h.open = [](const std::string& target) { Shell::Open(target); };
    return h;
}

// A member left empty would fail only at the click that needs it: debug
// builds stop at the first page made instead.
WindowServices CheckedServices(MainWindow* window) {
    WindowServices services = PageServices(window);
    // In release builds the macro is compiled out and Missing is not even called, so nothing may
    // depend on that call having run.
    Q_ASSERT_X(services.Missing().empty(), "PageServices", "a window service is left empty");
    return services;
}

}  // namespace

// Keys are compared exactly, case included. A new page needs a branch here as well as its entry,
// and the host it is given must be built from the same window.
std::shared_ptr<Page> MakePage(const MainWindowRules::PageEntry& entry, MainWindow* window) {
    const QString key = entry.key;
    if (key == QStringLiteral("tweaks")) return std::make_shared<TweaksPage>(CheckedServices(window));
    // The Progress strip is created without a parent and handed over as a raw pointer, so no
    // parent widget frees it until it is placed in one.
    if (key == QStringLiteral("modes")) return std::make_shared<ModesPage>(CheckedServices(window), new Progress);
    if (key == QStringLiteral("guide")) return std::make_shared<GuidePage>(CheckedServices(window));
    if (key == QStringLiteral("profiles")) return std::make_shared<ProfilesPage>(CheckedServices(window));
    if (key == QStringLiteral("backup")) return std::make_shared<HistoryPage>(CheckedServices(window));
    if (key == QStringLiteral("settings")) return std::make_shared<SettingsPage>(Settings(window));
    if (key == QStringLiteral("overview")) return std::make_shared<DashboardPage>(Dashboard(window));
    if (key == QStringLiteral("tools")) return std::make_shared<ToolsPage>(Tools(window));
    if (key == QStringLiteral("uninstall")) return std::make_shared<UninstallPage>(Uninstall(window));
    if (key == QStringLiteral("apps")) return std::make_shared<AppsPage>(AppCatalogue(window));
    if (key == QStringLiteral("cleaner")) return std::make_shared<CleanerPage>(CleanerPageHost(window));
    if (key == QStringLiteral("automation")) return std::make_shared<AutomationPage>(AutomationPageHost(window));
    if (key == QStringLiteral("startup")) return std::make_shared<StartupPage>(StartupPageHost(window));
    if (key == QStringLiteral("services")) return std::make_shared<ServicesPage>(ServicesPageHost(window));
    if (key == QStringLiteral("fixes")) return std::make_shared<FixesPage>(CheckedServices(window));
    if (key == QStringLiteral("diagnostics")) return std::make_shared<DiagnosticsPage>(DiagnosticsServices(window));
    if (key == QStringLiteral("doctor")) return std::make_shared<DoctorPage>(DoctorServices(window));
    if (key == QStringLiteral("drivers")) return std::make_shared<DriversPage>(DriversServices(window));
    if (key == QStringLiteral("network")) return std::make_shared<NetworkPage>(NetworkPageHost(window));
    if (key == QStringLiteral("reports")) return std::make_shared<ReportsPage>(CheckedServices(window));
    if (key == QStringLiteral("account")) return std::make_shared<AccountPage>(AccountServices(window));
    // This branch and the four after it also pass the entry to the page; the earlier ones hand
    // over only services or a host.
    if (key == QStringLiteral("game_analysis")) return std::make_shared<GameAnalysisPage>(entry, GameAnalysis(window));
    if (key == QStringLiteral("performance")) return std::make_shared<PerformancePage>(entry, Performance(window));
    if (key == QStringLiteral("games")) return std::make_shared<GamesPage>(entry, Games(window));
    if (key == QStringLiteral("processes")) return std::make_shared<ProcessesPage>(entry, Processes(window));
    if (key == QStringLiteral("tests")) return std::make_shared<TestsPage>(entry, Training(window));

    if (key == QStringLiteral("latency")) return std::make_shared<LatencyPage>(CheckedServices(window));

    if (key == QStringLiteral("pc_analysis")) return std::make_shared<PcAnalysisPage>(PcAnalysis(window));
    if (key == QStringLiteral("monitor")) return std::make_shared<MonitorPage>(Monitor(window));
    // A key without a branch, a mistyped one included, ends in a placeholder page and not in an
    // error or a null pointer.
    return std::make_shared<PlaceholderPage>(entry);
}

}  // namespace kz::ui
