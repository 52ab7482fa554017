/*
 * Builds a description of the computer from one PowerShell run, fills its gaps from local readings
 * and keeps a copy on disk. CollectSnapshot drives it: the script's output becomes JSON,
 * ParseInventory turns that into a Snapshot, Complete adds what is missing or known only locally,
 * and the result is saved for LoadCached. The parsing helpers accept absent, null or oddly typed
 * members and answer with an empty or zero value, so one failed query costs its own fields and not
 * the whole snapshot.
 */
#include "core/analysis/diagnostics.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <regex>

#include "core/base/ascii.h"
#include "core/platform/clock.h"
#include "core/platform/environment.h"
#include "core/platform/memory.h"
#include "core/platform/processors.h"
#include "core/platform/shell.h"
#include "core/platform/system_drive.h"
#include "core/platform/uptime.h"
#include "core/storage/json_file.h"
#include "core/storage/paths.h"

namespace kz::Diagnostics {

// The keys of the final object are the names ParseInventory looks up, so both must change
// together. Errors are silenced, letting a query that fails leave its member empty while the
// others still report. The output is set to UTF-8 because it is parsed as such.
const std::string_view kInventoryScript =
    "[Console]::OutputEncoding=[Text.Encoding]::UTF8\n"
    "$ErrorActionPreference = 'SilentlyContinue'\n"
    "$cpu = Get-CimInstance Win32_Processor | Select-Object -First 1 Name, NumberOfCores, NumberOfLogicalProcessors, "
    "MaxClockSpeed\n"
    "$gpus = @(Get-CimInstance Win32_VideoController | Select-Object Name, DriverVersion, DriverDate, AdapterRAM, "
    "CurrentRefreshRate, CurrentHorizontalResolution, CurrentVerticalResolution)\n"
    "$os = Get-CimInstance Win32_OperatingSystem | Select-Object Caption, Version, BuildNumber, LastBootUpTime\n"
    "$board = Get-CimInstance Win32_BaseBoard | Select-Object -First 1 Manufacturer, Product\n"
    "$bios = Get-CimInstance Win32_BIOS | Select-Object -First 1 SMBIOSBIOSVersion, ReleaseDate\n"
    "$ram = @(Get-CimInstance Win32_PhysicalMemory | Select-Object Capacity, Speed, ConfiguredClockSpeed, "
    "Manufacturer)\n"
    "$disks = @(Get-PhysicalDisk | Select-Object DeviceId, FriendlyName, MediaType, BusType, Size, HealthStatus)\n"
    "$plan = (powercfg /getactivescheme) -join ' '\n"
    "$battery = @(Get-CimInstance Win32_Battery).Count\n"
    "$sysmedia = (Get-Partition -DriveLetter $env:SystemDrive[0] | Get-Disk | Get-PhysicalDisk).MediaType\n"
    "[pscustomobject]@{cpu=$cpu; gpus=$gpus; os=$os; board=$board; bios=$bios; ram=$ram; disks=$disks; plan=$plan; "
    "battery=$battery; sysmedia=$sysmedia} | ConvertTo-Json -Depth 4 -Compress";

namespace {

// The marker of a date as PowerShell's JSON writes one: "\/Date(<ms>)\/".
const std::regex& CimDate() {
    // Captures just the signed digits; compiled once, on first use.
    static const std::regex pattern(R"(Date\((-?\d+))");
    return pattern;
}

std::string TrimmedText(std::string_view s) {
    return std::string(Ascii::Trim(s));
}

// A member that holds something (null counts as missing).
const JsonValue* Member(const JsonValue* node, std::string_view key) {
    // Accepting a null node lets lookups be chained without tests between them. The pointer refers
    // into the parsed JSON and is good only while that lives.
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() || it->is_null() ? nullptr : &*it;
}

// How a member reads as text: a string without its quotes, anything else as
// its JSON text; missing or null is empty.
std::string TextForm(const JsonValue* node) {
    // Serves members that may arrive as a name or as a number: the number 4 gives "4" and the
    // string "SSD" gives "SSD", and Media understands both.
    if (!node || node->is_null()) return std::string();
    if (node->is_string()) return node->get<std::string>();
    return node->dump();
}

// A whole number in text: blanks around, an optional sign, digits only;
// nothing on anything else or when it does not fit in 64 bits.
std::optional<std::int64_t> ParseInt64(std::string_view text) {
    text = Ascii::Trim(text);
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    // The negative side reaches one further, to 2^63, than the positive side.
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so the product cannot overflow. From 922337203685477580 a
        // final 7 is accepted, as it gives the largest positive value, and a final 8 is refused.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // The smallest value is returned as it is, because its positive counterpart does not fit in
    // the signed type.
    if (negative)
        return magnitude == (std::uint64_t{1} << 63) ? std::numeric_limits<std::int64_t>::min()
                                                     : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

// Out-of-range values stop at the nearest limit; a plain cast could turn a huge count into a
// negative one.
std::int32_t Clamp32(std::int64_t value) {
    if (value < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (value > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    // A sum overflows only when both terms have the same sign, so the sign of b tells which limit
    // was passed.
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
    return sum;
}

std::string ReplaceAll(std::string text, std::string_view what) {
    // The search goes on from the same place, where the rest of the text has moved up. The piece
    // to remove must not be empty, or it would match there endlessly.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at))
        text.erase(at, what.size());
    return text;
}

// The UTC calendar date of an instant given in milliseconds since 1970, as
// long as it lies within the years 1 to 9999.
std::optional<std::string> UtcDateOfMilliseconds(std::int64_t ms) {
    constexpr std::int64_t kMin = -62135596800000;  // 0001-01-01
    constexpr std::int64_t kMax = 253402300799999;  // 9999-12-31 23:59:59.999
    // Keeps the year within the four digits the format and the buffer expect.
    if (ms < kMin || ms > kMax) return std::nullopt;
    using namespace std::chrono;
    // Rounds down, not towards zero: -1 ms belongs to 1969-12-31, where truncation would give
    // 1970-01-01.
    const sys_days day = floor<days>(sys_time<milliseconds>(milliseconds(ms)));
    const year_month_day ymd(day);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return std::string(text);
}

}  // namespace

// A list of one can reach here as a bare object, so that becomes a list of one and null a list of
// none. Null entries are dropped, so callers may use each pointer without a test. The items still
// belong to the JSON passed in.
std::vector<const JsonValue*> AsList(const JsonValue* node) {
    std::vector<const JsonValue*> items;
    if (!node || node->is_null()) return items;
    if (!node->is_array()) {
        items.push_back(node);
        return items;
    }
    for (const JsonValue& item : *node)
        if (!item.is_null()) items.push_back(&item);
    return items;
}

// Reads a whole number from whatever form the member has. Missing, null and unreadable all give 0,
// which the callers take as not known; values too large for 64 bits stop at the limit, except in
// text, where they give 0.
std::int64_t L(const JsonValue* node, std::string_view member) {
    const JsonValue* m = Member(node, member);
    if (!m) return 0;
    // Tested first because is_number_integer is true for unsigned values as well, and reading a
    // large one as signed would make it negative.
    if (m->is_number_unsigned()) {
        const auto value = m->get<std::uint64_t>();
        return value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())
                   ? std::numeric_limits<std::int64_t>::max()
                   : static_cast<std::int64_t>(value);
    }
    if (m->is_number_integer()) return m->get<std::int64_t>();
    if (m->is_number_float()) {
        const double value = std::trunc(m->get<double>());
        if (std::isnan(value)) return 0;
        // Both limits are checked before the cast, since converting a double outside the range is
        // undefined. The constant is 2^63 as a double.
        if (value <= -9.2233720368547758e18) return std::numeric_limits<std::int64_t>::min();
        if (value >= 9.2233720368547758e18) return std::numeric_limits<std::int64_t>::max();
        return static_cast<std::int64_t>(value);
    }
    if (m->is_string()) return ParseInt64(m->get<std::string>()).value_or(0);
    return 0;
}

// Takes the numeric code or the name, in either case; anything else is "Desconocido", the value
// Complete later looks for.
std::string Media(std::string_view text) {
    const std::string upper = Ascii::Upper(Ascii::Trim(text));
    if (upper == "3" || upper == "HDD") return "HDD";
    if (upper == "4" || upper == "SSD") return "SSD";
    return "Desconocido";
}

std::string Bus(std::string_view text) {
    const std::string_view t = Ascii::Trim(text);
    if (t == "7") return "USB";
    if (t == "11") return "SATA";
    if (t == "17") return "NVMe";
    if (t == "8") return "RAID";
    if (t.empty()) return "Desconocido";
    // Names pass through as they came, and so does a number with no entry above.
    return std::string(t);
}

// Reads two forms: milliseconds since 1970, where "Date(1700000000000)" gives "2023-11-14", and
// text opening with eight digits, where "20230514000000" gives "2023-05-14". Anything else gives
// an empty string.
std::string ParseCimDate(std::string_view text) {
    const std::string s(text);
    std::smatch match;
    if (std::regex_search(s, match, CimDate())) {
        // Digits that overflow, or an instant outside the years 1 to 9999, fall through to the
        // second form.
        if (const auto ms = ParseInt64(match[1].str()))
            if (auto date = UtcDateOfMilliseconds(*ms)) return *date;
    }
    // The length is tested first so the loop can index eight characters. Only digits are required;
    // month and day are not checked against a calendar.
    if (s.size() > 7) {
        bool digits = true;
        for (std::size_t i = 0; i < 8; ++i) digits = digits && s[i] >= '0' && s[i] <= '9';
        if (digits) return s.substr(0, 4) + "-" + s.substr(4, 2) + "-" + s.substr(6, 2);
    }
    return std::string();
}

std::string PlanName(std::string_view text) {
    const std::string_view t = Ascii::Trim(text);
    const std::size_t open = t.rfind('(');
    if (open == std::string_view::npos || t.empty() || t.back() != ')') return std::string(t);
    // Leaves out both brackets: for "abc (Alto)", 10 characters with the bracket at 4, it takes 10
    // - 4 - 2 = 4 characters from position 5, "Alto".
    return TrimmedText(t.substr(open + 1, t.size() - open - 2));
}

std::optional<JsonValue> ReadInventoryOutput(const CommandResult& result) {
    // Output of a failed run is not used, even when there is some.
    if (result.Code != 0) return std::nullopt;
    std::string_view out = result.Output;
    if (out.starts_with("\xEF\xBB\xBF")) out.remove_prefix(3);  // a UTF-8 console may lead with its mark
    out = Ascii::Trim(out);
    if (out.empty()) return std::nullopt;
    return JsonFile::Parse(out);
}

Snapshot ParseInventory(const JsonValue* json) {
    Snapshot s;
    s.CollectedAt = Clock::UnixSeconds();
    // With no JSON the snapshot holds just its time, and Complete can still fill in the local
    // facts.
    if (!json) return s;

    const JsonValue* cpu = Member(json, "cpu");
    s.Cpu = TrimmedText(Json::Str(cpu, "Name"));
    s.Cores = Clamp32(L(cpu, "NumberOfCores"));
    s.Threads = Clamp32(L(cpu, "NumberOfLogicalProcessors"));
    s.MaxClockMhz = Clamp32(L(cpu, "MaxClockSpeed"));

    for (const JsonValue* item : AsList(Member(json, "gpus"))) {
        Gpu g;
        g.Name = TrimmedText(Json::Str(item, "Name"));
        g.DriverVersion = Json::Str(item, "DriverVersion");
        g.DriverDate = ParseCimDate(TextForm(Member(item, "DriverDate")));
        const std::int64_t refresh = L(item, "CurrentRefreshRate");
        // Zero or less means the rate is not known, so the field keeps its default.
        if (refresh > 0) g.RefreshRate = Clamp32(refresh);
        const std::int64_t width = L(item, "CurrentHorizontalResolution");
        const std::int64_t height = L(item, "CurrentVerticalResolution");
        // Written only when both sides are known, so a half-known size such as 1920×0 never
        // appears.
        if (width >= 1 && height >= 1) g.Resolution = std::to_string(width) + "\u00D7" + std::to_string(height);
        s.Gpus.push_back(std::move(g));
    }

    const std::vector<const JsonValue*> modules = AsList(Member(json, "ram"));
    s.RamModules = Clamp32(static_cast<std::int64_t>(modules.size()));
    std::int64_t totalBytes = 0;
    std::optional<std::int64_t> slowest;
    for (const JsonValue* module : modules) {
        totalBytes = SaturatingAdd(totalBytes, L(module, "Capacity"));
        const std::int64_t configured = L(module, "ConfiguredClockSpeed");
        // The speed the module is set to run at wins; its other speed is used when that is missing
        // or zero.
        const std::int64_t speed = configured > 0 ? configured : L(module, "Speed");
        // The slowest module stands for all: 3200 and 2666 give 2666. Modules without a speed are
        // passed over, so they cannot pull the result to zero.
        if (speed > 0 && (!slowest || speed < *slowest)) slowest = speed;
    }
    // Zero marks the memory as unknown, which Complete tests for.
    s.RamGb = totalBytes >= 1 ? Inventory::Round1(static_cast<double>(totalBytes) / Inventory::kBytesPerGib) : 0;
    if (slowest) s.RamSpeedMhz = Clamp32(*slowest);

    const JsonValue* os = Member(json, "os");
    s.OsName = TrimmedText(ReplaceAll(Json::Str(os, "Caption"), "Microsoft "));
    s.OsBuild = Json::Str(os, "BuildNumber");
    if (s.OsBuild.empty()) s.OsBuild = Json::Str(os, "Version");

    const JsonValue* board = Member(json, "board");
    // The outer trim removes the joining space when either half is empty.
    s.Board =
        TrimmedText(TrimmedText(Json::Str(board, "Manufacturer")) + " " + TrimmedText(Json::Str(board, "Product")));
    s.Bios = TrimmedText(Json::Str(Member(json, "bios"), "SMBIOSBIOSVersion"));

    for (const JsonValue* item : AsList(Member(json, "disks"))) {
        Disk d;
        d.Name = TrimmedText(Json::Str(item, "FriendlyName", "Disco"));
        d.Media = Media(TextForm(Member(item, "MediaType")));
        d.Bus = Bus(TextForm(Member(item, "BusType")));
        // Disks are divided by kBytesPerGb, while memory and the system drive use kBytesPerGib, so
        // the two sets of figures are not in the same unit.
        d.SizeGb = Inventory::Round1(static_cast<double>(L(item, "Size")) / Inventory::kBytesPerGb);
        // Windows PowerShell writes the health as its number, which reads as unknown.
        d.Health = Json::Str(item, "HealthStatus", "Desconocido");
        s.Disks.push_back(std::move(d));
    }

    s.PowerPlan = PlanName(Json::Str(json, "plan"));
    s.IsLaptop = L(json, "battery") > 0;
    s.SystemDriveMedia = Media(TextForm(Member(json, "sysmedia")));
    return s;
}

void Complete(Snapshot& s, const LocalFacts& facts) {
    // An empty name is taken to mean the processor query failed, so the thread count is replaced
    // along with it.
    if (s.Cpu.empty()) {
        s.Cpu = facts.ProcessorIdentifier.value_or("");
        s.Threads = facts.LogicalProcessors;
    }
    if (s.RamGb == 0)
        s.RamGb = Inventory::Round1(static_cast<double>(facts.TotalMemoryBytes) / Inventory::kBytesPerGib);
    // Total and free are set together or not at all, so they come from the same reading.
    if (facts.SystemDriveTotalBytes && facts.SystemDriveFreeBytes) {
        s.SystemDriveTotalGb =
            Inventory::Round1(static_cast<double>(*facts.SystemDriveTotalBytes) / Inventory::kBytesPerGib);
        s.SystemDriveFreeGb =
            Inventory::Round1(static_cast<double>(*facts.SystemDriveFreeBytes) / Inventory::kBytesPerGib);
    }
    // With a single disk, the system drive must be on it. With more, the kind stays unknown rather
    // than guessed.
    if (s.SystemDriveMedia == "Desconocido" && s.Disks.size() == 1) s.SystemDriveMedia = s.Disks.front().Media;
    // The start is the current time less the time running: at second 1000000 with 60000 ms elapsed
    // it is 999940.
    s.BootTime = facts.NowUnix - static_cast<double>(facts.SinceBootMs) / 1000.0;
}

std::filesystem::path SnapshotPath() {
    return Paths::LocalDataDir() / "snapshot.json";
}

namespace {

LocalFacts GatherLocalFacts() {
    LocalFacts facts;
    facts.ProcessorIdentifier = Environment::Get("PROCESSOR_IDENTIFIER");
    facts.LogicalProcessors = Processors::LogicalCount();
    facts.TotalMemoryBytes = Memory::Status().TotalBytes;
    if (const auto drive = SystemDrive::Query()) {
        facts.SystemDriveTotalBytes = drive->TotalBytes;
        facts.SystemDriveFreeBytes = drive->FreeBytes;
    }
    facts.NowUnix = Clock::UnixSeconds();
    facts.SinceBootMs = Uptime::SinceStartMs();
    return facts;
}

}  // namespace

Snapshot CollectSnapshot(int timeoutSeconds) {
    Snapshot s;
    // Set here as well as in ParseInventory, so the snapshot is dated even if parsing throws.
    s.CollectedAt = Clock::UnixSeconds();
    try {
        std::optional<JsonValue> json;
        try {
            json = ReadInventoryOutput(Shell::PowerShell(kInventoryScript, timeoutSeconds));
        } catch (...) {
            json.reset();
        }
        s = ParseInventory(json ? &*json : nullptr);
    } catch (...) {
    }
    try {
        // Guarded apart from the inventory: if a local reading fails, what the script found is
        // kept.
        Complete(s, GatherLocalFacts());
    } catch (...) {
    }
    try {
        // Saved last, when the snapshot is complete. A failed save costs only the cached copy; the
        // caller still gets the result.
        JsonFile::Save(SnapshotPath(), s.ToJson(), JsonFile::Compact);
    } catch (...) {
    }
    return s;
}

// A file that cannot be loaded, is not an object or does not convert gives nothing. The age of the
// copy is not tested here.
std::optional<Snapshot> LoadCached() {
    try {
        const JsonValue node = JsonFile::Load(SnapshotPath());
        if (!node.is_object()) return std::nullopt;
        return Snapshot::FromJson(node);
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace kz::Diagnostics
