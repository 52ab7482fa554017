/*
 * Runs an unattended clean over a fixed subset of the cleaner's targets and keeps a short history
 * of the outcomes. The command-line entry turns whatever the run throws into a logged error and an
 * exit code. The run sums the results, stores one entry through State::Update and then logs the
 * total; History reads the same array back.
 */
#include "core/tools/maintenance.h"

#include <algorithm>
#include <exception>

#include "core/platform/clock.h"
#include "core/storage/log.h"
#include "core/storage/state.h"
#include "core/tools/cleaner.h"

namespace kz::Maintenance {

const std::vector<std::string>& Ids() {
    static const std::vector<std::string> ids = {"user_temp", "dx_cache"};
    return ids;
}

JsonValue Run() {
    std::int64_t freed = 0;
    std::int32_t skipped = 0;
    for (const auto& target : Cleaner::Targets()) {
        // The loop walks the cleaner's table, not Ids(), so targets are cleaned in table order and
        // an Id the table lacks is passed over.
        if (std::find(Ids().begin(), Ids().end(), target.Id) == Ids().end()) continue;
        CleanResult r = Cleaner::Clean(target);
        freed += r.Freed;
        skipped += r.InUse;
    }
    JsonValue entry = JsonValue::object();
    entry["when"] = Clock::FormatLocal(Clock::Now(), "yyyy-MM-ddTHH:mm:ss");
    entry["freed_bytes"] = freed;
    entry["skipped"] = skipped;
    State::Update([&](JsonValue& doc) {
        JsonValue runs = JsonValue::array();
        // A missing key or a value that is not an array starts a new list.
        if (auto it = doc.find(kStateKey); it != doc.end() && it->is_array()) runs = *it;
        // Appending before trimming keeps the newest: with 30 stored, this makes 31 and the oldest
        // goes.
        runs.push_back(entry);
        while (runs.size() > static_cast<size_t>(kMaxRuns)) runs.erase(runs.begin());
        doc[kStateKey] = std::move(runs);
    });
    Log::Write("Mantenimiento programado: " + Cleaner::HumanSize(static_cast<double>(freed)) + " liberados, " +
               std::to_string(skipped) + " en uso");
    return entry;
}

std::vector<JsonValue> History() {
    std::vector<JsonValue> out;
    JsonValue doc = State::Load();
    if (!doc.is_object()) return out;
    auto it = doc.find(kStateKey);
    if (it == doc.end() || !it->is_array()) return out;
    for (const auto& e : *it)
        if (!e.is_null()) out.push_back(e);
    return out;
}

int RunFromCommandLine() {
    try {
        Run();
        return 0;
    } catch (const std::exception& e) {
        Log::Write(std::string("Error en el mantenimiento programado: ") + e.what());
    } catch (...) {
        Log::Write("Error en el mantenimiento programado: error desconocido");
    }
    return 1;
}

}  // namespace kz::Maintenance
