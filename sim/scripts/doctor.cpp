// The simulated machine's answer to the problems-and-conflicts scan: the
// script's one compressed JSON object, computed from the machine document.
//
// - unexpected, bugcheck, whea, disk: the "event_log" records of the last 14
//   days (sim/event_records.h) with the script's log, ids and provider
//   pattern (-like: "*" and "?" wildcards, letter case ignored).
// - crashes: the Application log's event 1000 of "Application Error", by the
//   record's first "properties" item (the application's file name), newest
//   first, grouped without letter case, most frequent first, at most 5.
// - devices: "pnp_devices" ({"name", "error_code"}) whose code is neither 0,
//   missing nor 22 (disabled by the user), at most 8.
// - reboot: either of the two reboot-pending keys exists in the registry.
// - pagefileAuto, pagefiles: "page_file" ({"automatic", "files"}); a
//   document without it has a clean Windows's automatic page file.
// - uptimeDays: since sim::LastBoot, rounded as PowerShell's [int] does
//   (halves to even); build: "os"."build".
// - scheme: the simulated powercfg's active scheme, its lines joined by one blank.
// - vpn: the descriptions of "adapters" that are up and look like a VPN.
// - av: Security Center's products ("security"."antivirus_products"), each once.
// - drivers: "signed_drivers" ({"device", "class", "version", "date",
//   "maker"}) of the four classes, without the virtual adapters the script
//   leaves out, each text once.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/date_time.h"
#include "core/base/join.h"
#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/event_records.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"
#include "sim/time_source.h"

