#pragma once
#include <functional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace kz::State {

// The applied-state document (Paths::StateFile): one JSON object, written
// indented. Top-level keys are tweak ids valued true or false, and keys that
// begin with "_", each owned by the subsystem that writes it. It is not
// cached: every call reads the file anew.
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

// The document; an empty object when the file is missing, broken or cannot
// be read.
JsonValue Load();

// Writes the whole document (indented) under the state lock. A failed write
// is not reported. Skipped while the last Load could not read the file, since
// the document given may then lack the stored keys.
void Save(const JsonValue& document);

// Loads, runs the action on the document and saves it, in one hold of the
// locks, so that concurrent updates never lose each other's keys. When the
// action throws, nothing is saved and the exception reaches the caller.
void Update(const std::function<void(JsonValue&)>& action);

// The top-level keys whose value is JSON true, in document order.
std::vector<std::string> AppliedIds();

}  // namespace kz::State
