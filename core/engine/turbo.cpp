/*
 * Switches the machine into a temporary gaming setup and back. Start changes the power plan and
 * stops update services, records this in the turbo's own file, and only then closes apps and frees
 * memory. Stop undoes what that file lists and removes it at the end, so a file still present
 * means a turbo not fully undone. Services that Stop cannot resume move to the state document,
 * where RestoreLeftover retries them at a later elevated start. Service names read back from
 * either place are matched against the Services table before they reach a command line.
 */
#include "core/engine/turbo.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/base/ascii.h"
#include "core/engine/memory_tools.h"
#include "core/engine/power.h"
#include "core/platform/clock.h"
#include "core/platform/elevation.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"

namespace kz {

std::string ToString(const TurboReport& r) {
    auto join = [](const std::vector<std::string>& v) {
        std::string out;
        for (std::size_t i = 0; i < v.size(); ++i) out += (i ? ", " : "") + v[i];
        return out;
    };
    return "TurboReport { Active = " + std::string(r.Active ? "True" : "False") + ", Lines = [" + join(r.Lines) +
           "], FreedMb = " + std::to_string(r.FreedMb) + ", Closed = [" + join(r.Closed) + "] }";
}

namespace Turbo {
namespace {

constexpr int kServiceQueryTimeout = 180;
constexpr int kNetTimeout = 40;

// A local static is built on first use, so SetCompanions may be called even while other globals
// are still being initialised.
std::mutex& CompanionsLock() {
    static std::mutex m;
    return m;
}

// Hands out the shared object itself: hold CompanionsLock while using the reference.
Companions& Installed() {
    static Companions c;
    return c;
}

// Returns a copy, so the callbacks run outside the lock and a later SetCompanions cannot swap them
// in the middle of a Start or Stop.
Companions Current() {
    std::lock_guard guard(CompanionsLock());
    return Installed();
}

// "net stop|start <service>" through cmd, with a name from Services only.
bool Net(std::string_view verb, std::string_view service) {
    // With /s, cmd strips just the outer quotes and runs the rest as it stands; /d skips its
    // AutoRun commands.
    const std::string line = "/d /s /c \"net " + std::string(verb) + " " + std::string(service) + "\"";
    return Shell::Start("cmd.exe", line, kNetTimeout).Code == 0;
}

std::string Join(const std::vector<std::string>& parts, std::string_view separator) {
    std::string out;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i) out += separator;
        out += parts[i];
    }
    return out;
}

// The constant name of a turbo service equal to `text` ignoring case.
std::optional<std::string_view> KnownService(std::string_view text) {
    for (std::string_view s : Services)
        if (Ascii::EqualsIgnoreCase(s, text)) return s;
    return std::nullopt;
}

bool IsWholeGuid(std::string_view text) {
    // A GUID without braces has 36 characters, 32 digits and 4 hyphens. Any other length is turned
    // down, whatever IsSchemeArgument says of it.
    return text.size() == 36 && Power::IsSchemeArgument(text);
}

bool Save(const JsonValue& state) {
    if (JsonFile::Save(StatePath(), state, false)) return true;
    Log::Write("Turbo: no se pudo escribir " + Paths::ToUtf8(StatePath()) + ".");
    return false;
}

// Adds the services to the record of those a stop could not resume; true
// when there were none or the record was written.
bool KeepUnresumed(const std::vector<std::string>& services) {
    if (services.empty()) return true;
    return State::Update([&](JsonValue& doc) {
        JsonValue& list = doc[StateKeys::kTurboUnresumed];
        if (!list.is_array()) list = JsonValue::array();
        // Merged into the earlier list: a service that fails to resume after several turbos is
        // still listed once.
        for (const std::string& service : services)
            if (std::find(list.begin(), list.end(), JsonValue(service)) == list.end()) list.push_back(service);
    });
}

// At an elevated start, resumes what an earlier stop could not (net start is
// refused without administrator rights); the names that fail again stay.
std::vector<std::string> ResumePaused() {
    const std::vector<std::string> pending = Unresumed();
    if (pending.empty()) return {};
    // Without elevation nothing is tried and the record stays as it is for the next start.
    if (!Elevation::IsAdmin()) {
        Log::Write("Turbo: " + std::to_string(pending.size()) +
                   " servicios de Windows Update siguen en pausa desde un turbo anterior; se reanudan al abrir KORVANE "
                   "como administrador.");
        return {};
    }
    std::vector<std::string> left;
    int resumed = 0;
    for (const std::string& service : pending) {
        // Asked first because net start reports an error for a service that already runs. One that
        // something else has started meanwhile counts as resumed and leaves the list.
        if (ServiceRunning(service) || Net("start", service)) {
            ++resumed;
            Log::Write("Turbo: servicio " + service + " reanudado (seguía en pausa desde un turbo anterior).");
        } else {
            Log::Write("Turbo: el servicio " + service +
                       " sigue sin poder reanudarse; se intenta en el próximo inicio.");
            left.push_back(service);
        }
    }
    // Replaces the list with what failed again, so entries that Unresumed skipped as unknown go
    // too. If the write fails, the old list stays, and the next elevated start finds the resumed
    // services running and drops them then.
    const bool written = State::Update([&](JsonValue& doc) {
        if (left.empty()) {
            doc.erase(StateKeys::kTurboUnresumed);
            return;
        }
        JsonValue list = JsonValue::array();
        for (const std::string& service : left) list.push_back(service);
        doc[StateKeys::kTurboUnresumed] = std::move(list);
    });
    if (!written)
        Log::Write("Turbo: no se pudo actualizar la lista de servicios en pausa; se revisa en el próximo inicio.");
    if (resumed == 0) return {};
    // One line however many services came back, with the same text as in Stop, so that
    // RestoreLeftover can merge the two.
    return {"Windows Update reanudado"};
}

}  // namespace

