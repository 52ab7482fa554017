#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/snapshot.h"
#include "core/base/command_result.h"
#include "core/base/json.h"

// The hardware and OS inventory: one PowerShell script, its tolerant reader,
// what the program adds from its own sources, and the cached copy in the
// local data folder.
namespace kz::Diagnostics {

// The inventory script, line by line as PowerShell runs it (joined with "\n").
extern const std::string_view kInventoryScript;

// Runs the inventory (blocking for as long as PowerShell runs: call it on a
// worker), completes it with the memory, the system drive and the boot time,
// saves it as snapshot.json and returns it. Never throws: whatever fails
// leaves the defaults in place.
Snapshot CollectSnapshot(int timeoutSeconds);

// The snapshot saved by the last collection; none when the file is missing,
// unreadable or not a JSON object. Never throws.
std::optional<Snapshot> LoadCached();

// Where the snapshot is kept: snapshot.json in the local data folder.
std::filesystem::path SnapshotPath();

// The script's JSON: its trimmed output when it exited with 0 and printed
// something that parses; none otherwise.
std::optional<JsonValue> ReadInventoryOutput(const CommandResult& result);

// A snapshot from the script's JSON (none gives the defaults), with
// CollectedAt set to now.
Snapshot ParseInventory(const JsonValue* json);

// What CollectSnapshot adds when the script gave nothing for it. The values
// come in as arguments so that the rule can be checked apart from the machine.
struct LocalFacts {
    std::optional<std::string> ProcessorIdentifier;  // the PROCESSOR_IDENTIFIER variable
    int LogicalProcessors = 1;
    std::uint64_t TotalMemoryBytes = 0;
    std::optional<std::uint64_t> SystemDriveTotalBytes;  // none when the drive cannot be sized
    std::optional<std::uint64_t> SystemDriveFreeBytes;
    double NowUnix = 0;
    std::uint64_t SinceBootMs = 0;
};
void Complete(Snapshot& snapshot, const LocalFacts& facts);

// Small readers of the script's members.

// An array gives its items that are not null; none or null gives nothing;
// anything else is a list of that node alone (PowerShell prints a single
// result without the brackets).
std::vector<const JsonValue*> AsList(const JsonValue* node);
// An integer member: integers as they are, fractions truncated, numeric text
// parsed (blanks and a sign allowed); anything else 0.
std::int64_t L(const JsonValue* node, std::string_view member);
// "3"/"HDD" -> "HDD", "4"/"SSD" -> "SSD" (any case, blanks around), else "Desconocido".
std::string Media(std::string_view text);
// Storage bus codes: 7 USB, 11 SATA, 17 NVMe, 8 RAID; other text as it is
// (trimmed); nothing -> "Desconocido".
std::string Bus(std::string_view text);
// A driver date as "yyyy-MM-dd": from "/Date(<ms>)/" (UTC), or the first
// eight digits of a CIM date-time; empty otherwise.
std::string ParseCimDate(std::string_view text);
// The scheme name inside the last parentheses of a powercfg line; the
// trimmed line when it does not end in one.
std::string PlanName(std::string_view text);

}  // namespace kz::Diagnostics