namespace kz::sim {
namespace {

// Recognises one fixed PowerShell script by its text and answers it with C++ that recomputes every
// field from the machine document; none of these lines is executed. The lines are joined into the
// one accepted form, Scan compares the incoming script with it, then fills a JSON object through
// one helper for most sections. The event helpers share a single time window, and the document is
// only read. A change to a line here needs the same change in the C++ that mirrors it and in
// whatever sends the script.
const std::vector<std::string> kScriptLines = {
    R"ps($since = (Get-Date).AddDays(-14))ps",
    R"ps(function Count($log, $ids, $provider) { try { @(Get-WinEvent -FilterHashtable @{LogName=$log; Id=$ids; StartTime=$since} -ErrorAction Stop | Where-Object { -not $provider -or $_.ProviderName -like $provider }).Count } catch { 0 } })ps",
    R"ps($o = @{})ps",
    R"ps($o.unexpected = Count 'System' 41 '*Kernel-Power*')ps",
    R"ps($o.bugcheck = Count 'System' 1001 '*')ps",
    R"ps($o.whea = Count 'System' @(17,18,19,47) '*WHEA*')ps",
    R"ps($o.disk = Count 'System' @(7,51,153) '*disk*')ps",
    R"ps($o.crashes = @())ps",
    R"ps(try { $o.crashes = @(Get-WinEvent -FilterHashtable @{LogName='Application'; Id=1000; StartTime=$since} -ErrorAction Stop | Where-Object { $_.ProviderName -eq 'Application Error' } | ForEach-Object { if ($_.Properties.Count -gt 0) { [string]$_.Properties[0].Value } } | Group-Object | Sort-Object Count -Descending | Select-Object -First 5 | ForEach-Object { $_.Name + '|' + $_.Count }) } catch { })ps",
    R"ps($o.devices = @(Get-CimInstance Win32_PnPEntity -ErrorAction SilentlyContinue | Where-Object { $_.ConfigManagerErrorCode -ne 0 -and $_.ConfigManagerErrorCode -ne $null -and $_.ConfigManagerErrorCode -ne 22 } | Select-Object -First 8 | ForEach-Object { [string]$_.Name + '|' + [string]$_.ConfigManagerErrorCode }))ps",
    R"ps($o.reboot = (Test-Path 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\Component Based Servicing\RebootPending') -or (Test-Path 'HKLM:\SOFTWARE\Microsoft\Windows\CurrentVersion\WindowsUpdate\Auto Update\RebootRequired'))ps",
    R"ps($cs = Get-CimInstance Win32_ComputerSystem -ErrorAction SilentlyContinue)ps",
    R"ps($o.pagefileAuto = [bool]$cs.AutomaticManagedPagefile)ps",
    R"ps($o.pagefiles = @(Get-CimInstance Win32_PageFileUsage -ErrorAction SilentlyContinue).Count)ps",
    R"ps($os = Get-CimInstance Win32_OperatingSystem -ErrorAction SilentlyContinue)ps",
    R"ps($o.uptimeDays = [int]((Get-Date) - $os.LastBootUpTime).TotalDays)ps",
    R"ps($o.build = [int]$os.BuildNumber)ps",
    R"ps($o.scheme = (powercfg /getactivescheme) -join ' ')ps",
    R"ps($o.vpn = @(Get-NetAdapter -ErrorAction SilentlyContinue | Where-Object { $_.Status -eq 'Up' -and ($_.InterfaceDescription -match 'VPN|TAP-|WireGuard|Wintun|OpenVPN|NordLynx|ProtonVPN|Radmin|Hamachi|ZeroTier') } | ForEach-Object { $_.InterfaceDescription }))ps",
    R"ps(try { $o.av = @(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction Stop | ForEach-Object { $_.displayName } | Select-Object -Unique) } catch { $o.av = @() })ps",
    R"ps($o.drivers = @(Get-CimInstance Win32_PnPSignedDriver -ErrorAction SilentlyContinue | Where-Object { $_.DeviceClass -in @('DISPLAY','NET','MEDIA','BLUETOOTH') -and $_.DeviceName -and $_.DeviceName -notmatch 'WAN Miniport|Hyper-V|Virtual|VPN|TAP-|Wintun|Microsoft Kernel Debug|Teredo|6to4|IP-HTTPS|Bluetooth Device \(Personal' } | ForEach-Object { [string]$_.DeviceName + '|' + [string]$_.DeviceClass + '|' + [string]$_.DriverVersion + '|' + $(if ($_.DriverDate) { ([datetime]$_.DriverDate).ToString('yyyy-MM-dd') } else { '' }) + '|' + [string]$_.Manufacturer } | Select-Object -Unique))ps",
    R"ps($o | ConvertTo-Json -Compress -Depth 4)ps",
};

// Joined once, on the first call, with CRLF between lines and none after the last, so a script
// with bare LF line ends or a trailing newline does not compare equal.
const std::string& Script() {
    static const std::string script = Join(kScriptLines, "\r\n");
    return script;
}

// Same key as in the script's Test-Path, written for the registry helpers: "HKLM\" without the
// drive colon, and backslashes doubled because this is not a raw string.
constexpr std::string_view kRebootPending =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Component Based Servicing\\RebootPending";
constexpr std::string_view kRebootRequired =
    "HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\WindowsUpdate\\Auto Update\\RebootRequired";
// These three repeat numbers that also stand in the script text: AddDays(-14), -First 5 and -First
// 8. Change both places together.
constexpr int kDays = 14;
constexpr std::size_t kMaxCrashes = 5;
constexpr std::size_t kMaxDevices = 8;

// A null or non-object node gives null, so calls can be nested without checks between them:
// Member(Member(&doc, "os"), "build") is null when either level is absent. The result points into
// the document and is valid only as long as that document is.
const JsonValue* Member(const JsonValue* node, std::string_view key) {
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

// PowerShell's -like: "*" any run, "?" one character, letter case ignored.
bool Like(std::string_view text, std::string_view pattern) {
    // The whole text must be used up: an exhausted pattern matches only when no text is left.
    if (pattern.empty()) return text.empty();
    if (pattern.front() == '*') {
        // Tries every length for the run, including the whole text, hence "<=". For
        // "Microsoft-Windows-Kernel-Power" and "*Kernel-Power*", skip 18 lands on "Kernel-Power",
        // and the last "*" then matches the empty rest. It also lets "*" accept an empty provider.
        for (std::size_t skip = 0; skip <= text.size(); ++skip)
            if (Like(text.substr(skip), pattern.substr(1))) return true;
        return false;
    }
    if (text.empty()) return false;
    if (pattern.front() != '?' && !text::IEquals(text.substr(0, 1), pattern.substr(0, 1))) return false;
    return Like(text.substr(1), pattern.substr(1));
}

// The span the event helpers look at. Both ends come from the same reading of the clock, so all
// counts in one answer cover the same days.
struct Window {
    WallTime since;
    WallTime now;
};

// Both ends are inclusive. A record without a usable time is left out, and so is one dated after
// now.
bool InWindow(const JsonValue& record, const Window& window) {
    auto time = events::RecordTime(record, window.now);
    return time && *time >= window.since && *time <= window.now;
}

bool IdIn(const JsonValue& record, const std::vector<int>& ids) {
    // A record without an id reads as -1, which is in none of the lists passed here.
    const auto id = static_cast<int>(Json::Num(&record, "id", -1));
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// Counts the records that pass all four tests: log, id, time and provider. A document without
// records gives 0, like the script's catch branch.
int Count(const JsonValue& doc, std::string_view log, const std::vector<int>& ids, std::string_view provider,
          const Window& window) {
    const JsonValue* records = events::Records(doc);
    if (!records) return 0;
    int n = 0;
    for (const JsonValue& r : *records) {
        if (!r.is_object() || !text::IEquals(Json::Str(&r, "log"), log) || !IdIn(r, ids)) continue;
        if (InWindow(r, window) && Like(Json::Str(&r, "provider"), provider)) ++n;
    }
    return n;
}

// [string] of a value: text as it is, null as empty, the rest as JSON.
std::string AsText(const JsonValue& value) {
    // Returned directly because dump() would put quotes around the text.
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "";
    return value.dump();
}

// Works in three passes: collect the matching records, sort them newest first, then group and rank
// them. Both sorts are stable and the second relies on the order left by the first, so
// applications with equal counts stay in order of their latest crash.
JsonValue Crashes(const JsonValue& doc, const Window& window) {
    struct Logged {
        WallTime time;
        std::string app;
    };
    std::vector<Logged> logged;
    if (const JsonValue* records = events::Records(doc)) {
        for (const JsonValue& r : *records) {
            if (!r.is_object() || !text::IEquals(Json::Str(&r, "log"), "Application") || !IdIn(r, {1000})) continue;
            if (!text::IEquals(Json::Str(&r, "provider"), "Application Error") || !InWindow(r, window)) continue;
            const JsonValue* properties = Member(&r, "properties");
            // A record with no properties names no application and is skipped, as with the
            // script's Count -gt 0 test. A first item that is null still counts, under an empty
            // name.
            if (!properties || !properties->is_array() || properties->empty()) continue;
            // The dereference relies on InWindow above, which has already found a time for this
            // record with the same now.
            logged.push_back({*events::RecordTime(r, window.now), AsText(properties->front())});
        }
    }
    std::stable_sort(logged.begin(), logged.end(), [](const Logged& a, const Logged& b) { return a.time > b.time; });
    std::vector<std::pair<std::string, int>> groups;
    for (const Logged& l : logged) {
        // The group keeps the spelling of its newest record. With a.exe at 10:00, b.exe at 11:00
        // and A.exe at 12:00, the groups are A.exe with 2 and b.exe with 1, printed as "A.exe|2"
        // and "b.exe|1".
        auto group =
            std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return text::IEquals(g.first, l.app); });
        if (group == groups.end())
            groups.emplace_back(l.app, 1);
        else
            ++group->second;
    }
    std::stable_sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    JsonValue out = JsonValue::array();
    for (std::size_t i = 0; i < groups.size() && i < kMaxCrashes; ++i)
        out.push_back(groups[i].first + "|" + std::to_string(groups[i].second));
    return out;
}

JsonValue Devices(const JsonValue& doc) {
    JsonValue out = JsonValue::array();
    const JsonValue* devices = Member(&doc, "pnp_devices");
    if (!devices || !devices->is_array()) return out;
    for (const JsonValue& d : *devices) {
        const JsonValue* code = Member(&d, "error_code");
        // Only whole-number codes count; a code given as text is treated like a missing one.
        if (!code || !code->is_number_integer()) continue;
        const auto value = code->get<std::int64_t>();
        if (value == 0 || value == 22) continue;
        // A device without a name is still reported, with nothing before the bar, such as "|28".
        out.push_back(AsText(Member(&d, "name") ? *Member(&d, "name") : JsonValue()) + "|" + std::to_string(value));
        // Checked after the push, so the limit counts reported devices and not the ones skipped
        // above.
        if (out.size() == kMaxDevices) break;
    }
    return out;
}

// [int] of a double: to the nearest whole number, halves to even.
std::int64_t RoundHalfEven(double value) {
    const double floor = std::floor(value);
    const double rest = value - floor;
    auto whole = static_cast<std::int64_t>(floor);
    // Examples: 2.5 stays 2 because 2 is even, 3.5 becomes 4, 2.6 becomes 3. The test is "!= 0"
    // and not "== 1" because an odd negative number leaves -1: -2.5 has floor -3 and must go up to
    // -2.
    if (rest > 0.5 || (rest == 0.5 && whole % 2 != 0)) ++whole;
    return whole;
}

// Accepts the build as a number or as text. A missing value, another type or text that does not
// parse gives 0, which is also what [int] makes of $null.
std::int64_t Build(const JsonValue& doc) {
    const JsonValue* build = Member(Member(&doc, "os"), "build");
    if (!build) return 0;
    if (build->is_number()) return RoundHalfEven(build->get<double>());
    if (build->is_string())
        return static_cast<std::int64_t>(text::ParseUnsigned(build->get<std::string>(), 0x7FFFFFFF).value_or(0));
    return 0;
}

void PageFile(const JsonValue& doc, JsonValue& o) {
    const JsonValue* section = Member(&doc, "page_file");
    // A missing section and an empty one differ: without "page_file" the answer is automatic with
    // one file, while an empty object gives false and 0 through the defaults below.
    if (!section || !section->is_object()) {
        o["pagefileAuto"] = true;
        o["pagefiles"] = 1;
        return;
    }
    o["pagefileAuto"] = Json::Bool(section, "automatic", false);
    const JsonValue* files = Member(section, "files");
    o["pagefiles"] = files && files->is_array() ? files->size() : 0;
}

// The pattern repeats the script's -match list, may match anywhere in the description and ignores
// letter case, as -match does. Descriptions are printed as stored, and equal ones are repeated.
JsonValue Vpn(const JsonValue& doc) {
    static const std::regex kLooksLikeVpn(
        "VPN|TAP-|WireGuard|Wintun|OpenVPN|NordLynx|ProtonVPN|Radmin|Hamachi|ZeroTier", std::regex::icase);
    JsonValue out = JsonValue::array();
    const JsonValue* adapters = Member(&doc, "adapters");
    if (!adapters || !adapters->is_array()) return out;
    for (const JsonValue& a : *adapters) {
        const std::string description = Json::Str(&a, "description");
        if (text::IEquals(Json::Str(&a, "status"), "Up") && std::regex_search(description, kLooksLikeVpn))
            out.push_back(description);
    }
    return out;
}

JsonValue Antivirus(const JsonValue& doc) {
    JsonValue out = JsonValue::array();
    const JsonValue* products = Member(Member(&doc, "security"), "antivirus_products");
    if (!products || !products->is_array()) return out;
    for (const JsonValue& p : *products) {
        const std::string name = AsText(p);
        // The comparison is exact, so names that differ only in letter case both stay, as with
        // Select-Object -Unique. The first occurrence fixes the position.
        if (std::find(out.begin(), out.end(), JsonValue(name)) == out.end()) out.push_back(name);
    }
    return out;
}

JsonValue Drivers(const JsonValue& doc) {
    // Must stay equal to the script's -notmatch list. The parenthesis is escaped to be taken
    // literally, so "Bluetooth Device (Personal Area Network)" is left out while other Bluetooth
    // devices remain.
    static const std::regex kLeftOut(
        "WAN Miniport|Hyper-V|Virtual|VPN|TAP-|Wintun|Microsoft Kernel Debug|Teredo|6to4|IP-HTTPS|Bluetooth Device "
        "\\(Personal",
        std::regex::icase);
    JsonValue out = JsonValue::array();
    const JsonValue* drivers = Member(&doc, "signed_drivers");
    if (!drivers || !drivers->is_array()) return out;
    for (const JsonValue& d : *drivers) {
        const std::string cls = Json::Str(&d, "class");
        const bool known = text::IEquals(cls, "DISPLAY") || text::IEquals(cls, "NET") || text::IEquals(cls, "MEDIA") ||
                           text::IEquals(cls, "BLUETOOTH");
        const std::string device = Json::Str(&d, "device");
        if (!known || device.empty() || std::regex_search(device, kLeftOut)) continue;
        // Stays empty when the date is missing or not in this form. The bars are written anyway,
        // so the date keeps its place: "Sound card|MEDIA|6.0.1||Maker".
        std::string date;
        if (auto day = DateTime::ParseExact(Json::Str(&d, "date"), "yyyy-MM-dd"))
            date = DateTime::Format(*day, "yyyy-MM-dd");
        const std::string line =
            device + "|" + cls + "|" + Json::Str(&d, "version") + "|" + date + "|" + Json::Str(&d, "maker");
        // The whole line is compared, so one device listed with two versions gives two entries.
        if (std::find(out.begin(), out.end(), JsonValue(line)) == out.end()) out.push_back(line);
    }
    return out;
}

// Refuses any script that is not exactly the known one, with exit code 1 and no JSON, since the
// helpers below answer only that text.
CommandOutput Scan(const std::string& script, ToolContext&) {
    if (script != Script()) {
        return CommandOutput{1, "",
                             "ParserError: la máquina simulada no conoce esta forma del script de problemas.\r\n"};
    }
    // powercfg is a command of its own, run before the machine is read.
    const std::string scheme = text::JoinedLines(Run("powercfg", "/getactivescheme").out);
    // The clock is read once and passed on, so the window, the records' times and the uptime all
    // agree.
    const WallTime now = Now();
    const Window window{now - std::chrono::hours(24 * kDays), now};
    return Machine::Read([&](const JsonValue& doc) {
        JsonValue o = JsonValue::object();
        o["unexpected"] = Count(doc, "System", {41}, "*Kernel-Power*", window);
        o["bugcheck"] = Count(doc, "System", {1001}, "*", window);
        o["whea"] = Count(doc, "System", {17, 18, 19, 47}, "*WHEA*", window);
        o["disk"] = Count(doc, "System", {7, 51, 153}, "*disk*", window);
        o["crashes"] = Crashes(doc, window);
        o["devices"] = Devices(doc);
        // The existence of either key is enough; no value inside them is looked at.
        o["reboot"] = registry::KeyExists(doc, kRebootPending) || registry::KeyExists(doc, kRebootRequired);
        PageFile(doc, o);
        // The ratio of 86400 seconds makes this a fractional number of days, which the next line
        // rounds as [int] would: 60 hours are 2.5 days and print as 2, 84 hours are 3.5 and print
        // as 4.
        const double days = std::chrono::duration<double, std::ratio<86400>>(now - LastBoot(doc, now)).count();
        o["uptimeDays"] = RoundHalfEven(days);
        o["build"] = Build(doc);
        o["scheme"] = scheme;
        o["vpn"] = Vpn(doc);
        o["av"] = Antivirus(doc);
        o["drivers"] = Drivers(doc);
        return CommandOutput{0, text::PsJsonEscapes(o.dump()) + "\r\n", ""};
    });
}

// Registers the handler under the first two script lines; the full comparison is left to Scan.
// These lines are read during start-up, so this object must stay below kScriptLines, as objects in
// one source file are initialised in order of definition.
const ScriptRegistrar kScan{kScriptLines[0] + "\r\n" + kScriptLines[1], &Scan};

}  // namespace
}  // namespace kz::sim