std::filesystem::path StatePath() {
    return Paths::DataDir() / "turbo_state.json";
}

void SetCompanions(Companions companions) {
    std::lock_guard guard(CompanionsLock());
    Installed() = std::move(companions);
}

bool ServiceRunning(std::string_view service) {
    // Only a name of the table reaches the command line, in the table's spelling.
    const auto known = std::find_if(Services.begin(), Services.end(),
                                    [&](std::string_view s) { return Ascii::EqualsIgnoreCase(s, service); });
    if (known == Services.end()) return false;
    const CommandResult r = Shell::Run("sc query " + std::string(*known), kServiceQueryTimeout);
    // In sc's output a running service shows state 4 and the word RUNNING; the number still
    // matches where the word is not found. A stopped service shows state 1.
    return Ascii::ContainsIgnoreCase(r.Output, "RUNNING") || r.Output.find(" 4 ") != std::string::npos;
}

TurboReport Start(const std::vector<std::string>& apps, bool pauseUpdates, bool highPerformance) {
    const Companions companions = Current();
    std::vector<std::string> lines;
    JsonValue state = JsonValue::object();
    state["started"] = Clock::UnixSeconds();
    state["scheme"] = nullptr;
    state["paused"] = JsonValue::array();
    state["watcher"] = nullptr;

    if (highPerformance) {
        const std::optional<std::string> active = Power::ActiveScheme();
        // The old plan is recorded only when it is known, differs from the new one and the switch
        // worked. Otherwise the scheme stays null and Stop has no plan to restore.
        if (active && *active != kHighPerformance && Power::SetActive(kHighPerformance)) {
            state["scheme"] = *active;
            lines.emplace_back("Plan de alto rendimiento activado");
        }
    }
    if (pauseUpdates) {
        // A service that was already stopped is not recorded, so Stop does not start something
        // that was off before the turbo.
        for (std::string_view service : Services)
            if (ServiceRunning(service) && Net("stop", service)) state["paused"].push_back(std::string(service));
        if (!state["paused"].empty()) lines.emplace_back("Windows Update en pausa mientras juegas");
    }
    // Saved before any app is closed, so an interruption from here on leaves a record from which
    // Stop can restore the plan and the services.
    if (!Save(state)) {
        // Without its record nothing could undo the turbo later: undone now.
        for (const JsonValue& service : state["paused"]) Net("start", service.get<std::string>());
        const std::string scheme = Json::Str(state, "scheme");
        if (!scheme.empty()) Power::SetActive(scheme);
        Log::Write("Turbo no activado: " + std::string(State::kNotSavedMessage));
        return TurboReport{false, {std::string(State::kNotSavedMessage)}, 0, {}};
    }

    if (companions.flushDns && companions.flushDns()) lines.emplace_back("Caché DNS vaciada");

    std::vector<std::string> closed;
    if (!apps.empty() && companions.closeApps) {
        // Fills `closed` with the names for the report and returns the object that reopenApps
        // later needs, which is why the state is saved a second time.
        state["watcher"] = companions.closeApps(apps, closed);
        if (!Save(state)) {
            // The record without them stands; the apps come back at once.
            if (companions.reopenApps && state["watcher"].is_object()) companions.reopenApps(state["watcher"]);
            state["watcher"] = nullptr;
            // Cleared so that the report does not list apps that were just reopened. The turbo
            // itself goes on, since the first record covers the rest.
            closed.clear();
            lines.emplace_back(State::kNotSavedMessage);
        }
        if (!closed.empty()) lines.emplace_back("Cerrados: " + Join(closed, ", "));
    }

    const int freed = MemoryTools::TrimBackground();
    if (MemoryTools::PurgeStandby()) lines.emplace_back("Memoria en espera liberada");
    // Put at the front although it is measured last; nothing is shown when no memory was freed.
    if (freed > 0) lines.insert(lines.begin(), "RAM liberada: " + std::to_string(freed) + " MB");

    Log::Write("Turbo activado: " + Join(lines, "; "));
    // Active means that the turbo's record was written, not that every step had an effect: with no
    // plan change and no service stopped it is still true.
    return TurboReport{true, lines, freed, closed};
}

