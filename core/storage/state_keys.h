#pragma once
#include <string_view>

namespace kz::StateKeys {

// Every top-level key of the state document (State::Load), with the module
// that writes it and the shape of its value. A key that does not begin with
// "_" is a tweak id valued true (applied) or false (reverted), owned by the
// engine; every other key is listed here, and modules use these constants
// instead of spelling the key. A new key is added here with its row in kAll.

// engine: tweak id -> {"status": "ok"|"partial"|"failed", "action":
// "apply"|"revert", "restart": text, "when": Unix seconds}.
inline constexpr char kResults[] = "_v18_results";
// engine: array of batch objects {"id", "when", "label", "applied",
// "reverted", "failed", optional "undone": true}, oldest first.
inline constexpr char kHistory[] = "_history";
// engine: {"batch_id", "deadline": Unix seconds, "label"} of the running
// try-out; absent when none runs.
inline constexpr char kTrial[] = "_trial";
// engine/saved_value: slot -> {"exists": bool, "value": integer, text or null}.
inline constexpr char kRegistryOriginals[] = "_v16_registry_originals";
// engine/saved_service: slot -> start mode text.
inline constexpr char kServiceOriginals[] = "_v18_service_originals";
// engine/bcd: slot -> {"exists": bool, "value": text as bcdedit showed it, or null}.
inline constexpr char kBcdOriginals[] = "_v18_bcd_originals";
// engine/power_options: slot -> {"scheme": lower-case GUID, "value": AC index}.
inline constexpr char kPowerOptionOriginals[] = "_power_option_originals";

// engine/msi_irq: PCI instance key -> {"msi", "policy", "priority": integer
// or null, "mask": Base64 text or null}.
inline constexpr char kMsiOriginals[] = "_v18_msi_originals";
// games/priority_rules: executable name -> the priority the program recorded.
inline constexpr char kPriorityRules[] = "_v18_priority_rules";
// network/player_tests: test key -> {"last", "history", "last_summary",
// "last_when", "best", "best_summary", "best_when"}.
inline constexpr char kPlayerTests[] = "_v18_tests";
// network/adapters: adapter name -> {display name -> the property's value
// before the program first changed it}.
inline constexpr char kNetAdapterOriginals[] = "_netadapter_original";
// network/adapters: adapter name -> original IPv4 MTU (integer); only read
// and removed by the restore.
inline constexpr char kNetAdapterMtuOriginals[] = "_netadapter_mtu_original";

// tools/maintenance: array of run records, newest last, at most 30.
inline constexpr char kMaintenance[] = "_maintenance";

// tools/win_tools: repair id -> {"ok": bool, "message": text, "when": Unix
// seconds} of its last run.
inline constexpr char kFixes[] = "_v18_fixes";
// tools/win_tools: the id of the last Windows Update mode applied.
inline constexpr char kUpdateMode[] = "_update_mode";
// tools/service_manager: service name -> the start type it had before the
// program first changed it ("automatic", "manual", "disabled").
inline constexpr char kServicesOriginal[] = "_services_original";

// engine/modes: {"id", "since", "original_scheme", "applied_by_mode",
// "dnd", "turbo_by_mode"} of the active usage mode.
inline constexpr char kMode[] = "_v18_mode";

// engine/turbo: array of the turbo's service names a stop could not start
// again (no administrator rights), resumed at the next elevated start.
inline constexpr char kTurboUnresumed[] = "_turbo_unresumed";

// engine/power: the lower-case GUID of the Ultimate Performance copy that
// Power::EnsureUltimate made.
inline constexpr char kUltimateScheme[] = "_power_ultimate_scheme";

// ui/pc_analysis: {"when": Unix seconds, "score": 0..100} of the last full
// PC analysis.
inline constexpr char kLastHealth[] = "_v18_last_health";

struct Entry {
    std::string_view Key;
    std::string_view Owner;  // the module that writes it
    std::string_view Shape;  // the JSON type of its value
};

inline constexpr Entry kAll[] = {
    {kResults, "engine", "object"},
    {kHistory, "engine", "array"},
    {kTrial, "engine", "object"},
    {kRegistryOriginals, "engine/saved_value", "object"},
    {kServiceOriginals, "engine/saved_service", "object"},
    {kBcdOriginals, "engine/bcd", "object"},
    {kPowerOptionOriginals, "engine/power_options", "object"},
    {kMsiOriginals, "engine/msi_irq", "object"},
    {kPriorityRules, "games/priority_rules", "object"},
    {kPlayerTests, "network/player_tests", "object"},
    {kNetAdapterOriginals, "network/adapters", "object"},
    {kNetAdapterMtuOriginals, "network/adapters", "object"},
    {kMaintenance, "tools/maintenance", "array"},
    {kFixes, "tools/win_tools", "object"},
    {kUpdateMode, "tools/win_tools", "text"},
    {kServicesOriginal, "tools/service_manager", "object"},
    {kMode, "engine/modes", "object"},
    {kTurboUnresumed, "engine/turbo", "array"},
    {kUltimateScheme, "engine/power", "text"},
    {kLastHealth, "ui/pc_analysis", "object"},
};

}  // namespace kz::StateKeys
