// The change engine: one tweak at a time through the operation interpreter,
// the outcome recorded in the state document and the log, and around it the
// batches, the history with undo and the try-out.
#include "core/engine/engine.h"

#include <cstdint>
#include <exception>
#include <mutex>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/engine/catalog_run.h"
#include "core/engine/step_hooks.h"
#include "core/platform/clock.h"
#include "core/platform/uptime.h"
#include "core/storage/log.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"

namespace kz::Engine {
namespace {

// Serialises every path that changes tweaks. Recursive because the batch
// operations call one another (RestoreAll and UndoBatch run ChangeMany,
// RollbackTrial runs UndoBatch). Taken before the state lock.
std::recursive_mutex g_engineLock;

// Try-outs rolled back whose record the state file did not let go (guarded
// by g_engineLock).
std::set<std::string> g_staleTrials;

std::mutex g_seamLock;
Seam g_seam;  // guarded by g_seamLock; empty members mean the defaults

const std::vector<Tweak>& Tweaks() {
    std::function<const std::vector<Tweak>&()> source;
    {
        std::lock_guard lock(g_seamLock);
        source = g_seam.Tweaks;
    }
    return source ? source() : Catalog::All();
}

Outcome RunOperations(const OperationList& operations) {
    std::function<Outcome(const OperationList&)> run;
    {
        std::lock_guard lock(g_seamLock);
        run = g_seam.Run;
    }
    return run ? run(operations) : Catalog::Run(operations);
}

using TweakIndex = std::unordered_map<std::string_view, const Tweak*>;

TweakIndex IndexById(const std::vector<Tweak>& tweaks) {
    TweakIndex index;
    index.reserve(tweaks.size());
    for (const Tweak& t : tweaks) index.emplace(t.Id, &t);  // the first of an id wins
    return index;
}

// The first 12 hexadecimal digits of a random GUID, in lower case. The
// leading 48 bits of a random GUID carry no version or variant bits, so 48
// random bits are the same thing.
std::string NewBatchId() {
    static std::mutex lock;
    static std::mt19937_64 generator = [] {
        std::random_device device;
        std::seed_seq seed{device(), device(), device(), device(),
                           static_cast<unsigned>(Clock::Monotonic().time_since_epoch().count())};
        return std::mt19937_64(seed);
    }();
    std::uint64_t bits;
    {
        std::lock_guard guard(lock);
        bits = generator();
    }
    static constexpr char kHex[] = "0123456789abcdef";
    std::string id(12, '0');
    for (int i = 11; i >= 0; --i) {
        id[static_cast<std::size_t>(i)] = kHex[bits & 0xF];
        bits >>= 4;
    }
    return id;
}

JsonValue IdArray(const std::vector<ChangeResult>& results, bool changed) {
    JsonValue ids = JsonValue::array();
    for (const ChangeResult& r : results)
        if (r.Changed() == changed) ids.push_back(r.TweakId);
    return ids;
}

void NotRecorded(std::string* error) {
    if (error) *error = std::string(kNotRecordedMessage);
}

bool IsCurrentTrial(const JsonValue& trial) {
    return trial.is_object() && !Json::Str(trial, "batch_id").empty();
}

}  // namespace

ChangeResult Change(const Tweak& tweak, bool apply) {
    std::lock_guard engine(g_engineLock);

    // The stores forget their slots in this change's own update below, so a
    // revert cut short leaves flag and slots as they were and can run again.
    State::JoinedEdits joined;
    Outcome outcome;
    std::string error;
    try {
        outcome = RunOperations(apply ? tweak.Apply : tweak.Revert);
    } catch (const std::exception& e) {
        outcome = Outcome::Failed;
        error = e.what();
    } catch (...) {
        outcome = Outcome::Failed;
    }

    StepHooks::Reach(StepHooks::kOperationsRan);

    const double when = Clock::UnixSeconds();
    const bool failed = outcome == Outcome::Failed;
    const std::string status(OutcomeName(outcome));

    const bool recorded = State::Update([&](JsonValue& doc) {
        joined.ApplyTo(doc);
        if (!failed) doc[tweak.Id] = apply;
        auto it = doc.find(StateKeys::kResults);
        if (it == doc.end() || !it->is_object()) {
            doc[StateKeys::kResults] = JsonValue::object();
            it = doc.find(StateKeys::kResults);
        }
        (*it)[tweak.Id] = JsonValue{{"status", status},
                                    {"action", apply ? "apply" : "revert"},
                                    {"when", when},
                                    {"restart", failed ? std::string() : tweak.Restart}};
    });
    StepHooks::Reach(StepHooks::kRecorded);
    // A change the state file does not know of is not done: the slots it
    // would have forgotten are still there, and running it again is safe.
    if (!recorded) {
        outcome = Outcome::Failed;
        if (error.empty()) error = std::string(kNotRecordedMessage);
    }
    const std::string logged(OutcomeName(outcome));

    std::string line = apply ? "Aplicado" : "Revertido";
    line += " [" + logged + "] " + tweak.Title;
    if (!error.empty()) line += ": " + error;
    Log::Write(line);

    std::string message;
    if (outcome == Outcome::Failed)
        message = error.empty() ? std::string(kRejectedMessage) : error;
    else if (outcome == Outcome::Partial)
        message = std::string(kPartialMessage);
    return ChangeResult{tweak.Id, tweak.Title, outcome, message};
}

std::vector<ChangeResult> ChangeMany(const std::vector<const Tweak*>& tweaks, bool apply,
                                     const ChangeProgress& progress, std::stop_token cancel) {
    std::lock_guard engine(g_engineLock);

    std::vector<const Tweak*> list;
    list.reserve(tweaks.size());
    for (const Tweak* t : tweaks)
        if (t) list.push_back(t);

    std::vector<ChangeResult> results;
    results.reserve(list.size());
    const int count = static_cast<int>(list.size());
    for (int i = 0; i < count; ++i) {
        if (cancel.stop_requested()) break;
        const Tweak& tweak = *list[static_cast<std::size_t>(i)];
        if (progress) progress(i, count, tweak.Title);
        results.push_back(Change(tweak, apply));
    }
    return results;
}

std::vector<ChangeResult> RestoreAll(const ChangeProgress& progress) {
    std::lock_guard engine(g_engineLock);

    const std::vector<std::string> appliedIds = State::AppliedIds();
    const std::unordered_set<std::string_view> applied(appliedIds.begin(), appliedIds.end());
    std::vector<const Tweak*> toRevert;
    for (const Tweak& t : Tweaks())
        if (applied.contains(t.Id)) toRevert.push_back(&t);
    return ChangeMany(toRevert, false, progress, {});
}

std::map<std::string, LastResult> LastResults() {
    const JsonValue doc = State::Load();
    std::map<std::string, LastResult> out;
    auto it = doc.find(StateKeys::kResults);
    if (it == doc.end() || !it->is_object()) return out;
    for (const auto& [id, entry] : it->items()) {
        out[id] = LastResult{Json::Str(entry, "status"), Json::Str(entry, "action"), Json::Str(entry, "restart"),
                             Json::Num(entry, "when", 0)};
    }
    return out;
}

double BootUnix() {
    return Clock::UnixSeconds() - static_cast<double>(Uptime::SinceStartMs()) / 1000.0;
}

ChangeSummary Summary(const std::vector<ChangeResult>& results) {
    std::size_t ok = 0, partial = 0, failed = 0;
    for (const ChangeResult& r : results) {
        switch (r.Status) {
            case Outcome::Ok:
                ++ok;
                break;
            case Outcome::Partial:
                ++partial;
                break;
            case Outcome::Failed:
                ++failed;
                break;
        }
    }
    std::string text = std::to_string(ok) + " correctos";
    if (partial > 0) text += ", " + std::to_string(partial) + " parciales";
    if (failed > 0) text += ", " + std::to_string(failed) + " rechazados por Windows";
    text += ".";

    std::string tone;
    if (partial == 0 && failed == 0)
        tone = "ok";
    else if (failed == results.size())
        tone = "danger";
    else
        tone = "warn";
    return ChangeSummary{text, tone};
}

std::string RestartNeeded(const std::vector<ChangeResult>& results) {
    const TweakIndex index = IndexById(Tweaks());
    bool session = false;
    for (const ChangeResult& r : results) {
        if (!r.Changed()) continue;
        auto it = index.find(r.TweakId);
        if (it == index.end()) continue;
        if (it->second->Restart == "reboot") return "reboot";
        if (it->second->Restart == "session") session = true;
    }
    return session ? "session" : "";
}

JsonValue RecordBatch(std::string_view label, const std::vector<ChangeResult>& applied,
                      const std::vector<ChangeResult>& reverted, std::string* error) {
    JsonValue failed = IdArray(applied, false);
    for (const JsonValue& id : IdArray(reverted, false)) failed.push_back(id);

    JsonValue batch = JsonValue::object();
    batch["id"] = NewBatchId();
    batch["when"] = Clock::UnixSeconds();
    batch["label"] = std::string(label);
    batch["applied"] = IdArray(applied, true);
    batch["reverted"] = IdArray(reverted, true);
    batch["failed"] = std::move(failed);

    if (batch["applied"].empty() && batch["reverted"].empty() && batch["failed"].empty()) return batch;

    const bool stored = State::Update([&](JsonValue& doc) {
        JsonValue history = JsonValue::array();
        auto it = doc.find(StateKeys::kHistory);
        if (it != doc.end() && it->is_array()) history = std::move(*it);
        history.push_back(batch);
        if (history.size() > kHistoryLimit)
            history.erase(history.begin(),
                          history.begin() + static_cast<std::ptrdiff_t>(history.size() - kHistoryLimit));
        doc[StateKeys::kHistory] = std::move(history);
    });
    if (!stored) {
        Log::Write("Historial: no se pudo guardar el bloque «" + std::string(label) +
                   "» en el archivo de estado; sus cambios siguen hechos, pero no se pueden deshacer ni probar desde "
                   "el historial.");
        NotRecorded(error);
        return nullptr;
    }
    return batch;
}

std::vector<JsonValue> History() {
    const JsonValue doc = State::Load();
    std::vector<JsonValue> out;
    auto it = doc.find(StateKeys::kHistory);
    if (it == doc.end() || !it->is_array()) return out;
    for (const JsonValue& b : *it)
        if (b.is_object()) out.push_back(b);
    return out;
}

std::vector<ChangeResult> UndoBatch(std::string_view batchId, const ChangeProgress& progress, std::string* error) {
    std::lock_guard engine(g_engineLock);

    std::optional<JsonValue> batch;
    for (JsonValue& b : History()) {
        const std::optional<std::string> id = Json::StrOrNull(b, "id");
        if (id && *id == batchId) {
            batch = std::move(b);
            break;
        }
    }
    if (!batch) return {};

    const std::vector<std::string> appliedIds = State::AppliedIds();
    const std::unordered_set<std::string_view> appliedNow(appliedIds.begin(), appliedIds.end());
    const TweakIndex index = IndexById(Tweaks());

    // A tweak named twice in the batch is changed once: reverting it a
    // second time would find its saved original gone and write the
    // fallback value instead of what the user had.
    auto pick = [&](const char* key, bool wantApplied) {
        std::vector<const Tweak*> list;
        std::set<std::string> seen;
        auto member = batch->find(key);
        if (member == batch->end()) return list;
        for (const std::string& id : Ids(*member)) {
            auto it = index.find(id);
            if (it == index.end() || appliedNow.contains(id) != wantApplied) continue;
            if (seen.insert(id).second) list.push_back(it->second);
        }
        return list;
    };
    const std::vector<const Tweak*> toRevert = pick("applied", true);
    const std::vector<const Tweak*> toReapply = pick("reverted", false);

    std::vector<ChangeResult> results;
    if (!toRevert.empty()) results = ChangeMany(toRevert, false, progress, {});
    if (!toReapply.empty()) {
        std::vector<ChangeResult> more = ChangeMany(toReapply, true, progress, {});
        results.insert(results.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
    }

    const bool marked = State::Update([&](JsonValue& doc) {
        auto it = doc.find(StateKeys::kHistory);
        if (it == doc.end() || !it->is_array()) return;
        for (JsonValue& b : *it) {
            const std::optional<std::string> id = b.is_object() ? Json::StrOrNull(b, "id") : std::nullopt;
            if (id && *id == batchId) b["undone"] = true;
        }
    });

    Log::Write("Bloque deshecho: " + Json::Str(*batch, "label") + " (" + std::to_string(results.size()) + " cambios)");
    if (!marked) {
        // The undo stands; undoing the same batch again changes nothing, since
        // only tweaks still as the batch left them are touched.
        Log::Write("Historial: no se pudo marcar como deshecho el bloque " + std::string(batchId) +
                   " en el archivo de estado; el historial lo muestra aún sin deshacer.");
        NotRecorded(error);
    }
    return results;
}

std::vector<std::string> Ids(const JsonValue& node) {
    std::vector<std::string> ids;
    if (!node.is_array()) return ids;
    for (const JsonValue& e : node) {
        std::string text = e.is_string() ? e.get<std::string>() : e.is_null() ? std::string() : e.dump();
        if (!text.empty()) ids.push_back(std::move(text));
    }
    return ids;
}

JsonValue StartTrial(const JsonValue& batch, int minutes, std::string* error) {
    std::lock_guard engine(g_engineLock);
    const int effective = minutes >= 2 ? minutes : 1;
    JsonValue trial = JsonValue::object();
    trial["batch_id"] = Json::Str(batch, "id");
    trial["deadline"] = Clock::UnixSeconds() + static_cast<double>(effective) * 60.0;
    trial["label"] = Json::Str(batch, "label");
    if (!State::Update([&](JsonValue& doc) { doc[StateKeys::kTrial] = trial; })) {
        // Never stored, it would never roll back: no try-out runs.
        Log::Write("Prueba no iniciada: no se pudo guardar «" + trial["label"].get<std::string>() +
                   "» en el archivo de estado.");
        NotRecorded(error);
        return nullptr;
    }
    Log::Write("Prueba iniciada: " + trial["label"].get<std::string>() + " (" + std::to_string(minutes) + " min)");
    return trial;
}

std::optional<JsonValue> CurrentTrial() {
    const JsonValue doc = State::Load();
    auto it = doc.find(StateKeys::kTrial);
    if (it == doc.end() || !IsCurrentTrial(*it)) return std::nullopt;
    return *it;
}

std::optional<std::string> ExpiredTrialId() {
    const std::optional<JsonValue> trial = CurrentTrial();
    if (!trial || Clock::UnixSeconds() < Json::Num(*trial, "deadline", 0)) return std::nullopt;
    return Json::Str(*trial, "batch_id");
}

bool TrialExpired() {
    return ExpiredTrialId().has_value();
}

bool KeepTrial() {
    // Waits for a rollback that is running: keeping a try-out that is being
    // undone would report a batch as kept that is gone.
    std::lock_guard engine(g_engineLock);
    // Read and removed in one update, so the label logged is that of the
    // record removed.
    std::string label;
    bool kept = false;
    const bool written = State::Update([&](JsonValue& doc) {
        auto it = doc.find(StateKeys::kTrial);
        if (it == doc.end()) return;
        kept = IsCurrentTrial(*it);
        label = kept ? Json::Str(*it, "label") : std::string();
        doc.erase(it);
    });
    if (!written) return false;
    if (!label.empty()) Log::Write("Prueba confirmada: " + label);
    return kept;
}

std::vector<ChangeResult> RollbackTrial(const ChangeProgress& progress, std::optional<std::string> expiredBatchId,
                                        std::string* error) {
    StepHooks::Reach(StepHooks::kRollbackWaiting);
    std::lock_guard engine(g_engineLock);

    const std::optional<JsonValue> trial = CurrentTrial();
    if (!trial) return {};
    const std::string batchId = Json::Str(*trial, "batch_id");
    // What was found expired may have been kept, or replaced by a new
    // try-out, while this waited for the engine: then there is nothing to do.
    if (expiredBatchId && (*expiredBatchId != batchId || ExpiredTrialId() != batchId)) return {};
    const std::string label = Json::Str(*trial, "label");

    // A try-out rolled back already whose record could not be removed is not
    // undone again: only the removal is tried once more.
    const bool rolledBack = g_staleTrials.contains(batchId);
    std::vector<ChangeResult> results;
    if (!rolledBack) results = UndoBatch(batchId, progress, error);

    // Only the record rolled back goes: one started meanwhile for another
    // batch stays in place.
    const bool removed = State::Update([&](JsonValue& doc) {
        auto it = doc.find(StateKeys::kTrial);
        if (it == doc.end()) return;
        if (!IsCurrentTrial(*it) || Json::Str(*it, "batch_id") == batchId) doc.erase(it);
    });
    if (!removed) {
        if (g_staleTrials.insert(batchId).second)
            Log::Write("Prueba revertida: " + label + "; no se pudo quitar su registro (" +
                       std::string(StateKeys::kTrial) + ", bloque " + batchId +
                       ") del archivo de estado: queda desactualizado y no se vuelve a deshacer.");
        NotRecorded(error);
        return results;
    }
    g_staleTrials.erase(batchId);
    if (!rolledBack) Log::Write("Prueba revertida: " + label);
    return results;
}

Seam SetSeamForTests(Seam seam) {
    std::lock_guard lock(g_seamLock);
    return std::exchange(g_seam, std::move(seam));
}

}  // namespace kz::Engine
