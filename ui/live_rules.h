#pragma once
// The main window's background rules, free of widgets: the tick's period and
// schedule, the inspector's live texts, the action words, and the texts of
// the try-out, turbo and update results.
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "core/analysis/live_sample.h"
#include "core/base/json.h"
#include "core/network/ping.h"
#include "core/platform/culture.h"

namespace kz::ui::LiveRules {

// The tick's period from the preferences' "monitor_interval" (default 2):
// its whole part in seconds, but never below 1 s (below 2 ticks every second).
int TickPeriodMs(const JsonValue& prefs);

// What the tick with count C (after incrementing) starts, busy flags aside.
struct TickPlan {
    bool sample = true;
    bool ping = false;             // C a multiple of 5
    bool watcher = false;          // C even, "game_watcher_enabled"
    bool alerts = false;           // C mod 90 == 30, "alerts"
    bool modeAndPresence = false;  // C a multiple of 15
    bool operator==(const TickPlan&) const = default;
};
TickPlan PlanTick(int count, bool watcherEnabled, bool alertsEnabled);

// The history the window keeps.
inline constexpr std::size_t kSampleHistory = 90;

// "12,3 ms · jitter 1,5 ms" (the user's culture) or "Sin respuesta".
QString PingText(const LatencyResult& result, const Culture& culture);

// The inspector's texts of one sample; `gpu` is "—" when the sample has no
// graphics load (the chart then gets nothing).
struct InspectorTexts {
    QString cpu;
    QString memory;
    QString gpu;
    bool gpuKnown = false;
    QString diskNet;
    QString temperature;
};
InspectorTexts SampleTexts(const LiveSample& sample, const Culture& culture);

// What an action word does (compared exactly; the "dns:" prefix first).
enum class ActionKind { SetDns, Navigate, Turbo, Driver, NetReset };
struct ActionRoute {
    ActionKind kind = ActionKind::Navigate;
    QString argument;  // the provider, or the page key
    bool operator==(const ActionRoute&) const = default;
};
ActionRoute RouteAction(const QString& action);

// The try-out rollback's toasts.
QString TrialRolledBackText(int changedCount);
QString TrialFailedText(const QString& message);

// The "turbo_close" preference as app names: an array's elements as texts,
// the empty ones dropped; anything but an array gives none.
std::vector<std::string> TurboCloseNames(const JsonValue& prefs);
QString TurboStartedText(const std::vector<std::string>& lines);
QString TurboStoppedText(const std::vector<std::string>& lines);
QString MemoryFreedText(int freedMb);

// Only an http or https address may be opened as the driver page.
bool IsWebAddress(const std::string& text);

// The update badge's text: "Actualización obligatoria 2.0.0" or "Nueva versión 2.0.0".
QString UpdateBadgeText(const std::string& version, bool required);

}  // namespace kz::ui::LiveRules
