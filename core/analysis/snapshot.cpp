/*
 * Turns a hardware inventory into its stored JSON form and reads it back, and rounds a figure to
 * one decimal. The two directions mirror each other and agree only through their key strings: a
 * key renamed on one side alone raises no error, the field just comes back with its fallback.
 * Reading goes through small helpers that can tell a missing member from a zero, so an unknown
 * refresh rate or memory speed survives the round trip as null. Nothing here keeps state between
 * calls.
 */
#include "core/analysis/snapshot.h"

#include <cmath>
#include <limits>

#include "core/platform/culture.h"

namespace kz {
namespace {

// The pointer refers into `node`, so it is good only while that node lives and is unchanged. A
// member stored as null still gives a pointer, which is why the callers check its kind.
const JsonValue* Member(const JsonValue& node, const char* key) {
    if (!node.is_object()) return nullptr;
    auto it = node.find(key);
    return it == node.end() ? nullptr : &*it;
}

// A number truncated toward zero into 32 bits; out-of-range values stop at
// the ends instead of wrapping, and what is not a number counts as `def`.
std::int32_t ToInt32(double value, std::int32_t def = 0) {
    // NaN has to be caught first: it fails both range comparisons below and would reach the cast,
    // which is undefined for it.
    if (std::isnan(value)) return def;
    value = std::trunc(value);
    // The bounds are tested before the cast, infinities included: 3e9 becomes 2147483647, while
    // -2.7 has become -2 and passes through.
    if (value <= std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
    if (value >= std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(value);
}

std::int32_t Int(const JsonValue& node, const char* key) {
    return ToInt32(Json::Num(node, key, 0));
}

// Missing or null is none; anything else is read as a number (a member that
// is no number at all is none too).
std::optional<std::int32_t> OptionalInt(const JsonValue& node, const char* key) {
    const JsonValue* m = Member(node, key);
    if (!m || m->is_null()) return std::nullopt;
    // NaN serves as the fallback because a fallback of 0 could not be told from a stored 0.
    const double value = Json::Num(node, key, std::numeric_limits<double>::quiet_NaN());
    if (std::isnan(value)) return std::nullopt;
    return ToInt32(value);
}

JsonValue OptionalJson(const std::optional<std::int32_t>& value) {
    return value ? JsonValue(*value) : JsonValue(nullptr);
}

const JsonValue* ArrayMember(const JsonValue& node, const char* key) {
    const JsonValue* m = Member(node, key);
    return m && m->is_array() ? m : nullptr;
}

}  // namespace

namespace Inventory {

double Round1(double value) {
    // Doubles this large are whole numbers, so there is no decimal to round; infinities and NaN
    // pass through too.
    if (!std::isfinite(value) || std::fabs(value) >= 1e16) return value;
    // Ties go to the even digit: 0.25 becomes 0.2 and 0.75 becomes 0.8.
    return Round(value, 1, Rounding::HalfToEven);
}

}  // namespace Inventory

JsonValue Snapshot::ToJson() const {
    JsonValue gpus = JsonValue::array();
    for (const Gpu& g : Gpus) {
        JsonValue item = JsonValue::object();
        item["name"] = g.Name;
        item["driver_version"] = g.DriverVersion;
        item["driver_date"] = g.DriverDate;
        // None is written as null, not left out, so the key is there for each adapter and
        // OptionalInt reads it back as none.
        item["refresh_rate"] = OptionalJson(g.RefreshRate);
        item["resolution"] = g.Resolution;
        gpus.push_back(std::move(item));
    }
    JsonValue disks = JsonValue::array();
    for (const Disk& d : Disks) {
        JsonValue item = JsonValue::object();
        item["name"] = d.Name;
        item["media"] = d.Media;
        item["bus"] = d.Bus;
        item["size_gb"] = d.SizeGb;
        item["health"] = d.Health;
        disks.push_back(std::move(item));
    }
    JsonValue out = JsonValue::object();
    out["cpu"] = Cpu;
    out["cores"] = Cores;
    out["threads"] = Threads;
    out["max_clock_mhz"] = MaxClockMhz;
    out["gpus"] = std::move(gpus);
    out["ram_gb"] = RamGb;
    out["ram_modules"] = RamModules;
    out["ram_speed_mhz"] = OptionalJson(RamSpeedMhz);
    out["os_name"] = OsName;
    out["os_build"] = OsBuild;
    out["board"] = Board;
    out["bios"] = Bios;
    out["disks"] = std::move(disks);
    out["power_plan"] = PowerPlan;
    out["is_laptop"] = IsLaptop;
    out["system_drive_free_gb"] = SystemDriveFreeGb;
    out["system_drive_total_gb"] = SystemDriveTotalGb;
    out["system_drive_media"] = SystemDriveMedia;
    out["boot_time"] = BootTime;
    out["collected_at"] = CollectedAt;
    return out;
}

Snapshot Snapshot::FromJson(const JsonValue& node) {
    Snapshot s;
    s.Cpu = Json::Str(node, "cpu");
    s.Cores = Int(node, "cores");
    s.Threads = Int(node, "threads");
    s.MaxClockMhz = Int(node, "max_clock_mhz");
    // A missing member, or one that is not an array, leaves the list empty.
    if (const JsonValue* gpus = ArrayMember(node, "gpus")) {
        for (const JsonValue& item : *gpus) {
            if (!item.is_object()) continue;  // only hand-edited files hold such items
            Gpu g;
            g.Name = Json::Str(item, "name");
            g.DriverVersion = Json::Str(item, "driver_version");
            g.DriverDate = Json::Str(item, "driver_date");
            g.RefreshRate = OptionalInt(item, "refresh_rate");
            g.Resolution = Json::Str(item, "resolution");
            s.Gpus.push_back(std::move(g));
        }
    }
    s.RamGb = Json::Num(node, "ram_gb", 0);
    s.RamModules = Int(node, "ram_modules");
    s.RamSpeedMhz = OptionalInt(node, "ram_speed_mhz");
    s.OsName = Json::Str(node, "os_name");
    s.OsBuild = Json::Str(node, "os_build");
    s.Board = Json::Str(node, "board");
    s.Bios = Json::Str(node, "bios");
    if (const JsonValue* disks = ArrayMember(node, "disks")) {
        for (const JsonValue& item : *disks) {
            // A skipped entry leaves no placeholder, so later disks move up; an empty object still
            // yields a disk made of fallbacks.
            if (!item.is_object()) continue;
            Disk d;
            d.Name = Json::Str(item, "name");
            // The fallback is given here because the assignment overwrites the member's own
            // initializer; keep the two words the same.
            d.Media = Json::Str(item, "media", "Desconocido");
            d.Bus = Json::Str(item, "bus");
            d.SizeGb = Json::Num(item, "size_gb", 0);
            d.Health = Json::Str(item, "health", "Desconocido");
            s.Disks.push_back(std::move(d));
        }
    }
    s.PowerPlan = Json::Str(node, "power_plan");
    s.IsLaptop = Json::Bool(node, "is_laptop", false);
    s.SystemDriveFreeGb = Json::Num(node, "system_drive_free_gb", 0);
    s.SystemDriveTotalGb = Json::Num(node, "system_drive_total_gb", 0);
    s.SystemDriveMedia = Json::Str(node, "system_drive_media", "Desconocido");
    s.BootTime = Json::Num(node, "boot_time", 0);
    s.CollectedAt = Json::Num(node, "collected_at", 0);
    return s;
}

}  // namespace kz
