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
#include "ui/pages/account/settings_page.h"
#include "ui/pages/analysis/monitor_page.h"
#include "ui/pages/analysis/pc_analysis_page.h"
#include "ui/pages/home/dashboard_page.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/guide_page.h"
#include "ui/pages/optimization/history_page.h"
#include "ui/pages/optimization/latency_page.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/pages/optimization/profiles_page.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/pages/optimization/window_services.h"
#include "ui/placeholder_page.h"
#include "ui/progress.h"
#include "ui/toasts.h"

namespace kz::ui {

namespace {

// What a confirmation answers once its window is gone: no.
QFuture<bool> Declined() {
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
        return w ? w->Layer()->Confirm(title, body, ok, danger, cancel, details) : Declined();
    };
    s.ConfirmView = [w](const QString& title, QWidget* body, const QString& ok, bool danger, const QString& cancel,
                        double width) {
        if (w) return w->Layer()->ConfirmView(title, body, ok, danger, cancel, width);
        delete body;
        return Declined();
    };
    s.RequireAdmin = [w](const QString& what, std::function<void()> action) {
        if (w) w->RequireAdmin(what, std::move(action));
    };
    s.IsElevated = [w] { return w && w->IsElevated(); };
    s.CachedSnapshot = [w] { return w ? w->Snapshot : std::nullopt; };
    // The history page's single-item undo goes through the shared apply flow
    // (preview, gate, restore point when risky), without the try-out offer.
    s.ApplyFlow = [w](Progress* strip, std::vector<const Tweak*> enable, std::vector<const Tweak*> disable,
                      const QString& label, std::function<void()> done) {
        if (!strip || !w) return;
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
    s.OpenFile = [](const std::string& path) { Shell::Open(path); };

    s.FocusTweak = [w](const std::string& tweakId) {
        if (!w) return;
        w->Navigate(QStringLiteral("tweaks"));
        if (auto* tweaks = dynamic_cast<TweaksPage*>(w->Current)) tweaks->Focus(tweakId);
    };
    return s;
}

namespace {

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
    for (const auto& [exe, name] : GameProfiles::AppNames) h.closableApps.emplace_back(exe, name);
    h.restart.shutdown = [w] { w->ShutdownSteps.Raise(); };
    h.restart.resume = [w] { w->ResumeAfterShutdown(); };
    return h;
}

DashboardHost Dashboard(MainWindow* w) {
    DashboardHost h;
    h.snapshot = [w] { return w->Snapshot; };
    h.navigate = [w](const QString& key) { w->Navigate(key); };
    h.runAction = [w](const QString& action) { w->RunAction(action); };
    h.toggleOverlay = [w] { w->ToggleOverlay(); };
    h.subscribeSampled = [w](std::function<void(const DashboardSample&)> handler) {
        w->Sampled.Subscribe([handler](const LiveSample& s) { handler(DashboardSample{s.Cpu, s.Ram, s.Gpu}); });
    };
    h.subscribeSnapshotReady = [w](std::function<void()> handler) {
        w->SnapshotReady.Subscribe([handler](const kz::Snapshot&) { handler(); });
    };
    return h;
}

PcAnalysisHost PcAnalysis(MainWindow* w) {
    PcAnalysisHost h;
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
        for (const auto& s : w->Samples)
            if (s) samples.push_back(*s);
        return samples;
    };
    h.subscribeSampled = [w](std::function<void(const LiveSample&)> handler) {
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
    Q_ASSERT_X(services.Missing().empty(), "PageServices", "a window service is left empty");
    return services;
}

}  // namespace

std::shared_ptr<Page> MakePage(const MainWindowRules::PageEntry& entry, MainWindow* window) {
    const QString key = entry.key;
    if (key == QStringLiteral("tweaks")) return std::make_shared<TweaksPage>(CheckedServices(window));
    if (key == QStringLiteral("modes")) return std::make_shared<ModesPage>(CheckedServices(window), new Progress);
    if (key == QStringLiteral("guide")) return std::make_shared<GuidePage>(CheckedServices(window));
    if (key == QStringLiteral("profiles")) return std::make_shared<ProfilesPage>(CheckedServices(window));
    if (key == QStringLiteral("backup")) return std::make_shared<HistoryPage>(CheckedServices(window));
    if (key == QStringLiteral("settings")) return std::make_shared<SettingsPage>(Settings(window));
    if (key == QStringLiteral("overview")) return std::make_shared<DashboardPage>(Dashboard(window));

    if (key == QStringLiteral("latency")) return std::make_shared<LatencyPage>(CheckedServices(window));

    if (key == QStringLiteral("pc_analysis")) return std::make_shared<PcAnalysisPage>(PcAnalysis(window));
    if (key == QStringLiteral("monitor")) return std::make_shared<MonitorPage>(Monitor(window));
    return std::make_shared<PlaceholderPage>(entry);
}

}  // namespace kz::ui
