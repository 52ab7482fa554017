// The simulated machine's answers to the network page's scripts over its
// "adapters": the connected physical adapters' resolvers and the switch to a
// provider. A physical adapter is an Ethernet or Wi-Fi one; it is connected
// while its status is "Up". Changes need elevation, as the cmdlets do.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"

namespace kz::sim {
namespace {

constexpr std::string_view kConnectedPhysical = "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ";
constexpr std::string_view kDnsReadMarker = "(Get-DnsClientServerAddress -InterfaceAlias $a -AddressFamily IPv4)";
constexpr std::string_view kDnsSetPrefix =
    "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object { Set-DnsClientServerAddress "
    "-InterfaceAlias $_.Name ";
constexpr std::string_view kDnsSetSuffix = " -ErrorAction Stop }; Clear-DnsClientCache; 'OK'";

std::string Str(const JsonValue& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool ConnectedPhysical(const JsonValue& adapter) {
    if (!adapter.is_object()) return false;
    const std::string kind = Str(adapter, "kind");
    return (kind == "ethernet" || kind == "wifi") && Str(adapter, "status") == "Up";
}

CommandOutput Failure(std::string_view cmdlet, std::string_view script, std::string_view message,
                      std::string_view category, std::string_view id) {
    PowerShellError e;
    e.name = std::string(cmdlet);
    e.message = std::string(message);
    e.line = std::string(script.substr(0, script.find('\n')));
    e.category = std::string(category);
    e.id = std::string(id);
    return CommandOutput{1, "", ErrorRecord(e)};
}

CommandOutput ReadDns(const std::string& script, ToolContext&) {
    if (!script.starts_with(kConnectedPhysical)) return CommandOutput{1, "", "ParserError\r\n"};
    return Machine::Read([](const JsonValue& doc) {
        std::string out;
        auto adapters = doc.find("adapters");
        if (adapters == doc.end() || !adapters->is_array()) return CommandOutput{0, "", ""};
        for (const JsonValue& a : *adapters) {
            if (!ConnectedPhysical(a)) continue;
            std::string servers;
            if (auto s = a.find("dns_servers"); s != a.end() && s->is_array()) {
                for (const JsonValue& v : *s) {
                    if (!v.is_string()) continue;
                    if (!servers.empty()) servers += ",";
                    servers += v.get<std::string>();
                }
            }
            out += Str(a, "name") + "=" + servers + "\r\n";
        }
        return CommandOutput{0, out, ""};
    });
}

// "-ResetServerAddresses", or "-ServerAddresses @('a','b')" read back into
// its addresses; false for any other form.
bool ParseClause(std::string_view clause, bool& reset, std::vector<std::string>& servers) {
    if (clause == "-ResetServerAddresses") {
        reset = true;
        return true;
    }
    constexpr std::string_view open = "-ServerAddresses @(";
    if (!clause.starts_with(open) || !clause.ends_with(")")) return false;
    std::string_view list = clause.substr(open.size(), clause.size() - open.size() - 1);
    while (!list.empty()) {
        if (!list.starts_with('\'')) return false;
        const std::size_t close = list.find('\'', 1);
        if (close == std::string_view::npos) return false;
        servers.emplace_back(list.substr(1, close - 1));
        list.remove_prefix(close + 1);
        if (list.starts_with(','))
            list.remove_prefix(1);
        else if (!list.empty())
            return false;
    }
    return !servers.empty();
}

CommandOutput SetDns(const std::string& script, ToolContext&) {
    std::string_view text = script;
    while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
    bool reset = false;
    std::vector<std::string> servers;
    if (!text.starts_with(kDnsSetPrefix) || !text.ends_with(kDnsSetSuffix) ||
        !ParseClause(text.substr(kDnsSetPrefix.size(), text.size() - kDnsSetPrefix.size() - kDnsSetSuffix.size()),
                     reset, servers)) {
        return CommandOutput{1, "", "ParserError: la máquina simulada no conoce esta forma del script de DNS.\r\n"};
    }
    return Machine::Write([&](JsonValue& doc) {
        auto adapters = doc.find("adapters");
        const bool any = adapters != doc.end() && adapters->is_array() &&
                         std::any_of(adapters->begin(), adapters->end(), ConnectedPhysical);
        if (any && !IsAdmin(doc)) {
            return Failure("Set-DnsClientServerAddress", script, "Acceso denegado.",
                           "PermissionDenied: (MSFT_DNSClientServerAddress...) [Set-DnsClientServerAddress], "
                           "CimException",
                           "Windows System Error 5,Set-DnsClientServerAddress");
        }
        if (any) {
            for (JsonValue& a : *adapters) {
                if (!ConnectedPhysical(a)) continue;
                if (reset) {
                    // Back to what DHCP hands out: the router.
                    JsonValue list = JsonValue::array();
                    if (auto g = a.find("gateway"); g != a.end() && g->is_string()) list.push_back(*g);
                    a["dns_servers"] = list;
                    a["dns_static"] = false;
                } else {
                    a["dns_servers"] = servers;
                    a["dns_static"] = true;
                }
            }
        }
        return CommandOutput{0, "OK\r\n", ""};
    });
}

const ScriptRegistrar kReadDns{std::string(kDnsReadMarker), &ReadDns};
const ScriptRegistrar kSetDns{std::string(kDnsSetPrefix), &SetDns};

}  // namespace
}  // namespace kz::sim
