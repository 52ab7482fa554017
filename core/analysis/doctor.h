#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/date_time.h"
#include "core/base/json.h"
#include "core/base/scoped_override.h"

namespace kz {

// One problem the doctor found, as the problems page lists it.
struct DoctorItem {
    std::string Area;    // the group on the page ("Estabilidad", "Hardware", ...)
    std::string Status;  // "bad", "warn", "info" or "ok"
    std::string Title;
    std::string Detail;
    std::optional<std::string> ActionLabel;  // the button's text
    // What the button opens: "korvane:" + a page key, a program, a
    // management console or a settings address.
    std::optional<std::string> ActionUri;

    bool operator==(const DoctorItem&) const = default;
    // "DoctorItem { Area = ..., Status = ..., Title = ..., Detail = ..., ActionLabel = ..., ActionUri = ... }"
    std::string ToString() const;
    friend std::ostream& operator<<(std::ostream& out, const DoctorItem& i) { return out << i.ToString(); }
};

// One installed device driver of the display, network, media or Bluetooth
// classes.
struct DriverInfo {
    std::string Device;
    std::string Class;  // "DISPLAY", "NET", "MEDIA" or "BLUETOOTH"
    std::string Version;
    std::optional<LocalDateTime> Date;  // local date of the driver
    std::string Maker;

    // Whole days from Date to the local time now (truncated toward zero);
    // none without a date.
    std::optional<std::int32_t> AgeDays() const;

    bool operator==(const DriverInfo&) const = default;
    // "DriverInfo { Device = ..., Class = ..., Version = ..., Date = ..., Maker = ..., AgeDays = ... }"
    std::string ToString() const;
    friend std::ostream& operator<<(std::ostream& out, const DriverInfo& d) { return out << d.ToString(); }
};

// The problems-and-conflicts scan: stability events of the last 14 days,
// devices with errors, system settings that hurt games, programs that fight
// each other and missing or old drivers, from one PowerShell run and a look
// at the running processes. It only reads.
namespace Doctor {

// The problems in rule order, and the drivers for the drivers page.
struct Result {
    std::vector<DoctorItem> Items;
    std::vector<DriverInfo> Drivers;

    bool operator==(const Result&) const = default;
};

// (process name without ".exe", display name), in the order the items name them.
using ProgramTable = std::vector<std::pair<std::string, std::string>>;
const ProgramTable& Overlays();
const ProgramTable& Zorarivivs();
const ProgramTable& RgbSuites();

// The display names of the table's programs among `running` (names without
// ".exe", compared ignoring case), in table order, each name once.
std::vector<std::string> Running(const ProgramTable& table, const std::vector<std::string>& running);

// The scan's script (its lines joined by CR LF) and the seconds it may take.
const std::string& Script();
inline constexpr int kTimeoutSeconds = 120;

// What the scan looks at besides the script's output.
struct LocalFacts {
    std::vector<std::string> RunningProcesses;  // names without ".exe"
    int MissingProviders = 0;                   // graphics event providers not registered
};

// The script's output as a JSON object; none when the trimmed output does
// not parse or is not an object (the exit code is not consulted).
std::optional<JsonValue> ParseOutput(const CommandResult& result);

// The items and drivers for a parsed output.
Result Evaluate(const JsonValue& output, const LocalFacts& facts);

// The single item of a scan that got no usable output, and no drivers.
Result Unfinished();

// A short Spanish phrase for a Device Manager error code ("28" -> "sin
// controlador"); other codes give "código <code>".
std::string DeviceError(std::string_view code);

// Every "device|class|version|yyyy-MM-dd|maker" text read as a driver
// (texts of fewer than five parts skipped; a bad date gives no Date).
std::vector<DriverInfo> ParseDrivers(const std::vector<std::string>& texts);
// The drivers page's list: display drivers and the rest not made by
// Microsoft, one per device, display, network, media, then the others, each
// sorted by device name.
std::vector<DriverInfo> DriverList(const std::vector<DriverInfo>& parsed);

// Whether `uri` is one of the programs, consoles and settings pages that the
// items' buttons open outside the program (the "korvane:" links excepted).
bool IsOutsideTarget(std::string_view uri);

// Where to get a newer driver: a vendor page from the settings, or Windows
// Update's optional updates ("ms-settings:windowsupdate-optionalupdates").
std::string VendorUrl(const DriverInfo& driver);

// Runs the script, reads the running processes and the event providers, and
// returns the result. Blocking for up to 120 s: call it on a worker. Never
// throws.
Result Scan();

// What Scan runs its script on, for tests; empty keeps Shell::PowerShell.
struct Seam {
    std::function<CommandResult(std::string_view script, int timeoutSeconds)> PowerShell;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

}  // namespace Doctor
}  // namespace kz
