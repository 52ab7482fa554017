#pragma once
#include <functional>
#include <map>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"
#include "core/base/scoped_override.h"
#include "core/engine/catalog.h"
#include "core/engine/change_result.h"
#include "core/engine/outcome.h"
#include "core/storage/state.h"

namespace kz {

// The last recorded change of one tweak ("_v18_results" of the state
// document): texts default to "", the time to 0.
struct LastResult {
    std::string Status;   // "ok", "partial" or "failed"
    std::string Action;   // "apply" or "revert"
    std::string Restart;  // the tweak's restart word, "" after a failure
    double When = 0;      // Unix seconds, with milliseconds
    bool operator==(const LastResult&) const = default;
};

// A one-line Spanish summary of a set of results and its tone word.
struct ChangeSummary {
    std::string Text;
    std::string Tone;  // "ok", "warn" or "danger"
    bool operator==(const ChangeSummary&) const = default;
};

// Called on the worker thread before each tweak of a batch with its index
// (from 0), the batch's size and the tweak's title. Callers post it to the
// interface thread themselves.
using ChangeProgress = std::function<void(int index, int count, const std::string& title)>;

// The one place where tweaks are switched on and off: runs a tweak's apply or
// revert list, records its applied flag and last result in the state
// document, writes one log line, and on top of that offers batches, restore
// of everything, the history of batches with undo, and the try-out (a batch
// rolled back on its own unless the user keeps it in time).
//
// Everything that changes tweaks or the try-out (Change, ChangeMany,
// RestoreAll, UndoBatch, StartTrial, KeepTrial, RollbackTrial) is serialised
// by one engine-wide lock, so that the
// background rollback of an expired try-out and a user's batch never
// interleave (one would otherwise save the other's value as an "original").
// Lock order: the engine lock, then the state lock (and what the state lock
// takes after it). These calls block while commands run: call them on a
// worker thread, never on the interface thread.
//
// The catalog is Catalog::All unless a test put its own tweaks in place
// (SetSeamForTests); a broken embedded catalog makes the calls that read it
// throw its CatalogError.
namespace Engine {

// The fixed messages of a change.
inline constexpr std::string_view kRejectedMessage = "Windows rechazó el cambio (¿faltan permisos de administrador?).";
inline constexpr std::string_view kPartialMessage = "Windows aceptó solo una parte del cambio.";
// A change whose outcome the state file could not take: it counts as failed
// (the flag is unchanged, and running it again is safe).
inline constexpr std::string_view kNotRecordedMessage = State::kNotSavedMessage;

// Most batches "_history" keeps; older ones are dropped first.
inline constexpr std::size_t kHistoryLimit = 50;

// Applies (true) or reverts (false) one tweak. Never throws because of the
// tweak's operations: a malformed one makes the change Failed with the
// error's own message (the operations run before it stay done). The slots
// its reverts forget go into the same state update as its flag and result;
// when that update cannot be written the change is Failed with
// kNotRecordedMessage.
ChangeResult Change(const Tweak& tweak, bool apply);

// Changes the tweaks in the given order, calling `progress` (when set) before
// each. The token is looked at only between tweaks: a tweak once started
// always completes and is recorded, the ones not started are absent from the
// result. Null entries are skipped. Pass an empty token for no cancellation.
std::vector<ChangeResult> ChangeMany(const std::vector<const Tweak*>& tweaks, bool apply,
                                     const ChangeProgress& progress = {}, std::stop_token cancel = {});

// Reverts every catalog tweak the state document has applied, in catalog
// order; applied ids that are not in the catalog are ignored.
std::vector<ChangeResult> RestoreAll(const ChangeProgress& progress = {});

// Tweak id -> its last recorded change.
std::map<std::string, LastResult> LastResults();

// The Unix time (seconds) of the last start of the system: now minus the
// time since start.
double BootUnix();

// "3 correctos.", "2 correctos, 1 parciales, 1 rechazados por Windows.", ...
// Tone "ok" with neither partial nor failed results (an empty list too),
// "danger" when every result failed, else "warn".
ChangeSummary Summary(const std::vector<ChangeResult>& results);

// "reboot" when a result that took belongs to a tweak that needs a restart of
// Windows, else "session" when one needs a new session, else "". Failed
// results never ask for a restart.
std::string RestartNeeded(const std::vector<ChangeResult>& results);

// Builds a batch object {"id", "when", "label", "applied", "reverted",
// "failed"} and appends it to "_history" (keeping the newest kHistoryLimit),
// unless nothing was attempted, in which case it is only returned. A batch
// the state file cannot take gives null (nothing can undo or try out a batch
// that is not stored), logs it and puts kNotRecordedMessage in `error`; the
// changes themselves stand, each recorded with its own flag.
JsonValue RecordBatch(std::string_view label, const std::vector<ChangeResult>& applied,
                      const std::vector<ChangeResult>& reverted, std::string* error = nullptr);

// The batch objects of "_history", oldest first (elements that are not
// objects are skipped).
std::vector<JsonValue> History();

// Reverts what the batch applied and is still applied, then applies again
// what it reverted and is still reverted, marks the batch "undone" and logs
// it. An unknown id does nothing and gives an empty list. The undo is not
// recorded as a batch of its own. When the mark cannot be written the undo
// stands: the log names the stale record and `error` gets
// kNotRecordedMessage.
std::vector<ChangeResult> UndoBatch(std::string_view batchId, const ChangeProgress& progress = {},
                                    std::string* error = nullptr);

// The non-empty texts of an array node (each element in its text form, null
// as ""); anything but an array gives nothing.
std::vector<std::string> Ids(const JsonValue& node);

// Starts the try-out of a batch: stores {"batch_id", "deadline", "label"} as
// "_trial" (replacing any earlier one, which is not rolled back) with the
// deadline `minutes` from now (at least 1), logs it and returns the record.
// A record the state file cannot take starts no try-out: null, logged, and
// kNotRecordedMessage in `error`.
JsonValue StartTrial(const JsonValue& batch, int minutes, std::string* error = nullptr);

// The running try-out: "_trial" when it is an object with a non-empty
// "batch_id", else nothing.
std::optional<JsonValue> CurrentTrial();

// Whether a try-out runs and its deadline has come (a record without a
// deadline has expired).
bool TrialExpired();

// The batch id of the running try-out when its deadline has come, else
// nothing: what the background tick hands to RollbackTrial.
std::optional<std::string> ExpiredTrialId();

// Confirms the try-out: removes "_trial"; the batch stays in the history.
// Waits for a rollback that runs. False when there was no try-out left to
// keep (it was rolled back first: the keep came too late) or the state file
// could not be written.
bool KeepTrial();

// Undoes the batch under try-out, removes "_trial" and logs it; nothing
// without a running try-out. With `expiredBatchId` (the id ExpiredTrialId
// gave), it acts only when that very try-out still runs and has expired once
// it holds the engine lock: one kept or started meanwhile is left alone.
// When the record cannot be removed the rollback stands: the log names the
// stale record, `error` gets kNotRecordedMessage, and a later call for the
// same try-out only tries the removal again (it undoes nothing twice).
std::vector<ChangeResult> RollbackTrial(const ChangeProgress& progress = {},
                                        std::optional<std::string> expiredBatchId = {}, std::string* error = nullptr);

// What the engine runs on, for tests: the tweak list (Catalog::All) and the
// runner of an operation list (Catalog::Run). An empty member keeps the
// default. The runner may throw as Catalog::Run does.
struct Seam {
    std::function<const std::vector<Tweak>&()> Tweaks;
    std::function<Outcome(const OperationList& operations)> Run;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);

// Puts a seam in place for the life of the object, then the one before (tests).
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

}  // namespace Engine
}  // namespace kz
