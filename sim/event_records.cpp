/*
 * Finds the event log records in the machine document and works out when each happened, from a
 * local time or an age in hours.
 */
#include "sim/event_records.h"

#include <chrono>

#include "core/base/date_time.h"

namespace kz::sim::events {

// Reads the text as if it were UTC, then takes off the offset: 12:00 at +2 hours becomes 10:00
// UTC.
std::optional<WallTime> LocalToWall(std::string_view text) {
    auto local = DateTime::ParseExact(text, "yyyy-MM-ddTHH:mm:ss");
    if (!local) return std::nullopt;
    const WallTime asUtc = DateTime::FromUtc(*local);
    return asUtc - UtcOffset(asUtc);
}

// "time" wins over "hours_ago", even when it fails to parse.
std::optional<WallTime> RecordTime(const JsonValue& record, WallTime now) {
    if (auto t = Json::StrOrNull(&record, "time")) return LocalToWall(*t);
    auto ago = record.find("hours_ago");
    if (ago != record.end() && ago->is_number())
        return now - std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::duration<double, std::ratio<3600>>(ago->get<double>()));
    return std::nullopt;
}

// The pointer refers into doc.
const JsonValue* Records(const JsonValue& doc) {
    auto section = doc.find("event_log");
    if (section == doc.end() || !section->is_object()) return nullptr;
    auto records = section->find("records");
    if (records == section->end() || !records->is_array()) return nullptr;
    return &*records;
}

}  // namespace kz::sim::events
