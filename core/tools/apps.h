#pragma once
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/json.h"
#include "core/platform/shell.h"
#include "core/platform/windows_paths.h"

namespace kz {

// One program of the app catalogue: its winget package id (or a Microsoft
// Store product id), name and a Spanish one-liner.
struct AppEntry {
    std::string Id;
    std::string Name;
    std::string Description;

    std::string ToString() const;
    friend bool operator==(const AppEntry&, const AppEntry&) = default;
};

struct AppGroup {
    std::string Title;
    std::vector<AppEntry> Entries;
};

// A curated catalogue of programs for a gaming PC, installed, removed and
// updated through Windows' package manager (winget). Every call blocks for as
// long as winget runs; callers keep it off the interface thread. No state.
namespace Apps {

// The six groups, in the order the apps page shows them.
const std::vector<AppGroup>& Groups();
// The catalogue's ids, compared exactly: the only ids ever put into a
// winget command line.
const std::set<std::string>& Ids();

// What the catalogue runs and where it keeps its export file. The defaults
// are the shell, the Path lookup and the user's temporary folder; tests
// replace a part.
struct System {
    std::function<CommandResult(std::string_view program, std::string_view arguments, int timeoutSeconds)> start =
        Shell::Start;
    std::function<std::string(std::string_view fileName)> findOnPath = WindowsPaths::FindOnPath;
    // The export file: the path winget is given, and the same file as this
    // process opens it (the same text on Windows). Empty when there is no
    // temporary folder.
    std::function<std::pair<std::string, std::filesystem::path>()> exportFile;
};
const System& DefaultSystem();

// Whether winget is installed: found on the Path as the commands start it.
bool Available(const System& system = DefaultSystem());
// The catalogue ids winget reports installed (its export, then its list).
// Never fails: what cannot be read adds nothing.
std::set<std::string> Installed(const System& system = DefaultSystem());
std::pair<bool, std::string> Install(std::string_view id, const System& system = DefaultSystem());
std::pair<bool, std::string> Uninstall(std::string_view id, const System& system = DefaultSystem());
// Upgrades every upgradable package of the machine, catalogue or not.
std::pair<bool, std::string> UpgradeAll(const System& system = DefaultSystem());

// The pieces (tests).
// winget by the absolute path the Path lookup finds, hidden, with the
// arguments followed by the source-agreement and non-interactive switches.
CommandResult Winget(std::string_view arguments, int timeoutSeconds, const System& system = DefaultSystem());
// The result as one short Spanish message.
std::pair<bool, std::string> Explain(const CommandResult& result, std::string_view successMessage);
// The package ids of an export document (Sources[].Packages[].PackageIdentifier).
std::set<std::string> ExportedIds(const JsonValue& exported);
// The catalogue ids a list table shows, whole or cut with "…".
std::set<std::string> ListedIds(std::string_view listText);
// "korvane-winget-<process id>.json" in the user's temporary folder.
std::pair<std::string, std::filesystem::path> DefaultExportFile();

}  // namespace Apps
}  // namespace kz
