// The simulated machine's event logs, answering the health scan's script:
//   $e = Get-WinEvent -FilterHashtable @{LogName='<log>'; ProviderName='<provider>'; Id=<id>,<id>;
//   StartTime=[datetime]'<yyyy-MM-ddTHH:mm:ss>'} -MaxEvents 200 -ErrorAction SilentlyContinue; if ($e) { ... }
// It prints {"count":n,"last":"yyyy-MM-dd HH:mm","msg":"<first line>"} for the matching records (newest
// first, at most 200), or nothing when none match, as the real script does.
//
// The machine document keeps the records under "event_log":
//   {"records": [{"log": "System", "provider": "Display", "id": 4101, "time": "yyyy-MM-ddTHH:mm:ss",
//                 "message": "..."}, ...]}
// "time" is local time. A record may give "hours_ago" instead, counted back from the machine's clock, so
// that the seed's problems stay inside the days a scan looks back whenever it runs.
#include <algorithm>
#include <chrono>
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

constexpr std::string_view kPrefix = "$e = Get-WinEvent -FilterHashtable @{LogName='";
constexpr std::string_view kTail =
    "'} -MaxEvents 200 -ErrorAction SilentlyContinue; if ($e) { [pscustomobject]@{ count = @($e).Count; last = "
    "$e[0].TimeCreated.ToString('yyyy-MM-dd HH:mm'); msg = (($e[0].Message -split \"`n\")[0]).Trim() } | "
    "ConvertTo-Json -Compress }";
constexpr std::size_t kMaxEvents = 200;

struct Filter {
    std::string log;
    std::string provider;
    std::vector<std::int64_t> ids;
    WallTime since;
};

// Cuts `s` at the first `marker`: what comes before it, and `s` moves past it.
std::optional<std::string> TakeUntil(std::string_view& s, std::string_view marker) {
    const std::size_t at = s.find(marker);
    if (at == std::string_view::npos) return std::nullopt;
    std::string before(s.substr(0, at));
    s.remove_prefix(at + marker.size());
    return before;
}

// Reads the four values back out of the script; nothing when its fixed parts differ.
std::optional<Filter> ParseScript(std::string_view script) {
    if (script.size() < kPrefix.size() + kTail.size()) return std::nullopt;
    if (!script.starts_with(kPrefix) || !script.ends_with(kTail)) return std::nullopt;
    std::string_view body = script.substr(kPrefix.size(), script.size() - kPrefix.size() - kTail.size());
    Filter f;
    auto log = TakeUntil(body, "'; ProviderName='");
    auto provider = log ? TakeUntil(body, "'; Id=") : std::nullopt;
    auto ids = provider ? TakeUntil(body, "; StartTime=[datetime]'") : std::nullopt;
    if (!ids) return std::nullopt;
    auto start = events::LocalToWall(body);
    if (!start) return std::nullopt;
    for (const std::string& part : text::Split(*ids, ',')) {
        auto n = text::ParseUnsigned(part, 0xFFFFFFFFu);
        if (!n) return std::nullopt;
        f.ids.push_back(static_cast<std::int64_t>(*n));
    }
    f.log = *log;
    f.provider = *provider;
    f.since = *start;
    return f;
}

struct Record {
    WallTime time;
    std::string message;
};

std::string FirstLine(std::string_view message) {
    return std::string(text::Trim(message.substr(0, message.find('\n'))));
}

CommandOutput Query(const std::string& script, ToolContext&) {
    auto filter = ParseScript(script);
    if (!filter) {
        return CommandOutput{1, "",
                             "ParserError: la máquina simulada no conoce esta forma del script de Get-WinEvent.\r\n"};
    }
    const WallTime now = Now();
    std::vector<Record> found = Machine::Read([&](const JsonValue& doc) {
        std::vector<Record> out;
        const JsonValue* records = events::Records(doc);
        if (!records) return out;
        for (const JsonValue& r : *records) {
            if (!r.is_object()) continue;
            if (!text::IEquals(Json::Str(&r, "log"), filter->log)) continue;
            if (!text::IEquals(Json::Str(&r, "provider"), filter->provider)) continue;
            const auto id = static_cast<std::int64_t>(Json::Num(&r, "id", -1));
            if (std::find(filter->ids.begin(), filter->ids.end(), id) == filter->ids.end()) continue;
            auto time = events::RecordTime(r, now);
            if (!time || *time < filter->since || *time > now) continue;
            out.push_back(Record{*time, Json::Str(&r, "message")});
        }
        return out;
    });
    if (found.empty()) return CommandOutput{0, "", ""};
    std::stable_sort(found.begin(), found.end(), [](const Record& a, const Record& b) { return a.time > b.time; });
    if (found.size() > kMaxEvents) found.resize(kMaxEvents);
    const Record& newest = found.front();
    const std::chrono::seconds offset = UtcOffset(newest.time);
    JsonValue printed = JsonValue::object();
    printed["count"] = found.size();
    printed["last"] = DateTime::Format(DateTime::ToUtc(newest.time, offset), "yyyy-MM-dd HH:mm");
    printed["msg"] = FirstLine(newest.message);
    return CommandOutput{0, text::PsJsonEscapes(printed.dump()) + "\r\n", ""};
}

const ScriptRegistrar kQuery{std::string(kPrefix), &Query};

}  // namespace
}  // namespace kz::sim
