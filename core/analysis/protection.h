#pragma once
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/command_result.h"
#include "core/base/json.h"
#include "core/base/scoped_override.h"
#include "core/platform/registry.h"

// The machine's protection at a glance: antivirus, firewall, User Account
// Control, Secure Boot, SmartScreen and the graphics event providers. It only
// reads; the one repair is turning User Account Control back on.
namespace kz {

struct ProtectionItem {
    std::string Name;
    std::string Level;  // "ok", "info", "warn" or "bad"
    std::string Detail;
    std::optional<std::string> OpenUri;  // a Windows Security or Settings address the page opens
    std::optional<std::string> Fix;      // "uac" or "events": a repair the page offers

    friend bool operator==(const ProtectionItem&, const ProtectionItem&) = default;
};

namespace Protection {

// The antivirus script: its four lines joined by CR LF.
extern const std::string_view kAntivirusScript;
inline constexpr int kAntivirusTimeoutSeconds = 25;
inline constexpr int kUacTimeoutSeconds = 20;

// What the antivirus script reported (each member none when it did not say).
struct AntivirusData {
    std::optional<bool> RealTime;
    std::int64_t Age = 0;
    bool Tamper = false;
    std::vector<std::string> Others;
};

// The script's output: none unless it exited with 0 and printed a JSON object.
std::optional<AntivirusData> ReadAntivirus(const CommandResult& result);

// Each item from what was read.
ProtectionItem Antivirus(const std::optional<AntivirusData>& data, bool defenderServicePresent);
// `off` holds the three profiles' state in their order (domain, private, public).
ProtectionItem Firewall(const bool (&off)[3]);
ProtectionItem Uac(std::int64_t enableLua, std::int64_t consentPromptBehaviorAdmin);
ProtectionItem SecureBoot(std::optional<std::int64_t> uefiSecureBootEnabled);
ProtectionItem SmartScreen(const std::optional<std::string>& smartScreenEnabled,
                           std::optional<std::int64_t> policyEnableSmartScreen);
// The event-log item, for `missing` above 0.
ProtectionItem EventProviders(int missing);

// The five or six items, in their order (blocking: up to 25 s of PowerShell
// and a few registry reads; call it on a worker). Never throws.
std::vector<ProtectionItem> Check();

// Turns User Account Control back on with its standard prompt: two reg.exe
// runs of 20 s each, both always run. True only when both exit with 0.
// Needs administrator rights.
bool RestoreUac();

// What Check and RestoreUac run on, for tests. An empty member keeps the
// default (Shell::PowerShell, Reg::Get on the local machine, Shell::Start,
// Frames::MissingProviders).
struct Seam {
    std::function<CommandResult(std::string_view script, int timeoutSeconds)> PowerShell;
    std::function<std::optional<RegValue>(std::string_view keyPath, std::string_view valueName)> Get;
    std::function<CommandResult(std::string_view program, std::string_view arguments, int timeoutSeconds)> Start;
    std::function<int()> MissingProviders;
};
// Returns the seam it replaces.
Seam SetSeamForTests(Seam seam);
using ScopedSeam = ScopedOverride<Seam, &SetSeamForTests>;

}  // namespace Protection
}  // namespace kz
