#pragma once
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "core/base/scoped_override.h"
#include "core/engine/catalog.h"
#include "core/engine/change_result.h"

// The non-visual half of the one road by which the optimisation pages change
// tweaks: the worker (restore point, reverts, applies, history batch) and the
// texts and rules around it. The interface half shows the confirmation, the
// progress strip and the toast.
namespace kz::ApplyWork {

using TweakList = std::vector<const Tweak*>;

inline constexpr std::string_view kNothingPending = "No hay cambios pendientes.";
inline constexpr std::string_view kPreparing = "Preparando…";
inline constexpr std::string_view kCreatingRestorePoint = "Creando punto de restauración…";
inline constexpr std::string_view kRestorePointFailed = "No se aplicaron los ajustes de riesgo alto: ";
inline constexpr std::string_view kTrialStarted =
    "Modo «probar» activo: si no lo confirmas en Historial, se deshace solo al terminar el tiempo.";
inline constexpr int kDefaultTrialMinutes = 10;

// A tweak being switched on that asks for a restore point first: its
// "restore_point" flag, or the risk level "Riesgoso".
bool IsHighRisk(const Tweak& tweak);
// The high-risk tweaks of an enable list (tweaks switched off never count).
TweakList HighRisk(const TweakList& enable);

// Whether the run must pass the administrator gate: a tweak of either list
// needs the rights, or the batch creates a restore point (which needs them).
bool NeedsAdmin(const TweakList& enable, const TweakList& disable);

// May the tweak be switched on under the risk profile ("safe", "advanced",
// "risky"; any other text allows only the tweaks of no special level).
bool Allowed(const Tweak& tweak, std::string_view riskProfile);

// label + ": " + count + " cambios".
std::string ConfirmTitle(std::string_view label, std::size_t count);

// What the worker gives back: the change results (the reverts, then the
// applies, each in list order), the recorded batch (null when the state file
// could not take it, with the reason in BatchError) and whether the strip's
// cancel button was used.
struct WorkResult {
    std::vector<ChangeResult> Results;
    JsonValue Batch;
    bool Cancelled = false;
    std::string BatchError;
};

// A progress update for the strip: fraction 0..1 and its text. Called on the
// worker thread; the caller posts it on.
using ProgressSink = std::function<void(double fraction, const std::string& text)>;

// The restore-point service: nothing when a recent point exists or was made,
// else the Spanish reason. RestorePoints::EnsureRecent unless a test put its
// own in place.
using RestorePointService = std::function<std::optional<std::string>()>;
RestorePointService SetRestorePointsForTests(RestorePointService service);
using ScopedRestorePoints = ScopedOverride<RestorePointService, &SetRestorePointsForTests>;

// The worker: a restore point when the enable list holds high-risk tweaks
// (its failure throws InvalidOperationException "No se aplicaron los ajustes
// de riesgo alto: " + reason, before any tweak is touched), the reverts, the
// applies, then the history batch under `label`. Runs on a worker thread.
WorkResult Work(const TweakList& enable, const TweakList& disable, std::string_view label, const ProgressSink& progress,
                std::stop_token cancel);

// The summary toast of a finished run.
struct Completion {
    std::string Message;
    std::string Kind;         // "ok", "warn" or "bad"
    bool OfferTrial = false;  // whether the try-out button goes on it
};
// `total` is the number of tweaks the run was given; `trialOffered` whether
// the caller offers the try-out.
Completion Complete(const WorkResult& result, std::size_t total, bool trialOffered);

// The preference "trial_minutes" (an integer; 10 when missing or not one).
int TrialMinutes();
// "Probar " + minutes + " min y deshacer si va peor".
std::string TrialButtonLabel(int minutes);

}  // namespace kz::ApplyWork
