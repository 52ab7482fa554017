#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz::State {

// The applied-state document (Paths::StateFile): one JSON object, written
// indented. Top-level keys are tweak ids valued true or false, and keys that
// begin with "_", each owned by the subsystem that writes it. Every call
// reads the file anew, but parses it only when its bytes are not the ones
// this process last wrote or parsed: another process's change is always seen.
//
// Locks, always in this order: the process-wide state lock (recursive), then
// the cross-process lock shared with the maintenance and self-test processes,
// then (inside actions that log) the log lock.
//
// The document is not lost to a bad moment:
//  - a file that is not a JSON object reads as empty; before the first save
//    over it, a copy goes to Paths::BackupsDir with a time-stamped name and
//    the log says so;
//  - a file that exists but cannot be read now is retried for about a second;
//    then the update (or save) is skipped with a log line, so a document that
//    lacks the stored keys is never written.
// Writers are told whether their change reached the file: a caller that
// keeps something it cannot afford to lose (a saved original) checks it.

// What the user is told when the record of a change could not be written
// (the change is then not made, or undone at once).
inline constexpr std::string_view kNotSavedMessage =
    "No se pudo guardar el cambio en el archivo de estado (¿lo tiene bloqueado otro programa?).";

// The document; an empty object when the file is missing, broken or cannot
// be read.
JsonValue Load();

// The document, or nothing when the file exists but cannot be read now:
// for callers that must not take "unreadable" for "empty".
std::optional<JsonValue> TryLoad();

// Writes the whole document (indented) under the state lock; true when it
// was written. Skipped (false) while this thread's last Load could not read
// the file, since the document given may then lack the stored keys.
bool Save(const JsonValue& document);

// Loads, runs the action on the document and saves it, in one hold of the
// locks, so that concurrent updates never lose each other's keys. True when
// the changed document was written; false when the file could not be read
// (the action is then not called) or not written. When the action throws,
// nothing is saved and the exception reaches the caller.
bool Update(const std::function<void(JsonValue&)>& action);

// Edits that must reach the file in the same write as a caller's own record
// (a store forgetting its slot and the engine clearing the tweak's flag), so
// that a crash between the two cannot leave one without the other. While an
// object of this class lives on a thread, UpdateOrJoin on that thread keeps
// its edit here; the owner runs them inside its own update with ApplyTo. Edits
// never applied are dropped: what they would have removed stays stored.
class JoinedEdits {
public:
    JoinedEdits();
    ~JoinedEdits();
    JoinedEdits(const JoinedEdits&) = delete;
    JoinedEdits& operator=(const JoinedEdits&) = delete;

    // Runs the kept edits on the document, in the order they came.
    void ApplyTo(JsonValue& document) const;

private:
    friend bool UpdateOrJoin(const std::function<void(JsonValue&)>& edit);
    std::vector<std::function<void(JsonValue&)>> edits_;
    JoinedEdits* outer_;
};

// Keeps the edit for this thread's JoinedEdits when one lives (true), else
// runs it as Update does and returns whether it was written.
bool UpdateOrJoin(const std::function<void(JsonValue&)>& edit);

// The top-level keys whose value is JSON true, in document order.
std::vector<std::string> AppliedIds();

// Where this process's reads and writes of the document spent their time
// (the batch benchmark prints it).
struct IoTimes {
    double ReadSeconds = 0;   // reading the file and parsing what changed
    double WriteSeconds = 0;  // writing the text out and replacing the file
    long Reads = 0;
    long Parses = 0;
    long Writes = 0;
};
IoTimes IoTimesSoFar();

}  // namespace kz::State
