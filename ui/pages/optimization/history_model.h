#pragma once
// What the history page shows of the recorded batches, worked out without the
// interface so that the rules (labels, states, which undo buttons show) can
// be checked as plain functions.
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"

namespace kz::HistoryModel {

// One tweak of a batch.
struct Item {
    std::string Id;
    bool On = false;      // the batch switched it on
    bool Failed = false;  // it only failed in this batch
    bool AppliedNow = false;
    bool Undoable = false;  // "Deshacer" is offered
    std::string Label;      // "Falló", "Activado" or "Desactivado"
    std::string Tone;       // "bad", "good" or "text2": the label's colour
    bool operator==(const Item&) const = default;
};

struct Batch {
    std::string Id;
    std::string Label;
    double When = 0;     // Unix seconds
    std::string Status;  // "info" (undone), "ok" or "warn" (something failed)
    std::string Summary;
    bool Undone = false;
    int Count = 0;  // the ids the expander header counts
    std::vector<Item> Items;
    bool operator==(const Batch&) const = default;
};

using IdSet = std::set<std::string, std::less<>>;
using InCatalog = std::function<bool(std::string_view id)>;

// One batch object of the history ("id", "when", "label", "applied",
// "reverted", "failed", "undone"); ids the catalog no longer has are left out
// of the items. An id that failed and also took in the same batch is listed
// once, as it took.
Batch FromRecord(const JsonValue& record, const IdSet& appliedNow, const InCatalog& inCatalog);

// The history (stored oldest first), newest first.
std::vector<Batch> Batches(const std::vector<JsonValue>& history, const IdSet& appliedNow, const InCatalog& inCatalog);

// Whole minutes left of a try-out, never below 0, halves away from zero.
long long TrialMinutesLeft(double deadlineUnix, double nowUnix);
std::string TrialLine(long long minutes);

}  // namespace kz::HistoryModel
