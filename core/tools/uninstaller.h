#pragma once
#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/date_time.h"
#include "core/platform/native.h"
#include "core/platform/program_launch.h"
#include "core/platform/registry.h"
#include "core/platform/shell.h"

namespace kz {

// One removable entry: a desktop program from an Uninstall key, or a Store
// app of the current user.
struct InstalledApp {
    std::string Id;  // "HKLM:<sub-key>", "HKLM32:<sub-key>", "HKCU:<sub-key>" or "appx:<full name>"
    std::string Name;
    std::string Publisher;
    std::string Version;
    double SizeMb = 0;
    std::optional<LocalDateTime> Installed;  // the date alone
    bool Store = false;
    std::string UninstallCommand;  // desktop programs
    std::string RegistryPath;      // desktop programs: "<tag>\SOFTWARE\...\Uninstall\<sub-key>"
    std::string Package;           // Store apps: the package full name

    // Removing it may break other software (runtimes, drivers).
    bool Sensitive() const;
    // The record form, Sensitive last; the date as yyyy-MM-dd, nothing when absent.
    std::string ToString() const;
    friend bool operator==(const InstalledApp&, const InstalledApp&) = default;
};

// Lists the installed desktop programs and Store apps and removes one. No
// state; the lists and the removal block, so callers run them off the
// interface thread.
namespace Uninstaller {

inline constexpr std::string_view kUninstallKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

// Names containing one of these (ignoring case) are Sensitive.
inline constexpr std::string_view kSensitiveMarkers[] = {
    "Visual C++",
    "Redistributable",
    ".NET",
    "DirectX",
    "Runtime",
    "Driver",
    "Controlador",
    "Chipset",
    "Realtek",
    "AMD Software",
    "Radeon",
    "NVIDIA Graphics",
    "NVIDIA PhysX",
    "Intel(R)",
    "Microsoft Edge WebView",
    "Windows SDK",
    "Microsoft Update Health",
};

// The three places programs register, read in this order.
struct ProgramSource {
    std::string_view Tag;
    Hive Root;
    RegView View;
};
inline constexpr ProgramSource kSources[] = {
    {"HKLM", Hive::LocalMachine, RegView::Bit64},
    {"HKLM32", Hive::LocalMachine, RegView::Bit32},
    {"HKCU", Hive::CurrentUser, RegView::Bit64},
};

// The Store apps' listing script, its lines joined with CR LF.
std::string StoreScript();

// What the uninstaller reads and starts. The defaults are the registry, the
// shell and a real pause; tests replace a part.
struct System {
    std::function<std::optional<bool>(Hive, std::string_view, RegView)> keyExists = Reg::KeyExists;
    std::function<std::vector<std::string>(Hive, std::string_view, RegView)> subKeys = Reg::SubKeys;
    std::function<std::vector<Reg::RegEntry>(Hive, std::string_view, RegView)> values = Reg::Values;
    std::function<CommandResult(std::string_view, int)> powerShell = Shell::PowerShell;
    std::function<ProgramLaunch::ShellStart(std::string_view, std::string_view)> startThroughShell =
        ProgramLaunch::StartThroughShell;
    std::function<void(std::uint32_t)> pause = Native::Sleep;
};
const System& DefaultSystem();

// The desktop programs of the three sources, first source first for a name
// and version registered twice. Any read error logs one line and gives an
// empty list, never a part of it.
std::vector<InstalledApp> ListPrograms(const System& system = DefaultSystem());
// The current user's removable Store apps, in PowerShell's order; empty when
// PowerShell fails (a failure while reading logs one line).
std::vector<InstalledApp> ListStore(const System& system = DefaultSystem());

// Removes one entry and says how it went, in a sentence for the user. A Store
// app goes through Remove-AppxPackage; a desktop program's own uninstaller is
// started through the shell, then its entry is watched (for three minutes)
// until it disappears. `cancel` stops only the waiting, never the uninstaller.
std::pair<bool, std::string> Remove(const InstalledApp& app, std::stop_token cancel,
                                    const System& system = DefaultSystem());

// The pieces (tests).
// Throws on a read error.
std::vector<InstalledApp> Programs(const System& system);
// Throws when PowerShell's text is not JSON.
std::vector<InstalledApp> StoreApps(const System& system);
std::vector<InstalledApp> ParseStoreApps(const CommandResult& result);
// An uninstall command as file and arguments, environment names expanded.
std::pair<std::string, std::string> Split(std::string_view command);
// Whether the entry's Uninstall key is still there (also when that cannot be told).
bool StillInstalled(const InstalledApp& app, const System& system = DefaultSystem());
std::string Pretty(std::string_view packageName);
std::string PublisherOf(std::string_view packageName);
std::string Short(std::string_view text);

}  // namespace Uninstaller
}  // namespace kz
