/*
 * Keeps the results of each training test as one JSON object per test key, inside a shared section
 * of the state document. Record and Forget change it through State::Update, while Best and History
 * read a freshly loaded copy. The readers find their entry through Entry, which treats a section
 * or entry of the wrong type as absent.
 */
#include "core/network/player_tests.h"

#include "core/platform/clock.h"
#include "core/storage/log.h"
#include "core/storage/state.h"

namespace kz::PlayerTests {
namespace {

// The returned pointer leads into `state`, so it is valid only while that document lives; callers
// that read through it hold the document in a local.
const JsonValue* Entry(const JsonValue& state, std::string_view test) {
    auto tests = state.find(std::string(kStateKey));
    if (tests == state.end() || !tests->is_object()) return nullptr;
    auto entry = tests->find(std::string(test));
    return entry != tests->end() && entry->is_object() ? &*entry : nullptr;
}

}  // namespace

bool Record(std::string_view test, double value, bool lowerIsBetter, std::string_view summary, std::string* error) {
    bool beaten = false;
    const bool written = State::Update([&](JsonValue& state) {
        JsonValue& tests = state[std::string(kStateKey)];
        // A missing or wrongly typed section is replaced by an empty object, and so is the entry
        // below, so the keyed writes have an object to land in.
        if (!tests.is_object()) tests = JsonValue::object();
        JsonValue& entry = tests[std::string(test)];
        if (!entry.is_object()) entry = JsonValue::object();
        auto bestIt = entry.find("best");
        const bool hadBest = bestIt != entry.end() && bestIt->is_number();
        // The old best is copied out before anything is written, because the comparison below
        // needs it.
        const double best = hadBest ? bestIt->get<double>() : 0;
        entry["last"] = value;
        JsonValue history =
            entry.contains("history") && entry["history"].is_array() ? entry["history"] : JsonValue::array();
        // The new value goes in first and the oldest are then dropped until 30 remain, which also
        // shortens a longer stored list.
        history.push_back(value);
        while (history.size() > kHistoryLimit) history.erase(history.begin());
        entry["history"] = std::move(history);
        entry["last_summary"] = std::string(summary);
        entry["last_when"] = Clock::FormatLocal(Clock::Now(), "dd/MM/yyyy HH:mm");
        // A first result always becomes the best. After that the comparison is strict: with a best
        // of 240 where lower wins, 239 replaces it and 240 does not.
        const bool better = !hadBest || (lowerIsBetter ? value < best : value > best);
        if (better) {
            entry["best"] = value;
            entry["best_summary"] = std::string(summary);
            entry["best_when"] = entry["last_when"];
        }
        // Needs an earlier best, so a first result is stored as the best yet not reported as a
        // record.
        beaten = better && hadBest;
    });
    if (!written) {
        // A result that is not stored is no new record.
        Log::Write("Pruebas: no se pudo guardar el resultado de «" + std::string(test) + "» en el archivo de estado.");
        if (error) *error = std::string(State::kNotSavedMessage);
        return false;
    }
    return beaten;
}

std::optional<JsonValue> Best(std::string_view test) {
    const JsonValue state = State::Load();
    const JsonValue* entry = Entry(state, test);
    if (!entry) return std::nullopt;
    return *entry;
}

std::vector<double> History(std::string_view test) {
    std::vector<double> values;
    const JsonValue state = State::Load();
    const JsonValue* entry = Entry(state, test);
    if (!entry) return values;
    auto history = entry->find("history");
    if (history == entry->end() || !history->is_array()) return values;
    // Elements that are not numbers are skipped, so the result can be shorter than the stored
    // array.
    for (const JsonValue& v : *history)
        if (v.is_number()) values.push_back(v.get<double>());
    return values;
}

bool Forget(std::string_view test) {
    if (!Entry(State::Load(), test)) return true;  // nothing to remove: no write
    // The section is looked up again because the removal must act on the document that Update
    // passes in, not on the copy loaded above.
    return State::Update([&](JsonValue& state) {
        auto tests = state.find(std::string(kStateKey));
        if (tests != state.end() && tests->is_object()) tests->erase(std::string(test));
    });
}

}  // namespace kz::PlayerTests
