/*
 * Gathers machine readings into one JSON object, keeps a bounded history of them on disk and turns
 * a before/after pair into rows. Collect runs its probes one after another and waits for each, so
 * a slow command delays the whole measurement. Command text is handled by CountServices and
 * ParseBootTimes, which take a finished CommandResult and start no process themselves. Save,
 * LatestPair and Compare then work on the stored objects. Compare walks kMetrics, so a new key
 * written by Collect appears in a comparison only once it is listed there too.
 */
#include "core/performance/measure.h"

#include <chrono>
#include <cmath>

#include "core/base/rounding.h"
#include "core/network/ping.h"
#include "core/performance/sleep_test.h"
#include "core/platform/clock.h"
#include "core/platform/cross_process_lock.h"
#include "core/platform/elevation.h"
#include "core/platform/memory.h"
#include "core/platform/process_control.h"
#include "core/platform/shell.h"
#include "core/storage/json_file.h"
#include "core/storage/log.h"
#include "core/storage/paths.h"
#include "core/tools/startup.h"

namespace kz::Measure {
namespace {

constexpr double kGiB = 1024.0 * 1024.0 * 1024.0;

bool IsBlank(std::string_view s) {
    return s.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

// `prefix` must already be lower case: only the characters of `s` are folded, and only ASCII
// letters.
bool StartsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        char c = s[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

JsonValue Optional(const std::optional<double>& v) {
    return v ? JsonValue(*v) : JsonValue(nullptr);
}

// Entries that are not objects are dropped, so callers can look up keys in each item. Save writes
// this filtered list back, so what is dropped here also leaves the file at the next save.
std::vector<JsonValue> LoadFrom(const std::filesystem::path& path) {
    std::vector<JsonValue> out;
    const JsonValue doc = JsonFile::Load(path);
    if (!doc.is_array()) return out;
    for (const JsonValue& item : doc)
        if (item.is_object()) out.push_back(item);
    return out;
}

}  // namespace

// -ErrorAction Stop turns "no events" and "no such log" into errors whose text ParseBootTimes
// searches. ConvertTo-Json writes a single record as a bare object rather than an array of one, a
// shape the parser has to accept.
std::string BootScript(int count) {
    return "$e = Get-WinEvent -FilterHashtable @{LogName='Microsoft-Windows-Diagnostics-Performance/Operational'; "
           "Id=100} -MaxEvents " +
           std::to_string(count) +
           " -ErrorAction Stop; $e | ForEach-Object { $x = [xml]$_.ToXml(); $d = @{}; $x.Event.EventData.Data | "
           "ForEach-Object { $d[$_.Name] = $_.'#text' }; [pscustomobject]@{ when = $_.TimeCreated.ToString('o'); "
           "total = [int]$d['BootTime']; main = [int]$d['MainPathBootTime'] } } | ConvertTo-Json -Compress";
}

std::optional<int> CountServices(const CommandResult& query) {
    // A failed query gives none rather than 0, so Collect stores null and Compare leaves the row
    // out instead of showing a drop to zero.
    if (query.Code != 0) return std::nullopt;
    int count = 0;
    std::string_view rest = query.Output;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        // The last line may lack a newline: `end` is then npos, `line` takes all that remains, and
        // emptying `rest` ends the loop.
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        const std::size_t first = line.find_first_not_of(" \t");
        if (first == std::string_view::npos) continue;
        line.remove_prefix(first);
        // sc translates its labels, hence the English and Spanish forms. "SERVICE_NAME: Spooler"
        // adds one, while the "DISPLAY_NAME:" line of the same service adds nothing.
        if (StartsWithNoCase(line, "service_name") || StartsWithNoCase(line, "nombre_servicio")) ++count;
    }
    return count;
}

BootTimesResult ParseBootTimes(const CommandResult& script, bool elevated) {
    BootTimesResult r;
    // Blank output counts as a failure even with exit code 0. The specific error texts are tested
    // first; only an unrecognised error falls back to the message chosen by `elevated`.
    if (script.Code != 0 || IsBlank(script.Output)) {
        const std::string& e = script.Error;
        if (e.find("NoMatchingEventsFound") != std::string::npos || e.find("No se encontraron") != std::string::npos)
            r.Message = "Windows todavía no registró ningún arranque.";
        else if (e.find("NoMatchingLogsFound") != std::string::npos ||
                 e.find("LogInfoUnavailable") != std::string::npos)
            r.Message =
                "Este Windows no tiene el registro de rendimiento de arranque, así que el tiempo de arranque "
                "no se puede medir aquí.";
        else
            r.Message = elevated ? "No se pudo leer el registro de arranque de Windows."
                                 : "El registro de arranque de Windows necesita permisos de administrador.";
        return r;
    }
    const std::optional<JsonValue> parsed = JsonFile::Parse(script.Output);
    if (!parsed || !(parsed->is_object() || parsed->is_array())) {
        r.Message = "Respuesta inesperada del registro de arranque.";
        return r;
    }
    // Wraps a single record in an array so that the loop below handles both shapes.
    const JsonValue items = parsed->is_array() ? *parsed : JsonValue::array({*parsed});
    for (const JsonValue& item : items) {
        // All or nothing: one bad item discards the records already read, so Message is never set
        // beside a partial list.
        if (!item.is_object()) {
            r.Records.clear();
            r.Message = "Respuesta inesperada del registro de arranque.";
            return r;
        }
        // The event gives milliseconds and the record holds seconds with one decimal: 48260
        // becomes 48.26, then 48.3.
        r.Records.push_back(BootRecord{Json::Str(item, "when"), RoundHalfEven(Json::Num(item, "total", 0) / 1000, 1),
                                       RoundHalfEven(Json::Num(item, "main", 0) / 1000, 1)});
    }
    return r;
}

BootTimesResult BootTimes(int count) {
    return ParseBootTimes(Shell::PowerShell(BootScript(count), kBootScriptTimeout), Elevation::IsAdmin());
}

JsonValue Collect(std::string_view label) {
    const Memory::Info memory = Memory::Status();
    JsonValue m = JsonValue::object();
    m["taken_at"] = Clock::UnixSeconds();
    m["label"] = std::string(label);
    // A probe that throws leaves null under its key and the remaining probes still run. Compare
    // skips null keys.
    try {
        m["processes"] = ProcessControl::List().size();
    } catch (...) {
        m["processes"] = nullptr;
    }
    // Available memory is capped at the total, so an odd reading gives 0 used instead of a
    // subtraction below zero. With 16 GiB in total and 10 available, 6 are used.
    const double used = static_cast<double>(memory.TotalBytes - std::min(memory.AvailableBytes, memory.TotalBytes));
    m["ram_used_gb"] = RoundHalfEven(used / kGiB, 2);
    m["ram_total_gb"] = RoundHalfEven(static_cast<double>(memory.TotalBytes) / kGiB, 1);
    m["ram_percent"] = memory.UsedPercent;
    try {
        int enabled = 0;
        for (const StartupItem& item : Startup::List())
            if (item.Enabled) ++enabled;
        m["startup_enabled"] = enabled;
    } catch (...) {
        m["startup_enabled"] = nullptr;
    }
    // sc needs the space after each "=". "state= active" limits the list to active services, so
    // counting the name lines is enough.
    const std::optional<int> services =
        CountServices(Shell::Start("sc", "query type= service state= active", kServiceQueryTimeout));
    m["services_running"] = services ? JsonValue(*services) : JsonValue(nullptr);

    JsonValue notes = JsonValue::array();
    const BootTimesResult boot = BootTimes(1);
    // Without a record both boot keys stay absent, not null, and the reason goes into the notes.
    // Compare treats absent and null alike.
    if (!boot.Records.empty()) {
        m["boot_seconds"] = boot.Records.front().TotalSeconds;
        m["boot_main_seconds"] = boot.Records.front().MainSeconds;
    } else if (!boot.Message.empty()) {
        notes.push_back(boot.Message);
    }

    try {
        const LatencyResult ping = Network::Ping(Network::DefaultTarget(), 10, 150);
        m["ping_ms"] = Optional(ping.Avg());
        m["jitter_ms"] = Optional(ping.Jitter());
    } catch (...) {
        // Both keys are set again here because the exception may come after ping_ms was already
        // filled.
        m["ping_ms"] = nullptr;
        m["jitter_ms"] = nullptr;
    }
    // Milliseconds to whole microseconds: an average of 0.52 ms is stored as 520.
    m["timer_latency_us"] = RoundHalfEven(SleepTest::Measure(150, 1, true).DeltaAvgMs * 1000, 0);
    m["notes"] = notes;
    return m;
}

std::filesystem::path ResultsPath() {
    static const std::filesystem::path path = Paths::DataDir() / "results.json";
    return path;
}

std::vector<JsonValue> Load() {
    return LoadFrom(ResultsPath());
}

bool Save(const JsonValue& measurement) {
    const std::filesystem::path path = ResultsPath();
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    CrossProcessLock lock(JsonFile::LockPath(path));
    // Waits up to 15 seconds for another holder of the lock. On failure the measurement is logged
    // as not saved and the file is left untouched.
    if (!lock.Acquire(std::chrono::seconds(15))) {
        Log::Write("No se pudo guardar la medición: " + JsonFile::LockFailureText(lock.LastFailure()));
        return false;
    }
    // The history must be read after the lock is taken. Read earlier, it could miss an entry
    // another process had just appended, and the write below would erase that entry.
    std::vector<JsonValue> stored = LoadFrom(path);
    stored.push_back(measurement);
    JsonValue doc = JsonValue::array();
    // Skips the oldest entries beyond kKept: with 31 stored, `from` is 1 and the first one goes.
    // The size test keeps the unsigned subtraction from wrapping on a short list.
    const std::size_t from = stored.size() > kKept ? stored.size() - kKept : 0;
    for (std::size_t i = from; i < stored.size(); ++i) doc.push_back(stored[i]);
    // The variant that expects the lock to be held already, as it is here until `lock` goes out of
    // scope.
    return JsonFile::SaveHoldingLock(path, doc, JsonFile::Indented);
}

std::optional<std::pair<JsonValue, JsonValue>> LatestPair(const std::vector<JsonValue>& stored) {
    // Searches backwards from the end, with `i-- > 0` so that the unsigned index stops at 0. For
    // antes, antes, después, antes it stops at index 2 and pairs it with index 1; the last "antes"
    // has no "después" after it and is ignored.
    for (std::size_t i = stored.size(); i-- > 0;) {
        if (Json::Str(stored[i], "label") != "después") continue;
        for (std::size_t j = i; j-- > 0;)
            if (Json::Str(stored[j], "label") == "antes") return std::make_pair(stored[j], stored[i]);
    }
    return std::nullopt;
}

std::optional<std::pair<JsonValue, JsonValue>> LatestPair() {
    return LatestPair(Load());
}

std::vector<ComparisonRow> Compare(const JsonValue& before, const JsonValue& after) {
    std::vector<ComparisonRow> rows;
    // Accepts only a key present with a single value, so a probe that failed in either measurement
    // drops its row instead of being compared as 0.
    auto plain = [](const JsonValue& m, const char* key) {
        if (!m.is_object()) return false;
        const auto it = m.find(key);
        return it != m.end() && !it->is_null() && !it->is_object() && !it->is_array();
    };
    for (const Metric& metric : kMetrics) {
        if (!plain(before, metric.Key) || !plain(after, metric.Key)) continue;
        ComparisonRow row{metric.Label, metric.Unit, Json::Num(before, metric.Key, 0), Json::Num(after, metric.Key, 0)};
        // Differences under 1e-9 count as equal, which hides floating-point noise. Lower gives
        // only the direction: 120 processes before and 112 after set both flags, while equal
        // values set neither.
        row.Changed = std::fabs(row.After - row.Before) >= 1e-9;
        row.Lower = row.Changed && row.After < row.Before;
        rows.push_back(row);
    }
    return rows;
}

}  // namespace kz::Measure
