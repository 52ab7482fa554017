// The simulated machine's answer to the catalog's NetBIOS script:
//   Get-CimInstance Win32_NetworkAdapterConfiguration -Filter 'IPEnabled=true' |
//     Invoke-CimMethod -MethodName SetTcpipNetbios -Arguments @{TcpipNetbiosOptions=N} | Out-Null
// Windows keeps each adapter's option as NetbiosOptions under
// HKLM\SYSTEM\CurrentControlSet\Services\NetBT\Parameters\Interfaces\Tcpip_<guid>; the machine document
// holds it in the same place, so the registry readers see what the script wrote. An adapter is IP-enabled
// while its medium is connected (a disconnected adapter reports IPEnabled false and is not touched).
#include <cctype>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"

namespace kz::sim {
namespace {

// The catalog's script, with the option between the two halves.
constexpr std::string_view kNetbiosScriptPrefix =
    "Get-CimInstance Win32_NetworkAdapterConfiguration -Filter 'IPEnabled=true' | "
    "Invoke-CimMethod -MethodName SetTcpipNetbios -Arguments @{TcpipNetbiosOptions=";
constexpr std::string_view kNetbiosScriptSuffix = "} | Out-Null";

constexpr std::string_view kNetBtInterfaces =
    "HKLM\\SYSTEM\\CurrentControlSet\\Services\\NetBT\\Parameters\\Interfaces";

bool IpEnabled(const JsonValue& adapter) {
    auto m = adapter.find("media_connected");
    return m != adapter.end() && m->is_boolean() && m->get<bool>();
}

// The option of a script of the catalog's exact shape; nothing for any other text.
std::optional<long> ParseOption(std::string_view script) {
    while (!script.empty() && std::isspace(static_cast<unsigned char>(script.back()))) script.remove_suffix(1);
    if (!script.starts_with(kNetbiosScriptPrefix) || !script.ends_with(kNetbiosScriptSuffix)) return std::nullopt;
    std::string_view number = script.substr(kNetbiosScriptPrefix.size(),
                                            script.size() - kNetbiosScriptPrefix.size() - kNetbiosScriptSuffix.size());
    std::string_view digits = number;
    if (digits.starts_with('-')) digits.remove_prefix(1);
    if (digits.empty() || digits.size() > 10) return std::nullopt;
    for (char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
    }
    return std::stol(std::string(number));
}

sim::CommandOutput CimError(const std::string& message, const std::string& script) {
    return sim::CommandOutput{
        1, "",
        "Invoke-CimMethod : " + message + "\r\nEn línea: 1 Carácter: 1\r\n+ " + script +
            "\r\n    + CategoryInfo          : PermissionDenied: (Win32_NetworkAdapter...)"
            " [Invoke-CimMethod], CimException\r\n"
            "    + FullyQualifiedErrorId : HRESULT 0x80041003,Microsoft.Management.Infrastructure."
            "CimCmdlets.InvokeCimMethodCommand\r\n \r\n"};
}

sim::CommandOutput SetTcpipNetbios(const std::string& script, sim::ToolContext&) {
    const std::optional<long> option = ParseOption(script);
    if (!option) {
        return sim::CommandOutput{1, "",
                                  "ParserError: la máquina simulada no conoce esta forma del script de NetBIOS.\r\n"};
    }
    return sim::Machine::Write([&](JsonValue& doc) -> sim::CommandOutput {
        if (!sim::IsAdmin(doc)) return CimError("Acceso denegado. ", script);
        // 0 (from DHCP), 1 (on) and 2 (off) are the options; any other number makes the method return an
        // error code, which Out-Null swallows: the script still ends normally and nothing changes.
        if (*option < 0 || *option > 2) return sim::CommandOutput{0, "", ""};
        auto adapters = doc.find("adapters");
        if (adapters == doc.end() || !adapters->is_array()) return sim::CommandOutput{0, "", ""};
        for (const JsonValue& adapter : *adapters) {
            if (!adapter.is_object() || !IpEnabled(adapter)) continue;
            auto guid = adapter.find("guid");
            if (guid == adapter.end() || !guid->is_string()) continue;
            const std::string key = std::string(kNetBtInterfaces) + "\\Tcpip_" + guid->get<std::string>();
            sim::registry::SetValue(doc, key, "NetbiosOptions",
                                    sim::RegData::Dword(static_cast<std::uint32_t>(*option)));
        }
        return sim::CommandOutput{0, "", ""};
    });
}

const sim::ScriptRegistrar kNetbios{std::string(kNetbiosScriptPrefix), &SetTcpipNetbios};

}  // namespace
}  // namespace kz::sim
