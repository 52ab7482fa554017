#include "core/games/priority_rules.h"

#include <algorithm>
#include <cstdint>
#include <variant>

#include "core/base/ascii.h"
#include "core/base/program_names.h"
#include "core/games/processes.h"
#include "core/platform/registry.h"
#include "core/storage/log.h"
#include "core/storage/state.h"

namespace kz {
namespace {

constexpr std::string_view kIfeo = "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Image File Execution Options\\";
constexpr std::array<std::string_view, 3> kValueNames = {"CpuPriorityClass", "IoPriority", "PagePriority"};

// A REG_DWORD as Windows hands it to a caller: a signed 32-bit number.
std::int32_t ReadDword(const std::string& key, std::string_view name, std::int32_t fallback) {
    const auto value = Reg::Get(Hive::LocalMachine, key, name);
    if (!value) return fallback;
    const auto* number = std::get_if<std::int64_t>(&*value);
    if (!number || *number < INT32_MIN || *number > UINT32_MAX) return fallback;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(*number));
}

// The recorded names, as stored (outside input: callers validate them).
std::vector<std::string> RecordedNames() {
    std::vector<std::string> names;
    const JsonValue state = State::Load();
    auto it = state.find(std::string(kPriorityRulesStateKey));
    if (it == state.end() || !it->is_array()) return names;
    for (const auto& element : *it)
        if (element.is_string() && !element.get<std::string>().empty()) names.push_back(element.get<std::string>());
    return names;
}

// Drops the name from the record; true when the record was written.
bool Forget(std::string_view exe) {
    return State::Update([&](JsonValue& state) {
        auto it = state.find(std::string(kPriorityRulesStateKey));
        if (it == state.end() || !it->is_array()) return;
        JsonValue kept = JsonValue::array();
        for (const auto& element : *it)
            if (!(element.is_string() && Ascii::EqualsIgnoreCase(element.get<std::string>(), exe)))
                kept.push_back(element);
        *it = kept;
    });
}

}  // namespace

std::string PriorityRule::ToString() const {
    return "PriorityRule { Exe = " + Exe + ", CpuPriority = " + std::to_string(CpuPriority) +
           ", IoPriority = " + std::to_string(IoPriority) + ", PagePriority = " + std::to_string(PagePriority) + " }";
}

namespace PriorityRules {

std::string KeyPath(std::string_view exe) {
    return std::string(kIfeo) + std::string(exe) + "\\PerfOptions";
}

std::vector<PriorityRule> List() {
    std::vector<PriorityRule> rules;
    for (const auto& exe : RecordedNames()) {
        // The state file is user-writable: a name that is not a program name
        // never becomes a registry path.
        if (!GameProfiles::ValidExe(exe)) continue;
        const std::string key = KeyPath(exe);
        rules.push_back({exe, ReadDword(key, kValueNames[0], kDefaultCpu), ReadDword(key, kValueNames[1], kDefaultIo),
                         ReadDword(key, kValueNames[2], kDefaultPage)});
    }
    return rules;
}

std::optional<std::string> Set(const PriorityRule& rule) {
    if (!GameProfiles::ValidExe(rule.Exe)) return std::string(kInvalidName);
    if (Processes::IsCriticalName(rule.Exe) && !Ascii::EqualsIgnoreCase(rule.Exe, "csrss.exe"))
        return std::string(kSystemProcess);

    // Recorded before Windows gets the values: a rule the program does not
    // know of could never be listed or removed.
    bool added = false;
    const bool recorded = State::Update([&](JsonValue& state) {
        JsonValue& list = state[std::string(kPriorityRulesStateKey)];
        if (!list.is_array()) list = JsonValue::array();
        for (const auto& element : list)
            if (element.is_string() && Ascii::EqualsIgnoreCase(element.get<std::string>(), rule.Exe)) return;
        list.push_back(rule.Exe);
        added = true;
    });
    if (!recorded) {
        Log::Write("Prioridad persistente " + rule.Exe + ": no se pudo guardar en el archivo de estado; no se aplica.");
        return std::string(State::kNotSavedMessage);
    }

    const std::string key = KeyPath(rule.Exe);
    const std::int32_t codes[] = {rule.CpuPriority, rule.IoPriority, rule.PagePriority};
    bool allWritten = true;
    for (std::size_t i = 0; i < kValueNames.size(); ++i)
        allWritten =
            Reg::Set(Hive::LocalMachine, key, kValueNames[i], RegKind::Dword, JsonValue(codes[i])) && allWritten;
    if (!allWritten) {
        if (added) Forget(rule.Exe);
        return std::string(kWriteRefused);
    }
    Log::Write("Prioridad persistente " + rule.Exe + ": CPU " + std::to_string(rule.CpuPriority) + ", E/S " +
               std::to_string(rule.IoPriority) + ", memoria " + std::to_string(rule.PagePriority));
    return std::nullopt;
}

bool Remove(std::string_view exe) {
    if (!GameProfiles::ValidExe(exe)) return false;
    // A rule the program did not make is not its to remove.
    const auto recorded = RecordedNames();
    if (std::none_of(recorded.begin(), recorded.end(),
                     [&](const std::string& name) { return Ascii::EqualsIgnoreCase(name, exe); }))
        return true;
    const std::string key = KeyPath(exe);
    bool allDeleted = true;
    for (std::string_view name : kValueNames) allDeleted = Reg::Delete(Hive::LocalMachine, key, name) && allDeleted;
    if (!allDeleted) return false;
    if (!Forget(exe)) {
        // The values are gone; the name left behind lists a rule of
        // Windows' defaults, and removing it again finishes the job.
        Log::Write("Prioridad persistente " + std::string(exe) + ": se quitó, pero no se pudo borrar de " +
                   std::string(kPriorityRulesStateKey) + " en el archivo de estado.");
        return false;
    }
    return true;
}

}  // namespace PriorityRules
}  // namespace kz
