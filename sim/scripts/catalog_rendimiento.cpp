// PowerShell one-liners of the "rendimiento" catalog entries.
//
// perf_no_mem_comp switches memory compression off and back on with
//   Disable-MMAgent -MemoryCompression      Enable-MMAgent -MemoryCompression
// The machine keeps the memory manager agent's state in "mmagent" (the
// property names of Get-MMAgent, true or false). As on Windows, the cmdlets
// need elevation and the SysMain service, and print nothing on success.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

using text::Lower;

CommandOutput Error(const std::string& cmdlet, const std::string& script, const std::string& message,
                    const std::string& category, const std::string& id) {
    return CommandOutput{1, "", ErrorRecord({cmdlet, message, script, 1, category, id + "," + cmdlet})};
}

// The switch parameters of Enable-/Disable-MMAgent and the property each one
// changes (unique prefixes and the documented aliases count, as in PowerShell).
std::string Property(const std::string& typed) {
    static const std::pair<const char*, const char*> kParams[] = {
        {"memorycompression", "MemoryCompression"},
        {"pagecombining", "PageCombining"},
        {"applicationprefetching", "ApplicationPrefetching"},
        {"applicationlaunchprefetching", "ApplicationLaunchPrefetching"},
        {"operationapi", "OperationAPI"},
    };
    if (typed.size() < 2 || typed[0] != '-') return "";
    const std::string p = Lower(typed.substr(1));
    if (p == "mc") return "MemoryCompression";
    if (p == "pc") return "PageCombining";
    std::string found;
    for (const auto& [name, property] : kParams) {
        if (p == name) return property;
        if (std::string_view(name).substr(0, p.size()) == p) {
            if (!found.empty()) return "";  // ambiguous
            found = property;
        }
    }
    return found;
}

CommandOutput SetAgent(const std::string& script, bool enable) {
    const std::string cmdlet = enable ? "Enable-MMAgent" : "Disable-MMAgent";
    const std::vector<std::string> words = text::Words(script);
    std::vector<std::string> properties;
    for (std::size_t i = 1; i < words.size(); ++i) {
        const std::string property = Property(words[i]);
        if (property.empty()) {
            const std::string name = words[i].substr(std::min(words[i].find_first_not_of('-'), words[i].size()));
            return Error(cmdlet, script,
                         "No se encuentra ningún parámetro que coincida con el nombre del parámetro '" + name + "'.",
                         "InvalidArgument: (:) [" + cmdlet + "], ParameterBindingException", "NamedParameterNotFound");
        }
        properties.push_back(property);
    }
    if (properties.empty()) return CommandOutput{0, "", ""};
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc))
            return Error(cmdlet, script, "Acceso denegado.",
                         "PermissionDenied: (MSFT_MMAgent:Root/Microsoft/...T_MMAgent) [" + cmdlet + "], CimException",
                         "HRESULT 0x80070005");
        // The agent lives in the SysMain service: with the service disabled
        // Windows refuses the change.
        auto start = registry::GetValue(doc, "HKLM\\SYSTEM\\CurrentControlSet\\Services\\SysMain", "Start");
        if (start && start->type == RegType::Dword && start->number == 4)
            return Error(cmdlet, script, "No se admite la solicitud.",
                         "NotSpecified: (MSFT_MMAgent:Root/Microsoft/...T_MMAgent) [" + cmdlet + "], CimException",
                         "HRESULT 0x80070032");
        JsonValue& agent = doc["mmagent"];
        if (!agent.is_object()) agent = JsonValue::object();
        for (const std::string& p : properties) agent[p] = enable;
        return CommandOutput{0, "", ""};
    });
}

CommandOutput DisableAgent(const std::string& script, ToolContext&) {
    return SetAgent(script, false);
}
CommandOutput EnableAgent(const std::string& script, ToolContext&) {
    return SetAgent(script, true);
}

const ScriptRegistrar kDisableAgent{"Disable-MMAgent ", &DisableAgent};
const ScriptRegistrar kEnableAgent{"Enable-MMAgent ", &EnableAgent};

}  // namespace
}  // namespace kz::sim
