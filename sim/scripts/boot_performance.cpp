// The simulated machine's boot-performance log, answering the before-and-after
// measurement's script:
//   $e = Get-WinEvent -FilterHashtable @{LogName='Microsoft-Windows-Diagnostics-Performance/Operational'; Id=100}
//   -MaxEvents <n> -ErrorAction Stop; $e | ForEach-Object { ... } | ConvertTo-Json -Compress
// It prints the newest n boot records as {"when","total","main"} (one object alone, several as an array), or,
// as a Spanish Windows does, the error record of NoMatchingEventsFound when the log is empty,
// NoMatchingLogsFound when the machine lacks the log ("event_log"."missing_logs" names it) and an access
// error when reading it is refused ("event_log"."denied_logs").
//
// A boot record is an "event_log" record of that log with id 100 whose "data" holds the event's
// "BootTime" and "MainPathBootTime" in ms (a missing one reads as 0, as [int] of nothing does).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/event_records.h"
#include "sim/machine.h"
#include "sim/text.h"
#include "sim/time_source.h"

namespace kz::sim {
namespace {

constexpr std::string_view kLog = "Microsoft-Windows-Diagnostics-Performance/Operational";
constexpr std::string_view kPrefix =
    "$e = Get-WinEvent -FilterHashtable @{LogName='Microsoft-Windows-Diagnostics-Performance/Operational'; Id=100} "
    "-MaxEvents ";
constexpr std::string_view kTail =
    " -ErrorAction Stop; $e | ForEach-Object { $x = [xml]$_.ToXml(); $d = @{}; $x.Event.EventData.Data | "
    "ForEach-Object { $d[$_.Name] = $_.'#text' }; [pscustomobject]@{ when = $_.TimeCreated.ToString('o'); total = "
    "[int]$d['BootTime']; main = [int]$d['MainPathBootTime'] } } | ConvertTo-Json -Compress";

struct Boot {
    WallTime time;
    std::int64_t total = 0;
    std::int64_t main = 0;
};

bool Lists(const JsonValue& doc, const char* member) {
    const JsonValue* log = doc.contains("event_log") ? &doc["event_log"] : nullptr;
    if (!log || !log->is_object() || !log->contains(member) || !(*log)[member].is_array()) return false;
    for (const JsonValue& name : (*log)[member])
        if (name.is_string() && text::IEquals(name.get<std::string>(), kLog)) return true;
    return false;
}

// TimeCreated.ToString('o'): local time with seven fraction digits and the offset.
std::string RoundTrip(WallTime at) {
    const std::chrono::seconds offset = UtcOffset(at);
    std::string out = DateTime::Format(DateTime::ToUtc(at, offset), "yyyy-MM-dd'T'HH:mm:ss.fff") + "0000";
    const int minutes = static_cast<int>(std::llabs(static_cast<long long>(offset.count()) / 60) % (24 * 60));
    char zone[16];
    std::snprintf(zone, sizeof zone, "%c%02d:%02d", offset.count() < 0 ? '-' : '+', minutes / 60, minutes % 60);
    return out + zone;
}

CommandOutput Failure(const std::string& script, const std::string& message, const std::string& category,
                      const std::string& id) {
    return CommandOutput{1, "",
                         ErrorRecord(PowerShellError{"Get-WinEvent", message, script.substr(0, 60), 6, category,
                                                     id + ",Microsoft.PowerShell.Commands.GetWinEventCommand"})};
}

CommandOutput Query(const std::string& script, ToolContext&) {
    std::optional<unsigned> count;
    if (script.size() > kPrefix.size() + kTail.size() && script.starts_with(kPrefix) && script.ends_with(kTail))
        count =
            text::ParseUnsigned(script.substr(kPrefix.size(), script.size() - kPrefix.size() - kTail.size()), 1000000u);
    if (!count || *count == 0)
        return CommandOutput{1, "",
                             "ParserError: la máquina simulada no conoce esta forma del script de Get-WinEvent.\r\n"};
    const WallTime now = Now();
    bool missing = false, denied = false;
    std::vector<Boot> boots = Machine::Read([&](const JsonValue& doc) {
        std::vector<Boot> out;
        missing = Lists(doc, "missing_logs");
        denied = Lists(doc, "denied_logs");
        const JsonValue* records = events::Records(doc);
        if (!records) return out;
        for (const JsonValue& r : *records) {
            if (!r.is_object() || !text::IEquals(Json::Str(&r, "log"), kLog)) continue;
            if (static_cast<std::int64_t>(Json::Num(&r, "id", -1)) != 100) continue;
            auto time = events::RecordTime(r, now);
            if (!time || *time > now) continue;
            const JsonValue* data = r.contains("data") && r["data"].is_object() ? &r["data"] : nullptr;
            out.push_back(Boot{*time, static_cast<std::int64_t>(Json::Num(data, "BootTime", 0)),
                               static_cast<std::int64_t>(Json::Num(data, "MainPathBootTime", 0))});
        }
        return out;
    });
    if (missing)
        return Failure(
            script,
            "No hay ningún registro de eventos que coincida con los criterios especificados: " + std::string(kLog),
            "ObjectNotFound: (" + std::string(kLog) + ":String) [Get-WinEvent], Exception", "NoMatchingLogsFound");
    if (denied)
        return Failure(script, "Intento de realizar una operación no autorizada.",
                       "NotSpecified: (:) [Get-WinEvent], UnauthorizedAccessException",
                       "System.UnauthorizedAccessException");
    if (boots.empty())
        return Failure(script, "No se encontraron eventos que coincidan con los criterios de selección especificados.",
                       "ObjectNotFound: (:) [Get-WinEvent], Exception", "NoMatchingEventsFound");
    std::stable_sort(boots.begin(), boots.end(), [](const Boot& a, const Boot& b) { return a.time > b.time; });
    if (boots.size() > *count) boots.resize(*count);
    JsonValue printed = JsonValue::array();
    for (const Boot& b : boots)
        printed.push_back(JsonValue{{"when", RoundTrip(b.time)}, {"total", b.total}, {"main", b.main}});
    const JsonValue& shown = printed.size() == 1 ? printed[0] : printed;
    return CommandOutput{0, text::PsJsonEscapes(shown.dump()) + "\r\n", ""};
}

const ScriptRegistrar kQuery{std::string(kPrefix), &Query};

}  // namespace
}  // namespace kz::sim
