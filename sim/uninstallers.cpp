/*
 * Runs the uninstallers listed in the machine document and removes their registry keys once their
 * time has come. Start finds the program, settles the elevation question and queues one record per
 * key, with the time it falls due; it deletes nothing itself. Settle deletes the keys whose time
 * has passed and keeps the other records. The two share only that pending list, so a key stays in
 * the registry until Settle is called with a late enough time.
 */
#include "sim/uninstallers.h"

#include <algorithm>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim::uninstallers {
namespace {

constexpr std::string_view kPending = "pending_uninstalls";
constexpr std::string_view kUninstallKeys[] = {
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
    "HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\",
};

std::string Canonical(std::string_view path) {
    std::string out;
    for (char c : text::Trim(path)) {
        const char d = c == '/' ? '\\' : Ascii::Lower(c);
        if (d == '\\' && !out.empty() && out.back() == '\\') continue;
        out += d;
    }
    return out;
}

// The result points into `doc` and holds only while the document is unchanged. The first matching
// entry wins.
const JsonValue* Find(const JsonValue& doc, std::string_view file) {
    if (!doc.is_object()) return nullptr;
    auto list = doc.find("uninstallers");
    if (list == doc.end() || !list->is_array()) return nullptr;
    // A bare name ("MsiExec.exe") is found where the shell finds it: the
    // entry whose file has that name.
    const std::string wanted = Canonical(file);
    const bool bare = wanted.find('\\') == std::string::npos;
    for (const JsonValue& entry : *list) {
        if (!entry.is_object()) continue;
        std::string known = Canonical(Json::Str(entry, "file"));
        // Without a separator, find_last_of gives npos, and adding 1 wraps to 0, which keeps the
        // whole name.
        if (bare) known = known.substr(known.find_last_of('\\') + 1);
        if (known == wanted) return &entry;
    }
    return nullptr;
}

// The keys the start removes: its own, or for Windows Installer the product
// named by a "/X{code}" argument.
std::vector<std::string> Targets(const JsonValue& doc, const JsonValue& entry, std::string_view arguments) {
    std::vector<std::string> keys;
    if (!Json::Bool(entry, "msi", false)) {
        const std::string key = Json::Str(entry, "removes");
        if (!key.empty()) keys.push_back(key);
        return keys;
    }
    for (const std::string& arg : SplitArgs(arguments)) {
        // Four characters is the shortest form, "/X{}".
        if (arg.size() < 4 || !text::IStartsWith(arg, "/X{") || arg.back() != '}') continue;
        for (std::string_view root : kUninstallKeys) {
            // Dropping "/X" keeps the braces, which belong to the key name: "/X{AB}" looks for
            // "{AB}".
            const std::string key = std::string(root) + arg.substr(2);
            if (registry::KeyExists(doc, key)) keys.push_back(key);
        }
    }
    return keys;
}

}  // namespace

Started Start(std::string_view file, std::string_view arguments, double now) {
    return Machine::Write([&](JsonValue& doc) {
        Started started;
        const JsonValue* found = Find(doc, file);
        if (!found) return started;
        // A copy, because the loop below may add a member to the document that `found` points
        // into.
        const JsonValue entry = *found;
        const bool prompted = Json::Bool(entry, "elevates", false) && !IsAdmin(doc);
        auto system = doc.find("system");
        const JsonValue* facts = system == doc.end() ? nullptr : &*system;
        if (prompted && Json::Str(facts, "elevation_prompt", "accept") != "accept") {
            started.outcome = Started::Outcome::Declined;
            return started;
        }
        started.outcome = Started::Outcome::Running;
        const double runs = std::max(0.0, Json::Num(entry, "runs_seconds", 0));
        const double handOver = std::max(0.0, Json::Num(entry, "hand_over_seconds", 0));
        started.endsAt = now + runs;
        for (const std::string& key : Targets(doc, entry, arguments)) {
            JsonValue& pending = doc[std::string(kPending)];
            if (!pending.is_array()) pending = JsonValue::array();
            // With now 100, runs 5 and handOver 20, the process ends at 105 but its key goes at
            // 120.
            pending.push_back({{"removes", key}, {"at", now + std::max(runs, handOver)}});
        }
        return started;
    });
}

void Settle(double now) {
    const bool due = Machine::ReadMember(kPending, [&](const JsonValue& pending) {
        if (!pending.is_array()) return false;
        return std::any_of(pending.begin(), pending.end(),
                           [&](const JsonValue& p) { return Json::Num(p, "at", 0) <= now; });
    });
    // Leaves without a write when nothing is due.
    if (!due) return;
    Machine::Write([&](JsonValue& doc) {
        // Looked up again, since the check above was a separate access to the document.
        auto pending = doc.find(std::string(kPending));
        if (pending == doc.end() || !pending->is_array()) return;
        JsonValue later = JsonValue::array();
        for (const JsonValue& p : *pending) {
            if (Json::Num(p, "at", 0) > now) {
                later.push_back(p);
                continue;
            }
            registry::DeleteKey(doc, Json::Str(p, "removes"), RegView::Bit64, true);
        }
        *pending = later;
    });
}

}  // namespace kz::sim::uninstallers
