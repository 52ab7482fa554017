/*
 * Changes an element of the current Windows boot entry by running bcdedit, and can put its earlier
 * state back. Read turns what bcdedit prints into a map of elements. Apply looks the element up
 * there, stores its value or absence in a saved slot and then runs /set; Revert finds that slot
 * again by name, restores or deletes the element and only then forgets the slot. The same slot
 * name therefore has to be passed to both, while Check compares values without touching the slots.
 */
#include "core/engine/bcd.h"

#include <algorithm>
#include <regex>
#include <vector>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/base/quoting.h"
#include "core/engine/saved_slots.h"
#include "core/engine/step_hooks.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"

namespace kz::Bcd {
namespace {

constexpr int kTimeout = 20;

// The accented letter takes two bytes in UTF-8 in both cases, so each replacement keeps the length
// and removes one match, which ends the loop.
std::string Lower(std::string_view s) {
    std::string out = Ascii::Lower(s);
    // The one non-ASCII letter of the boot words: "Í" -> "í".
    for (std::size_t at; (at = out.find("\xC3\x8D")) != std::string::npos;) out.replace(at, 2, "\xC3\xAD");
    return out;
}

// bcdedit itself, with separate arguments: no command interpreter in between.
CommandResult BcdEdit(const std::vector<std::string>& args) {
    return Shell::Start("bcdedit.exe", Quoting::WinArgs(args), kTimeout);
}

// The elements, or nothing when bcdedit could not be run.
std::optional<Elements> Read() {
    CommandResult r = BcdEdit({"/enum", "{current}"});
    if (!r.Ok()) return std::nullopt;
    return Parse(r.Output);
}

}  // namespace

bool NameLess::operator()(std::string_view a, std::string_view b) const {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                        [](char x, char y) { return Ascii::Lower(x) < Ascii::Lower(y); });
}

// Blanks, quotes and slashes are refused, so an accepted text stays a single argument and cannot
// begin a bcdedit /switch. Accented letters are refused too, because their bytes lie outside the
// ranges.
bool IsPlainToken(std::string_view text) {
    if (text.empty()) return false;
    return std::all_of(text.begin(), text.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
               c == '{' || c == '}' || c == '-';
    });
}

Elements Parse(std::string_view output) {
    // The name is the first run of non-blanks and the value is the rest of the line, inner blanks
    // included; the lazy group leaves trailing blanks and a '\r' to the final \s*. "nx    OptIn\r"
    // gives "nx" and "OptIn", and a ruler line of dashes without blanks does not match.
    static const std::regex kLine(R"(^[ \t]*(\S+)[ \t]+(.+?)\s*$)");
    Elements out;
    std::size_t start = 0;
    while (start < output.size()) {
        std::size_t end = output.find('\n', start);
        // A last line without '\n' ends at the end of the text; start then passes the size and the
        // loop stops.
        if (end == std::string_view::npos) end = output.size();
        std::string line(output.substr(start, end - start));
        start = end + 1;
        std::smatch m;
        if (std::regex_match(line, m, kLine)) out.insert_or_assign(m[1].str(), m[2].str());
    }
    return out;
}

std::string Normalize(std::string_view value) {
    std::string v = Lower(value);
    if (v == "si" || v == "s\xC3\xAD" || v == "on" || v == "yes" || v == "true") return "yes";
    if (v == "no" || v == "off" || v == "false") return "no";
    return v;
}

Elements Current() {
    return Read().value_or(Elements{});
}

bool Apply(std::string_view slotIn, std::string_view name, std::string_view value) {
    if (!IsPlainToken(name) || !IsPlainToken(value)) {
        Log::Write("Opción de arranque rechazada: el nombre o el valor no es una palabra simple.");
        return false;
    }
    Elements current = Current();
    // An empty map stands for an unreadable entry. Going on would record the element as absent,
    // and a later Revert would delete a value that did exist.
    if (current.empty()) return false;
    std::optional<std::string> before;
    if (auto it = current.find(name); it != current.end()) before = it->second;

    const std::string slot(slotIn);
    // The original is stored before the system changes, so an interruption between the two steps
    // still leaves a value to go back to.
    const SavedSlots::Claim claim = SavedSlots::Keep(
        kStateKey, slot,
        JsonValue{{"exists", before.has_value()}, {"value", before ? JsonValue(*before) : JsonValue()}});
    if (!claim.Stored) return false;
    StepHooks::Reach(StepHooks::kOriginalSaved);
    if (!BcdEdit({"/set", "{current}", std::string(name), std::string(value)}).Ok()) {
        // The element was not set, so the claim made above is withdrawn.
        SavedSlots::TakeBack(kStateKey, slot, claim);
        return false;
    }
    StepHooks::Reach(StepHooks::kSystemChanged);
    return true;
}

bool Revert(std::string_view slotIn, std::string_view nameIn) {
    if (!IsPlainToken(nameIn)) {
        Log::Write("Opción de arranque rechazada: el nombre no es una palabra simple.");
        return false;
    }
    const std::string slot(slotIn);
    const std::string name(nameIn);
    const SavedSlots::Lookup found = SavedSlots::Find(kStateKey, slot);
    // Unreadable is not "nothing saved": deleting the element would throw
    // away the original that is still stored.
    if (!found.Readable) {
        SavedSlots::LogUnreadable(slot);
        return false;
    }
    // Points into found, which has to outlive it. A slot that holds something other than an object
    // is handled like an empty one and leads to the delete branch.
    const JsonValue* saved = found.Slot && found.Slot->is_object() ? &*found.Slot : nullptr;

    bool ok;
    if (saved && Json::Bool(saved, "exists", false)) {
        // The state document is the user's to edit: only a plain token ever
        // reaches bcdedit.
        std::string value = Normalize(Json::Str(saved, "value", ""));
        // Normalising came first because the slot holds the text as bcdedit showed it: "Sí"
        // becomes "yes" and passes, while the accented form would be refused.
        if (!IsPlainToken(value)) {
            Log::Write("Valor de arranque guardado en «" + slot +
                       "» no válido en el documento de estado: no se restaura.");
            return false;
        }
        ok = BcdEdit({"/set", "{current}", name, value}).Ok();
    } else {
        ok = BcdEdit({"/deletevalue", "{current}", name}).Ok();
        if (!ok) {
            // Already absent counts as deleted, but only when bcdedit could
            // read the entry to tell.
            auto now = Read();
            // A read without elements proves nothing, so it does not count as a successful
            // deletion.
            ok = now && !now->empty() && now->find(name) == now->end();
        }
    }
    // The slot is kept on failure, so the revert can be tried again with the original still
    // stored.
    if (!ok) return false;
    StepHooks::Reach(StepHooks::kSystemRestored);
    return SavedSlots::Forget(kStateKey, slot);
}

bool Check(std::string_view name, std::string_view value) {
    Elements current = Current();
    auto it = current.find(name);
    // Both sides are folded, so a catalog value "yes" matches a displayed "Sí". An unreadable
    // entry and a missing element both give false.
    return it != current.end() && Normalize(it->second) == Normalize(value);
}

}  // namespace kz::Bcd
