// The simulated machine's answer to the hardware inventory script: one
// compressed JSON object as Windows PowerShell 5.1 prints it, built from the
// machine document ("hardware", "os", "system.battery", the active power
// scheme through the simulated powercfg).
//
// What the real cmdlets give, and so what this prints:
// - Get-CimInstance ... | Select-Object -First 1 gives one object (cpu, os,
//   board, bios); @(...) always gives an array (gpus, ram, disks), even of one.
// - Dates (DriverDate, LastBootUpTime, ReleaseDate) are written as
//   "\/Date(<ms since 1970 UTC>)\/".
// - Get-PhysicalDisk's MediaType, BusType and HealthStatus are the Storage
//   module's words ("SSD", "NVMe", "Healthy"); a disk of the document may
//   give a number instead, which is printed as it stands.
// - $sysmedia is the media of the disks that hold the system drive: one
//   value for one disk, an array for several, null for none.
// - A section the document lacks reads as null, as with
//   $ErrorActionPreference = 'SilentlyContinue'.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"
#include "sim/time_source.h"

namespace kz::sim {
namespace {

constexpr std::string_view kScript =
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

// The date placeholder is swapped for PowerShell's escaped form after dumping.
constexpr std::string_view kDateOpen = "@@DATE(";
constexpr std::string_view kDateClose = ")@@";

const JsonValue* Find(const JsonValue* node, std::string_view key) {
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

JsonValue Copy(const JsonValue* node, std::string_view key) {
    const JsonValue* m = Find(node, key);
    return m ? *m : JsonValue(nullptr);
}

// "yyyy-MM-dd" as a PowerShell date of that day's UTC midnight; null otherwise.
JsonValue DateOfDay(const JsonValue* node, std::string_view key) {
    const JsonValue* m = Find(node, key);
    if (!m || !m->is_string()) return nullptr;
    const std::string s = m->get<std::string>();
    int y = 0;
    unsigned mo = 0, d = 0;
    if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2u-%2u", &y, &mo, &d) != 3) return nullptr;
    using namespace std::chrono;
    const year_month_day ymd{year{y}, month{mo}, day{d}};
    if (!ymd.ok()) return nullptr;
    const auto ms = duration_cast<milliseconds>(sys_days(ymd).time_since_epoch()).count();
    return std::string(kDateOpen) + std::to_string(ms) + std::string(kDateClose);
}

JsonValue DateOfInstant(WallTime at) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(at.time_since_epoch()).count();
    return std::string(kDateOpen) + std::to_string(ms) + std::string(kDateClose);
}

// PowerShell 5.1's JSON writer: dates in their escaped form, and the four
// characters it writes as \u escapes.
std::string PsJson(const JsonValue& value) {
    std::string raw = value.dump();
    for (std::size_t at = raw.find(kDateOpen); at != std::string::npos; at = raw.find(kDateOpen, at)) {
        raw.replace(at, kDateOpen.size(), "\\/Date(");
        const std::size_t close = raw.find(kDateClose, at);
        if (close == std::string::npos) break;
        raw.replace(close, kDateClose.size(), ")\\/");
    }
    return text::PsJsonEscapes(raw);
}

std::pair<JsonValue, JsonValue> Resolution(const JsonValue* gpu) {
    const JsonValue* r = Find(gpu, "resolution");
    if (!r || !r->is_string()) return {nullptr, nullptr};
    const std::string s = r->get<std::string>();
    const std::size_t x = s.find('x');
    if (x == std::string::npos) return {nullptr, nullptr};
    const auto w = text::ParseUnsigned(s.substr(0, x), 100000);
    const auto h = text::ParseUnsigned(s.substr(x + 1), 100000);
    if (!w || !h) return {nullptr, nullptr};
    return {*w, *h};
}

JsonValue Cpu(const JsonValue* hw) {
    const JsonValue* cpu = Find(hw, "cpu");
    if (!cpu || !cpu->is_object()) return nullptr;
    JsonValue out = JsonValue::object();
    out["Name"] = Copy(cpu, "name");
    out["NumberOfCores"] = Copy(cpu, "cores");
    out["NumberOfLogicalProcessors"] = Copy(cpu, "threads");
    // Win32_Processor reports the rated base clock here, not the boost.
    out["MaxClockSpeed"] = Find(cpu, "base_mhz") ? Copy(cpu, "base_mhz") : Copy(cpu, "max_mhz");
    return out;
}

JsonValue Gpus(const JsonValue* hw) {
    JsonValue out = JsonValue::array();
    const JsonValue* gpus = Find(hw, "gpus");
    if (!gpus || !gpus->is_array()) return out;
    for (const JsonValue& g : *gpus) {
        if (!g.is_object()) continue;
        JsonValue row = JsonValue::object();
        row["Name"] = Copy(&g, "name");
        row["DriverVersion"] = Copy(&g, "driver_version");
        row["DriverDate"] = DateOfDay(&g, "driver_date");
        // AdapterRAM is a 32-bit value: larger memories read as its maximum.
        const JsonValue* vram = Find(&g, "video_memory_bytes");
        if (vram && vram->is_number()) {
            const double bytes = vram->get<double>();
            row["AdapterRAM"] = bytes >= 4294967295.0 ? std::uint64_t{4294967295} : vram->get<std::uint64_t>();
        } else {
            row["AdapterRAM"] = nullptr;
        }
        row["CurrentRefreshRate"] = Copy(&g, "current_refresh_rate");
        const auto [w, h] = Resolution(&g);
        row["CurrentHorizontalResolution"] = w;
        row["CurrentVerticalResolution"] = h;
        out.push_back(std::move(row));
    }
    return out;
}

JsonValue Os(const JsonValue& doc) {
    const JsonValue* os = Find(&doc, "os");
    if (!os || !os->is_object()) return nullptr;
    JsonValue out = JsonValue::object();
    const JsonValue* product = Find(os, "product_name");
    out["Caption"] =
        product && product->is_string() ? JsonValue("Microsoft " + product->get<std::string>()) : JsonValue(nullptr);
    out["Version"] = Copy(os, "version");
    const JsonValue* build = Find(os, "build");
    if (build && build->is_number())
        out["BuildNumber"] = std::to_string(build->get<std::int64_t>());
    else
        out["BuildNumber"] = Copy(os, "build");
    out["LastBootUpTime"] = DateOfInstant(LastBoot(doc, Now()));
    return out;
}

JsonValue Board(const JsonValue* hw) {
    const JsonValue* board = Find(hw, "motherboard");
    if (!board || !board->is_object()) return nullptr;
    return JsonValue{{"Manufacturer", Copy(board, "manufacturer")}, {"Product", Copy(board, "product")}};
}

JsonValue Bios(const JsonValue* hw) {
    const JsonValue* bios = Find(hw, "bios");
    if (!bios || !bios->is_object()) return nullptr;
    return JsonValue{{"SMBIOSBIOSVersion", Copy(bios, "version")}, {"ReleaseDate", DateOfDay(bios, "date")}};
}

JsonValue Ram(const JsonValue* hw) {
    JsonValue out = JsonValue::array();
    const JsonValue* modules = Find(Find(hw, "memory"), "modules");
    if (!modules || !modules->is_array()) return out;
    for (const JsonValue& m : *modules) {
        if (!m.is_object()) continue;
        JsonValue row = JsonValue::object();
        row["Capacity"] = Copy(&m, "capacity_bytes");
        row["Speed"] = Copy(&m, "speed_mhz");
        row["ConfiguredClockSpeed"] = Copy(&m, "configured_mhz");
        row["Manufacturer"] = Copy(&m, "manufacturer");
        out.push_back(std::move(row));
    }
    return out;
}

// The Storage module's word for a disk's media; a number stays a number.
JsonValue MediaWord(const JsonValue* disk) {
    const JsonValue* m = Find(disk, "media_type");
    if (!m || m->is_null()) return "Unspecified";
    return *m;
}

JsonValue Disks(const JsonValue* hw) {
    JsonValue out = JsonValue::array();
    const JsonValue* disks = Find(hw, "disks");
    if (!disks || !disks->is_array()) return out;
    for (const JsonValue& d : *disks) {
        if (!d.is_object()) continue;
        JsonValue row = JsonValue::object();
        const JsonValue* index = Find(&d, "index");
        row["DeviceId"] =
            index && index->is_number() ? JsonValue(std::to_string(index->get<std::int64_t>())) : JsonValue(nullptr);
        row["FriendlyName"] = Copy(&d, "model");
        row["MediaType"] = MediaWord(&d);
        const JsonValue* bus = Find(&d, "bus_type");
        row["BusType"] = bus && !bus->is_null() ? *bus : JsonValue("Unknown");
        row["Size"] = Copy(&d, "size_bytes");
        const JsonValue* health = Find(&d, "health");
        row["HealthStatus"] = health && !health->is_null() ? *health : JsonValue("Healthy");
        out.push_back(std::move(row));
    }
    return out;
}

// The disks that hold the system drive's partition.
JsonValue SystemMedia(const JsonValue& doc, const JsonValue* hw) {
    std::string letter = "C:";
    if (const JsonValue* drive = Find(Find(&doc, "os"), "system_drive"); drive && drive->is_string())
        letter = drive->get<std::string>();
    JsonValue media = JsonValue::array();
    const JsonValue* disks = Find(hw, "disks");
    if (disks && disks->is_array()) {
        for (const JsonValue& d : *disks) {
            const JsonValue* volumes = Find(&d, "volumes");
            if (!volumes || !volumes->is_array()) continue;
            for (const JsonValue& v : *volumes) {
                const JsonValue* l = Find(&v, "letter");
                if (l && l->is_string() && text::IEquals(l->get<std::string>(), letter)) {
                    media.push_back(MediaWord(&d));
                    break;
                }
            }
        }
    }
    if (media.empty()) return nullptr;
    if (media.size() == 1) return media[0];
    return media;
}

int Batteries(const JsonValue& doc) {
    const JsonValue* battery = Find(Find(&doc, "system"), "battery");
    return battery && battery->is_boolean() && battery->get<bool>() ? 1 : 0;
}

// What (powercfg /getactivescheme) -join ' ' gives: the lines joined by one blank.
std::string ActiveSchemeLine() {
    return text::JoinedLines(Run("powercfg", "/getactivescheme").out);
}

CommandOutput Inventory(const std::string& script, ToolContext&) {
    if (std::string_view(script) != kScript) {
        return CommandOutput{1, "",
                             "ParserError: la máquina simulada no conoce esta forma del script de inventario.\r\n"};
    }
    // powercfg is a command of its own, run before the machine is read.
    const std::string plan = ActiveSchemeLine();
    return Machine::Read([&](const JsonValue& doc) {
        const JsonValue* hw = Find(&doc, "hardware");
        JsonValue result = JsonValue::object();
        result["cpu"] = Cpu(hw);
        result["gpus"] = Gpus(hw);
        result["os"] = Os(doc);
        result["board"] = Board(hw);
        result["bios"] = Bios(hw);
        result["ram"] = Ram(hw);
        result["disks"] = Disks(hw);
        result["plan"] = plan;
        result["battery"] = Batteries(doc);
        result["sysmedia"] = SystemMedia(doc, hw);
        return CommandOutput{0, PsJson(result) + "\r\n", ""};
    });
}

const ScriptRegistrar kInventory("$cpu = Get-CimInstance Win32_Processor | Select-Object -First 1", &Inventory);

}  // namespace
}  // namespace kz::sim
