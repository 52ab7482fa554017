/*
 * Turns stored history records into the batches the history page lists, and words the countdown of
 * a try-out. Batches walks the records from last to first and hands each to FromRecord, which
 * reads the id lists, builds the status and summary, then makes one item per id that passes the
 * catalog filter. Nothing is kept between calls: what is applied now and what the catalog holds
 * come in as arguments.
 */
#include "ui/pages/optimization/history_model.h"

#include <algorithm>
#include <cmath>

#include "core/engine/engine.h"

namespace kz::HistoryModel {

namespace {

bool Contains(const std::vector<std::string>& list, std::string_view id) {
    return std::find(list.begin(), list.end(), id) != list.end();
}

}  // namespace

Batch FromRecord(const JsonValue& record, const IdSet& appliedNow, const InCatalog& inCatalog) {
    Batch b;
    b.Id = Json::Str(record, "id");
    b.Label = Json::Str(record, "label");
    b.When = Json::Num(record, "when", 0);
    b.Undone = Json::Bool(record, "undone", false);
    const JsonValue empty;
    const auto ids = [&](const char* key) {
        return Engine::Ids(record.is_object() && record.contains(key) ? record[key] : empty);
    };
    const std::vector<std::string> applied = ids("applied");
    const std::vector<std::string> reverted = ids("reverted");
    const std::vector<std::string> failed = ids("failed");

    std::vector<std::string> onlyFailed;
    for (const std::string& id : failed)
        if (!Contains(applied, id) && !Contains(reverted, id) && !Contains(onlyFailed, id)) onlyFailed.push_back(id);

    // Being undone outranks failures, so an undone batch with failed ids still reads "info".
    b.Status = b.Undone ? "info" : failed.empty() ? "ok" : "warn";
    // With applied {a, b} and failed {b, c} the summary says 2 activados and 2 fallaron, yet b is
    // counted once below: onlyFailed is {c} and Count is 2 + 0 + 1 = 3.
    b.Summary = std::to_string(applied.size()) + " activados · " + std::to_string(reverted.size()) + " desactivados";
    if (!failed.empty()) b.Summary += " · " + std::to_string(failed.size()) + " fallaron";
    if (b.Undone) b.Summary += " · bloque deshecho";
    b.Count = static_cast<int>(applied.size() + reverted.size() + onlyFailed.size());

    const auto add = [&](const std::string& id, bool on, bool isFailed) {
        if (inCatalog && !inCatalog(id)) return;
        Item item;
        item.Id = id;
        item.On = on;
        item.Failed = isFailed;
        item.AppliedNow = appliedNow.count(id) > 0;
        // An item switched on can be undone while it is still applied, one switched off while it
        // is still not. Once a later change has flipped it, this batch has nothing left to undo.
        item.Undoable = !isFailed && item.AppliedNow == on;
        item.Label = isFailed ? "Falló" : on ? "Activado" : "Desactivado";
        item.Tone = isFailed ? "bad" : on ? "good" : "text2";
        b.Items.push_back(std::move(item));
    };
    for (const std::string& id : applied) add(id, true, false);
    for (const std::string& id : reverted) add(id, false, false);
    for (const std::string& id : onlyFailed) add(id, false, true);
    return b;
}

std::vector<Batch> Batches(const std::vector<JsonValue>& history, const IdSet& appliedNow, const InCatalog& inCatalog) {
    std::vector<Batch> out;
    out.reserve(history.size());
    for (auto it = history.rbegin(); it != history.rend(); ++it) out.push_back(FromRecord(*it, appliedNow, inCatalog));
    return out;
}

long long TrialMinutesLeft(double deadlineUnix, double nowUnix) {
    // A hand-edited deadline far away stays a number llround can hold.
    const double seconds = std::clamp(deadlineUnix - nowUnix, 0.0, 1e15);
    // 90 seconds give 1.5 and so 2 minutes; 29 seconds give 0.
    return std::llround(seconds / 60.0);  // halves away from zero
}

std::string TrialLine(long long minutes) {
    return "Se deshace solo en " + std::to_string(minutes) + " minutos si no lo confirmas.";
}

}  // namespace kz::HistoryModel
