/*
 * Runs a batch of tweak changes and turns its outcome into the closing message. Work secures a
 * restore point if a tweak being enabled is high-risk, then reverts, applies and records the
 * batch; Complete reads that WorkResult to build the text and decide on the trial offer. The risk
 * and administrator checks are separate functions that Work does not call for the caller, apart
 * from HighRisk. The only state kept here is the replaceable restore-point service, guarded by a
 * mutex.
 */
#include "core/engine/apply_work.h"

#include <mutex>
#include <utility>

#include "core/base/error_types.h"
#include "core/engine/engine.h"
#include "core/engine/restore_points.h"
#include "core/storage/app_prefs.h"

namespace kz::ApplyWork {

namespace {

std::mutex& ServiceLock() {
    static std::mutex lock;
    return lock;
}

RestorePointService& Service() {
    static RestorePointService service;
    return service;
}

// The service is copied under the lock and called after it is released, so a slow call holds
// nobody up and a service that swaps itself out cannot deadlock. An empty service means the real
// RestorePoints::EnsureRecent.
std::optional<std::string> EnsureRestorePoint() {
    RestorePointService service;
    {
        std::lock_guard<std::mutex> hold(ServiceLock());
        service = Service();
    }
    return service ? service() : RestorePoints::EnsureRecent();
}

}  // namespace

RestorePointService SetRestorePointsForTests(RestorePointService service) {
    std::lock_guard<std::mutex> hold(ServiceLock());
    return std::exchange(Service(), std::move(service));
}

bool IsHighRisk(const Tweak& tweak) {
    return tweak.RestorePoint || tweak.RiskLevel() == "Riesgoso";
}

TweakList HighRisk(const TweakList& enable) {
    TweakList out;
    for (const Tweak* t : enable)
        if (t && IsHighRisk(*t)) out.push_back(t);
    return out;
}

// The disable list counts only through Catalog::NeedsAdmin, since switching a high-risk tweak off
// creates no restore point.
bool NeedsAdmin(const TweakList& enable, const TweakList& disable) {
    if (!HighRisk(enable).empty()) return true;
    for (const TweakList* list : {&enable, &disable})
        for (const Tweak* t : *list)
            if (t && Catalog::NeedsAdmin(*t)) return true;
    return false;
}

// A level not named here passes under every profile, so a new restricted level must be added. The
// RestorePoint flag plays no part.
bool Allowed(const Tweak& tweak, std::string_view riskProfile) {
    const std::string level = tweak.RiskLevel();
    if (level == "Riesgoso") return riskProfile == "risky";
    if (level == "Avanzado" || level == "Alto") return riskProfile == "advanced" || riskProfile == "risky";
    return true;
}

std::string ConfirmTitle(std::string_view label, std::size_t count) {
    return std::string(label) + ": " + std::to_string(count) + " cambios";
}

WorkResult Work(const TweakList& enable, const TweakList& disable, std::string_view label, const ProgressSink& progress,
                std::stop_token cancel) {
    auto report = [&](double fraction, const std::string& text) {
        if (progress) progress(fraction, text);
    };
    if (!HighRisk(enable).empty()) {
        report(0.02, std::string(kCreatingRestorePoint));
        // A returned text is the failure reason; throwing here leaves both lists untouched.
        if (std::optional<std::string> error = EnsureRestorePoint())
            throw InvalidOperationException(std::string(kRestorePointFailed) + *error);
    }

    // Both passes share one scale: with 2 reverts and 3 applies, index 1 of the applies reports (2
    // + 1) / 5 = 0.6.
    const double total = static_cast<double>(enable.size() + disable.size());
    const double offDone = static_cast<double>(disable.size());
    std::vector<ChangeResult> reverted = Engine::ChangeMany(
        disable, false,
        [&](int index, int, const std::string& title) { report(index / total, "Desactivando: " + title); }, cancel);
    std::vector<ChangeResult> applied = Engine::ChangeMany(
        enable, true,
        [&](int index, int, const std::string& title) { report((offDone + index) / total, "Aplicando: " + title); },
        cancel);

    WorkResult result;
    // RecordBatch must read both lists before the next line moves the reverts out.
    result.Batch = Engine::RecordBatch(label, applied, reverted, &result.BatchError);
    result.Results = std::move(reverted);
    result.Results.insert(result.Results.end(), applied.begin(), applied.end());
    // Read after both passes, so a stop requested during the last change still counts as
    // cancelled.
    result.Cancelled = cancel.stop_requested();
    return result;
}

Completion Complete(const WorkResult& result, std::size_t total, bool trialOffered) {
    const ChangeSummary summary = Engine::Summary(result.Results);
    const std::string restart = Engine::RestartNeeded(result.Results);

    Completion out;
    if (result.Cancelled)
        out.Message = "Cancelado. Se hicieron " + std::to_string(result.Results.size()) + " de " +
                      std::to_string(total) + " cambios (quedan en Historial). ";
    out.Message += summary.Text;

    // These pointers refer into result.Results, which stays unchanged while they are used.
    std::vector<const ChangeResult*> failed;
    for (const ChangeResult& r : result.Results)
        if (r.Status == Outcome::Failed) failed.push_back(&r);
    if (!failed.empty()) {
        out.Message += " No se pudo: ";
        // Five failures give three titles and an ellipsis, followed by the message of the first
        // failure only.
        for (std::size_t i = 0; i < failed.size() && i < 3; ++i) out.Message += (i ? ", " : "") + failed[i]->Title;
        if (failed.size() > 3) out.Message += "…";
        out.Message += ". " + failed.front()->Message;
    }
    // A batch the history could not take cannot be undone or tried out there.
    if (!result.BatchError.empty()) out.Message += " " + result.BatchError;
    if (restart == "reboot")
        out.Message += " Reinicia Windows para terminar.";
    else if (restart == "session")
        out.Message += " Cierra sesión para verlo.";

    // Only "danger" is renamed; other tones pass through as they are.
    out.Kind = summary.Tone == "danger" ? "bad" : summary.Tone;

    bool anyChanged = false;
    for (const ChangeResult& r : result.Results) anyChanged = anyChanged || r.Changed();
    const JsonValue* id = result.Batch.is_object() && result.Batch.contains("id") ? &result.Batch["id"] : nullptr;
    const bool hasId = id && id->is_string() && !id->get<std::string>().empty();
    // The trial needs a recorded batch with a non-empty id and at least one real change; a
    // cancelled run never gets it.
    out.OfferTrial = trialOffered && !result.Cancelled && hasId && anyChanged;
    return out;
}

int TrialMinutes() {
    const JsonValue prefs = App::Prefs();
    // A number stored as 10.0 is not an integer to this check and falls back to the default.
    if (prefs.is_object() && prefs.contains("trial_minutes") && prefs["trial_minutes"].is_number_integer())
        return prefs["trial_minutes"].get<int>();
    return kDefaultTrialMinutes;
}

std::string TrialButtonLabel(int minutes) {
    return "Probar " + std::to_string(minutes) + " min y deshacer si va peor";
}

}  // namespace kz::ApplyWork
