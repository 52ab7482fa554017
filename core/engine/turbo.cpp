#include "core/engine/turbo.h"

#include <algorithm>
#include <mutex>
#include <system_error>

#include "core/base/ascii.h"
#include "core/engine/memory_tools.h"
#include "core/engine/power.h"
#include "core/platform/clock.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"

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

std::mutex& CompanionsLock() {
    static std::mutex m;
    return m;
}

Companions& Installed() {
    static Companions c;
    return c;
}

Companions Current() {
    std::lock_guard guard(CompanionsLock());
    return Installed();
}

// "net stop|start <service>" through cmd, with a name from Services only.
bool Net(std::string_view verb, std::string_view service) {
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
    return text.size() == 36 && Power::IsSchemeArgument(text);
}

void Save(const JsonValue& state) {
    JsonFile::Save(StatePath(), state, false);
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
        if (active && *active != kHighPerformance && Power::SetActive(kHighPerformance)) {
            state["scheme"] = *active;
            lines.emplace_back("Plan de alto rendimiento activado");
        }
    }
    if (pauseUpdates) {
        for (std::string_view service : Services)
            if (ServiceRunning(service) && Net("stop", service)) state["paused"].push_back(std::string(service));
        if (!state["paused"].empty()) lines.emplace_back("Windows Update en pausa mientras juegas");
    }
    Save(state);

    if (companions.flushDns && companions.flushDns()) lines.emplace_back("Caché DNS vaciada");

    std::vector<std::string> closed;
    if (!apps.empty() && companions.closeApps) {
        state["watcher"] = companions.closeApps(apps, closed);
        Save(state);
        if (!closed.empty()) lines.emplace_back("Cerrados: " + Join(closed, ", "));
    }

    const int freed = MemoryTools::TrimBackground();
    if (MemoryTools::PurgeStandby()) lines.emplace_back("Memoria en espera liberada");
    if (freed > 0) lines.insert(lines.begin(), "RAM liberada: " + std::to_string(freed) + " MB");

    Log::Write("Turbo activado: " + Join(lines, "; "));
    return TurboReport{true, lines, freed, closed};
}

std::vector<std::string> Stop() {
    std::vector<std::string> lines;
    const JsonValue state = JsonFile::Load(StatePath());
    if (!state.is_object()) return lines;  // missing or unreadable: left in place
    try {
        int restarted = 0;
        auto paused = state.find("paused");
        if (paused != state.end() && paused->is_array()) {
            for (const JsonValue& entry : *paused) {
                if (entry.is_null()) continue;
                const std::optional<std::string_view> service =
                    entry.is_string() ? KnownService(entry.get<std::string>()) : std::nullopt;
                if (!service) {
                    Log::Write("Turbo: servicio desconocido en el estado, no se reanuda: " + entry.dump());
                    continue;
                }
                if (Net("start", *service))
                    ++restarted;
                else
                    Log::Write("Turbo: no se pudo reanudar el servicio " + std::string(*service));
            }
        }
        if (restarted >= 1) lines.emplace_back("Windows Update reanudado");

        const std::string scheme = Json::Str(state, "scheme");
        if (!scheme.empty()) {
            if (!IsWholeGuid(scheme))
                Log::Write("Turbo: plan de energía no válido en el estado, no se restaura");
            else if (Power::SetActive(scheme))
                lines.emplace_back("Plan de energía restaurado");
        }

        auto watcher = state.find("watcher");
        const Companions companions = Current();
        if (watcher != state.end() && watcher->is_object() && !watcher->empty() && companions.reopenApps) {
            const std::vector<std::string> reopened = companions.reopenApps(*watcher);
            if (!reopened.empty()) lines.emplace_back("Reabiertos: " + Join(reopened, ", "));
        }

        std::error_code ec;
        std::filesystem::remove(StatePath(), ec);
    } catch (...) {
        Log::Write("Turbo desactivado: " + Join(lines, "; "));
        return lines;
    }
    Log::Write("Turbo desactivado: " + Join(lines, "; "));
    return lines;
}

std::vector<std::string> RestoreLeftover() {
    std::error_code ec;
    if (!std::filesystem::exists(StatePath(), ec)) return {};
    return Stop();
}

}  // namespace Turbo
}  // namespace kz
