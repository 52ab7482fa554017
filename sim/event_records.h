#pragma once
// The simulated machine's event-log records ("event_log"."records"), as the
// scripts that filter them read them: each record's log, provider, id, time
// and message (sim/SEED.md).
#include <optional>
#include <string_view>

#include "core/base/json.h"
#include "sim/time_source.h"

namespace kz::sim::events {

// A local "yyyy-MM-ddTHH:mm:ss" as an instant; nothing when it does not read.
std::optional<WallTime> LocalToWall(std::string_view text);

// When a record was logged: its local "time", or "hours_ago" counted back
// from `now`; nothing when it gives neither.
std::optional<WallTime> RecordTime(const JsonValue& record, WallTime now);

// The records array of the document; null when it has none.
const JsonValue* Records(const JsonValue& doc);

}  // namespace kz::sim::events
