#pragma once
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/scoped_override.h"
#include "core/storage/state_keys.h"

namespace kz {

// One of the Windows repairs the tools page offers.
struct WinFix {
    std::string Id;
    std::string Title;
    std::string Detail;
    std::string Minutes;  // the duration shown to the user, e.g. "5-15 min"
    bool Reboot = false;  // takes effect after a restart

    friend bool operator==(const WinFix&, const WinFix&) = default;
    std::string ToString() const;
};

// The outcome of an action: a flag and the Spanish message shown for it.
struct ToolResult {
    bool Ok = false;
    std::string Message;
    friend bool operator==(const ToolResult&, const ToolResult&) = default;
};

// A repair's outcome with its full log text (what the log file holds).
struct FixRun {
    bool Ok = false;
    std::string Message;
    std::string Log;
    friend bool operator==(const FixRun&, const FixRun&) = default;
};

// A repair's remembered last result.
struct FixRecord {
    bool Ok = false;
    std::string Message;
    double When = 0;  // Unix seconds
    friend bool operator==(const FixRecord&, const FixRecord&) = default;
};

struct OptionalFeature {
    std::string Name;  // Windows' feature name
    std::string Label;
    std::string Description;
};

struct UpdateModeInfo {
    std::string Id;
    std::string Label;
    std::string Description;
};

struct StoreApp {
    std::string Package;
    std::string Label;
};

// Windows' own maintenance tools: six repairs with their logs and last
// results, the optional features, the Windows Update modes, the removal of
// preinstalled Store apps and the optimisation of the fixed drives. Every
// call blocks (run it on a worker) and none throws; most need administrator
// rights, which the caller obtains first. Only the names of the tables below
// ever reach a command line: anything else is refused before a command runs.
namespace WinTools {

inline constexpr const char* kFixesKey = StateKeys::kFixes;
inline constexpr const char* kUpdateModeKey = StateKeys::kUpdateMode;

const std::vector<WinFix>& Fixes();
// Repair id -> the advice shown when its last run failed.
const std::map<std::string, std::string>& FixHints();
const std::vector<OptionalFeature>& Features();
const std::vector<UpdateModeInfo>& UpdateModes();
const std::vector<StoreApp>& Preinstalled();

// Runs the repair, writes its log file (FixLogPath) and records its result
// under kFixesKey. An id outside Fixes() runs nothing and writes nothing.
ToolResult RunFix(std::string_view id);
// The repair itself, without log file or state.
FixRun RunFixCore(std::string_view id);
// The recorded last result; nothing when the id has no record.
std::optional<FixRecord> LastFix(std::string_view id);
// <local data folder>/logs/reparacion-<id>.log
std::filesystem::path FixLogPath(std::string_view id);

// Feature name -> Windows' state word ("Enabled", "Disabled", ...) for the
// listed features that Windows reports; empty when the query fails.
std::map<std::string, std::string> FeatureStates();
ToolResult SetFeature(std::string_view name, bool enable);

// The last mode applied successfully, "default" when none.
std::string UpdateMode();
ToolResult SetUpdateMode(std::string_view mode);

// The package names of Preinstalled() installed for the current user.
std::set<std::string> InstalledBloat();
ToolResult RemoveApp(std::string_view package);

// TRIM or defragmentation of every fixed drive with a letter, as Windows
// chooses for each.
ToolResult OptimizeDrives();

// What the operations run their commands through, for tests. An empty member
// keeps the default (Shell::Start, Shell::Run, Shell::PowerShell).
struct Seam {
    std::function<CommandResult(std::string_view program, std::string_view arguments, int timeoutSeconds)> Start;
    std::function<CommandResult(std::string_view commandLine, int timeoutSeconds)> Run;
    std::function<CommandResult(std::string_view script, int timeoutSeconds)> PowerShell;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

// The scripts the operations run (tests and the simulated machine's answers
// compare against them).
namespace detail {
std::string FeatureStatesScript();
std::string SetFeatureScript(std::string_view name, bool enable);
std::string InstalledBloatScript();
extern const char* const kWuStopScript;
extern const char* const kWuStartScript;
extern const char* const kPauseScript;
extern const char* const kUnpauseScript;
extern const char* const kOptimizeScript;
}  // namespace detail

}  // namespace WinTools
}  // namespace kz
