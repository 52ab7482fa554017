#include "ui/page_registry.h"

#include "core/analysis/live_sample.h"
#include "core/games/game_profiles.h"
#include "ui/admin_gate.h"
#include "ui/main_window.h"
#include "ui/modal_layer.h"
#include "ui/pages/account/settings_page.h"
#include "ui/pages/home/dashboard_page.h"
#include "ui/pages/optimization/apply.h"
#include "ui/pages/optimization/history_page.h"
#include "ui/pages/optimization/modes_page.h"
#include "ui/pages/optimization/tweaks_page.h"
#include "ui/pages/optimization/window_services.h"
#include "ui/placeholder_page.h"
#include "ui/progress.h"
#include "ui/toasts.h"

namespace kz::ui {
namespace {

// What the optimisation pages reach of the window. Every call goes through
// the window at the moment it is made, so the services may be built before
// the window's toasts and layer exist.
WindowServices Services(MainWindow* w) {
    WindowServices s;
    s.Toast = [w](const QString& message, const QString& kind) { w->Toast(message, kind); };
    s.Confirm = [w](const QString& title, const QString& body, const QString& ok, bool danger, const QString& cancel,
                    const QStringList& details) {
        return w->Layer()->Confirm(title, body, ok, danger, cancel, details);
    };
    s.RequireAdmin = [w](const QString& what, std::function<void()> action) {
        w->RequireAdmin(what, std::move(action));
    };
    s.CachedSnapshot = [w] { return w->Snapshot; };
    // The history page's single-item undo goes through the shared apply flow
    // (preview, gate, restore point when risky), without the try-out offer.
    s.ApplyFlow = [w](Progress* strip, std::vector<const Tweak*> enable, std::vector<const Tweak*> disable,
                      const QString& label, std::function<void()> done) {
        if (!strip) return;
        Apply::Run(*strip, std::move(enable), std::move(disable), label, Services(w), std::move(done), false);
    };
    s.ApplyModeRuntime = [w] { w->ApplyModeRuntime(); };
    s.RefreshBadges = [w] { w->RefreshBadges(); };
    s.TrialBusy = [w] { return w->TrialBusy; };
    s.SetTrialBusy = [w](bool busy) { w->SetTrialBusy(busy); };
    return s;
}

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

}  // namespace

std::shared_ptr<Page> MakePage(const MainWindowRules::PageEntry& entry, MainWindow* window) {
    const QString key = entry.key;
    if (key == QStringLiteral("tweaks")) return std::make_shared<TweaksPage>(Services(window));
    if (key == QStringLiteral("modes")) return std::make_shared<ModesPage>(Services(window), new Progress);
    if (key == QStringLiteral("backup")) return std::make_shared<HistoryPage>(Services(window));
    if (key == QStringLiteral("settings")) return std::make_shared<SettingsPage>(Settings(window));
    if (key == QStringLiteral("overview")) return std::make_shared<DashboardPage>(Dashboard(window));
    return std::make_shared<PlaceholderPage>(entry);
}

}  // namespace kz::ui
