#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"

namespace kz {

// One graphics adapter of the inventory.
struct Gpu {
    std::string Name;
    std::string DriverVersion;
    std::string DriverDate;                   // "yyyy-MM-dd", or empty
    std::optional<std::int32_t> RefreshRate;  // Hz; none when the adapter says 0 or nothing
    std::string Resolution;                   // "2560×1440" (U+00D7, no blanks), or empty
    bool operator==(const Gpu&) const = default;
};

// One physical disk of the inventory.
struct Disk {
    std::string Name;
    std::string Media = "Desconocido";  // "HDD", "SSD" or "Desconocido"
    std::string Bus;
    double SizeGb = 0;  // decimal gigabytes (10^9 bytes), one decimal
    std::string Health = "Desconocido";
    bool operator==(const Disk&) const = default;
};

// The hardware and OS inventory of the machine at one moment. Built once per
// collection and then only read (shared between threads as it is).
struct Snapshot {
    std::string Cpu;
    std::int32_t Cores = 0;
    std::int32_t Threads = 0;
    std::int32_t MaxClockMhz = 0;
    std::vector<Gpu> Gpus;
    double RamGb = 0;  // GiB, one decimal
    std::int32_t RamModules = 0;
    std::optional<std::int32_t> RamSpeedMhz;  // slowest module that says
    std::string OsName;
    std::string OsBuild;
    std::string Board;
    std::string Bios;
    std::vector<Disk> Disks;
    std::string PowerPlan;
    bool IsLaptop = false;
    double SystemDriveFreeGb = 0;   // GiB, one decimal
    double SystemDriveTotalGb = 0;  // GiB, one decimal
    std::string SystemDriveMedia = "Desconocido";
    double BootTime = 0;     // Unix seconds
    double CollectedAt = 0;  // Unix seconds

    bool operator==(const Snapshot&) const = default;

    // The stored form (snapshot.json, the reports): exactly these keys in
    // this order, nothing about the user.
    JsonValue ToJson() const;
    // Read back tolerantly: a missing or wrongly typed member takes its
    // default; integers are truncated from whatever number is there.
    static Snapshot FromJson(const JsonValue& node);
};

namespace Inventory {

inline constexpr double kBytesPerGib = 1024.0 * 1024.0 * 1024.0;
inline constexpr double kBytesPerGb = 1e9;

// One decimal, halves to even; magnitudes of 1e16 and more are left as they are.
double Round1(double value);

}  // namespace Inventory
}  // namespace kz