std::vector<std::string> Stop() {
    std::vector<std::string> lines;
    const JsonValue state = JsonFile::Load(StatePath());
    if (!state.is_object()) return lines;  // missing or unreadable: left in place
    // An entry of an unexpected kind may throw. What was restored up to then is reported, and the
    // file stays because its removal is the last step.
    try {
        int restarted = 0;
        std::vector<std::string> unresumed;
        auto paused = state.find("paused");
        if (paused != state.end() && paused->is_array()) {
            for (const JsonValue& entry : *paused) {
                // Null entries are passed over silently, while anything else that is not a known
                // service is logged and skipped. Neither keeps the remaining services from being
                // resumed.
                if (entry.is_null()) continue;
                const std::optional<std::string_view> service =
                    entry.is_string() ? KnownService(entry.get<std::string>()) : std::nullopt;
                if (!service) {
                    Log::Write("Turbo: servicio desconocido en el estado, no se reanuda: " + entry.dump());
                    continue;
                }
                if (Net("start", *service)) {
                    ++restarted;
                } else {
                    Log::Write("Turbo: no se pudo reanudar el servicio " + std::string(*service) +
                               "; queda pendiente para el próximo inicio como administrador.");
                    unresumed.emplace_back(*service);
                }
            }
        }
        if (restarted >= 1) lines.emplace_back("Windows Update reanudado");
        // The services that stay paused outlive the turbo's file: without a
        // record of them they would stay stopped for good, so the file then
        // stays for another attempt (the rest is restored all the same).
        const bool unresumedKept = KeepUnresumed(unresumed);

        const std::string scheme = Json::Str(state, "scheme");
        if (!scheme.empty()) {
            // The scheme comes from a file on disk, so its form is checked before it is used. A
            // bad one is only logged, and the apps are still reopened.
            if (!IsWholeGuid(scheme))
                Log::Write("Turbo: plan de energía no válido en el estado, no se restaura");
            else if (Power::SetActive(scheme))
                lines.emplace_back("Plan de energía restaurado");
        }

        auto watcher = state.find("watcher");
        // Taken now rather than at Start, because Stop may run in a later process, where only the
        // saved watcher object is left of the earlier one.
        const Companions companions = Current();
        if (watcher != state.end() && watcher->is_object() && !watcher->empty() && companions.reopenApps) {
            const std::vector<std::string> reopened = companions.reopenApps(*watcher);
            if (!reopened.empty()) lines.emplace_back("Reabiertos: " + Join(reopened, ", "));
        }

        if (!unresumedKept) {
            Log::Write(
                "Turbo: no se pudo guardar qué servicios siguen en pausa; el turbo sigue activo para otro "
                "intento: " +
                Join(lines, "; "));
            return lines;
        }
        std::error_code ec;
        // Last, so that a crash before this point leaves the file and the next RestoreLeftover
        // runs Stop again. The error_code form reports a failed removal without throwing.
        std::filesystem::remove(StatePath(), ec);
    } catch (...) {
        Log::Write("Turbo desactivado: " + Join(lines, "; "));
        return lines;
    }
    Log::Write("Turbo desactivado: " + Join(lines, "; "));
    return lines;
}

std::vector<std::string> RestoreLeftover() {
    // Runs before Stop, so services that Stop adds to the pending list are not tried twice in one
    // start.
    std::vector<std::string> lines = ResumePaused();
    std::error_code ec;
    if (!std::filesystem::exists(StatePath(), ec)) return lines;
    // When both steps resumed services, each gives "Windows Update reanudado"; the second is
    // dropped.
    for (std::string& line : Stop())
        if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(std::move(line));
    return lines;
}

std::vector<std::string> Unresumed() {
    std::vector<std::string> names;
    const JsonValue doc = State::Load();
    auto it = doc.find(StateKeys::kTurboUnresumed);
    if (it == doc.end() || !it->is_array()) return names;
    // Returns names in the table's spelling. Entries that are not text or not in the table are
    // left out, so ResumePaused can pass each result straight to Net.
    for (const JsonValue& entry : *it)
        if (entry.is_string())
            if (const auto service = KnownService(entry.get<std::string>())) names.emplace_back(*service);
    return names;
}

}  // namespace Turbo
}  // namespace kz
