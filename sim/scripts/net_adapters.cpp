// The simulated machine's answers to the network page's scripts over its
// "adapters": the connected physical adapters' resolvers and the switch to a
// provider. A physical adapter is an Ethernet or Wi-Fi one; it is connected
// while its status is "Up". Changes need elevation, as the cmdlets do.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"

namespace kz::sim {
namespace {

// Answers a fixed set of PowerShell network scripts from a JSON machine document instead of a real
// system. Registrars tie a piece of script text to a handler; a handler that takes arguments first
// checks the script's shape and cuts them out, and only then opens the document through
// Machine::Read or Machine::Write. Text of another shape ends with exit code 1 and a ParserError
// before the document is touched. The handlers share the "adapters" array: what the DNS, property
// and MTU setters store there, the DNS and property readers print later. Refusals within the
// document are built as PowerShell error records by Failure.
constexpr std::string_view kConnectedPhysical = "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ";
// This text comes from the middle of the reading script. The script's opening would not tell it
// apart, since kDnsSetPrefix begins with the same words as kConnectedPhysical; ReadDns checks that
// opening itself.
constexpr std::string_view kDnsReadMarker = "(Get-DnsClientServerAddress -InterfaceAlias $a -AddressFamily IPv4)";
// The prefix ends with a space and kDnsSetSuffix begins with one, so the clause cut out between
// them carries no blanks of its own, and ParseClause can compare it exactly.
constexpr std::string_view kDnsSetPrefix =
    "Get-NetAdapter -Physical | Where-Object Status -eq 'Up' | ForEach-Object { Set-DnsClientServerAddress "
    "-InterfaceAlias $_.Name ";
constexpr std::string_view kDnsSetSuffix = " -ErrorAction Stop }; Clear-DnsClientCache; 'OK'";

// A missing key and a value of another type both give the empty string, so callers can compare
// kinds, names and statuses without checking types first. They cannot tell an absent field from an
// empty one.
std::string Str(const JsonValue& o, const char* key) {
    auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// A figure as the link speed prints it: no decimals when whole, else one.
std::string Trimmed(double v) {
    // The tolerance absorbs the rounding error left by the division in LinkSpeed. So 1 prints as
    // "1", while 2.5 falls through to the "%.1f" form and prints as "2.5".
    if (std::fabs(v - std::round(v)) < 1e-9) return std::to_string(static_cast<long long>(std::llround(v)));
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", v);
    return buffer;
}

// The DNS handlers share this test, so reading and setting cover the same adapters. Status must
// match "Up" exactly, including case; a missing status counts as not connected.
bool ConnectedPhysical(const JsonValue& adapter) {
    if (!adapter.is_object()) return false;
    const std::string kind = Str(adapter, "kind");
    return (kind == "ethernet" || kind == "wifi") && Str(adapter, "status") == "Up";
}

// Refusals leave standard output empty, return exit code 1 and put the formatted record in the
// error text. The cmdlet, message, category and id are taken as given, so each caller must keep
// them consistent with one another.
CommandOutput Failure(std::string_view cmdlet, std::string_view script, std::string_view message,
                      std::string_view category, std::string_view id) {
    PowerShellError e;
    e.name = std::string(cmdlet);
    e.message = std::string(message);
    // Only the script's first line is quoted in the record. Without a newline, find returns npos
    // and substr then takes the whole script.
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
        // A document without an adapter list is a success with no output, not an error.
        if (adapters == doc.end() || !adapters->is_array()) return CommandOutput{0, "", ""};
        for (const JsonValue& a : *adapters) {
            if (!ConnectedPhysical(a)) continue;
            std::string servers;
            if (auto s = a.find("dns_servers"); s != a.end() && s->is_array()) {
                for (const JsonValue& v : *s) {
                    if (!v.is_string()) continue;
                    // The comma goes in only once something has been written, so skipped entries
                    // that are not strings leave no stray separators.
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
    // The reset form leaves `servers` empty; SetDns looks at `reset` first and never uses the list
    // in that case.
    if (clause == "-ResetServerAddresses") {
        reset = true;
        return true;
    }
    constexpr std::string_view open = "-ServerAddresses @(";
    if (!clause.starts_with(open) || !clause.ends_with(")")) return false;
    // The opening ends in "(" and the clause in ")", so the two cannot overlap and the length
    // cannot drop below zero. For "-ServerAddresses @('a','b')" the list is "'a','b'".
    std::string_view list = clause.substr(open.size(), clause.size() - open.size() - 1);
    // Each round takes one quoted address and the comma after it: "'a','b'" yields a and leaves
    // "'b'", which yields b and leaves nothing. Text directly after a closing quote that is not a
    // comma refuses the clause. The addresses themselves are not checked for being valid IPs.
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
    // An empty "@()" reaches this point without entering the loop and is refused, so a static
    // setting always has at least one address.
    return !servers.empty();
}

CommandOutput SetDns(const std::string& script, ToolContext&) {
    // Only this view is trimmed, so that the suffix test tolerates trailing blanks and line ends.
    // The error record below still quotes the script as it came.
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
        // Elevation matters only if there is an adapter to change. With none connected, the
        // script's ForEach-Object body would run zero times, so the answer is OK even without
        // elevation.
        const bool any = adapters != doc.end() && adapters->is_array() &&
                         std::any_of(adapters->begin(), adapters->end(), ConnectedPhysical);
        if (any && !IsAdmin(doc)) {
            return Failure("Set-DnsClientServerAddress", script, "Acceso denegado.",
                           "PermissionDenied: (MSFT_DNSClientServerAddress...) [Set-DnsClientServerAddress], "
                           "CimException",
                           "Windows System Error 5,Set-DnsClientServerAddress");
        }
        // The elevation check comes before this loop, so a denied script has altered no adapter.
        if (any) {
            for (JsonValue& a : *adapters) {
                if (!ConnectedPhysical(a)) continue;
                if (reset) {
                    // Back to what DHCP hands out: the router.
                    JsonValue list = JsonValue::array();
                    // Without a gateway in the document, the reset leaves an empty list, which
                    // ReadDns prints as the name followed by "=" and nothing more.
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

// The registrars are built during static initialisation. The key texts are constexpr, so they
// already have their values when these constructors run.
const ScriptRegistrar kReadDns{std::string(kDnsReadMarker), &ReadDns};
const ScriptRegistrar kSetDns{std::string(kDnsSetPrefix), &SetDns};

}  // namespace
}  // namespace kz::sim

namespace kz::sim {
namespace {

// PowerShell's single-quoted literal read back: the text between the quotes
// with every doubled quote (', U+2018-U+201B) made single. `rest` receives
// what follows the closing quote; nothing when the text is not a literal.
std::optional<std::string> ReadLiteral(std::string_view text, std::string_view& rest) {
    // Gives the width in bytes of the quote at `i`, or 0 if there is none: 1 for the ASCII quote,
    // 3 for a curly one, which in UTF-8 is E2 80 followed by 98 to 9B. The bounds checks let
    // callers ask about a position past the end.
    const auto quoteAt = [&](std::size_t i) -> std::size_t {
        if (i < text.size() && text[i] == '\'') return 1;
        if (i + 2 < text.size() && static_cast<unsigned char>(text[i]) == 0xE2 &&
            static_cast<unsigned char>(text[i + 1]) == 0x80) {
            const auto c = static_cast<unsigned char>(text[i + 2]);
            if (c >= 0x98 && c <= 0x9B) return 3;
        }
        return 0;
    };
    const std::size_t open = quoteAt(0);
    if (!open) return std::nullopt;
    std::string out;
    std::size_t i = open;
    while (i < text.size()) {
        // Two quotes in a row stand for one character of the text, and a lone one closes the
        // literal. In 'O''Brien' the quotes at 2 and 3 pair up, one is kept, and reading goes on
        // to the final quote: O'Brien. The two may be of different kinds; the bytes of the first
        // are kept.
        if (const std::size_t q = quoteAt(i)) {
            if (const std::size_t q2 = quoteAt(i + q)) {
                out.append(text.substr(i, q));
                i += q + q2;
                continue;
            }
            rest = text.substr(i + q);
            return out;
        }
        // Copying byte by byte keeps other multi-byte characters whole, because only the complete
        // quote sequences are treated specially.
        out.push_back(text[i++]);
    }
    // The text ended before a closing quote. `rest` has not been set, so callers must look at the
    // result first.
    return std::nullopt;
}

// "<prefix>'literal'" at the front of `text`: the literal, `text` moved past it.
std::optional<std::string> TakeNamed(std::string_view& text, std::string_view prefix) {
    // On failure `text` stays where it was. It moves only after the prefix and the complete
    // literal have both been read, which lets the handlers chain calls and then compare what
    // remains.
    if (!text.starts_with(prefix)) return std::nullopt;
    std::string_view rest;
    auto value = ReadLiteral(text.substr(prefix.size()), rest);
    if (value) text = rest;
    return value;
}

// Unlike ConnectedPhysical, this ignores the status, so a disconnected adapter can be read and
// configured too. Names are compared exactly and the first match wins. The pointer refers into
// `doc`, so use it only inside the callback and before anything adds to or removes from the array.
JsonValue* FindAdapter(JsonValue& doc, const std::string& name) {
    auto adapters = doc.find("adapters");
    if (adapters == doc.end() || !adapters->is_array()) return nullptr;
    for (JsonValue& a : *adapters) {
        if (a.is_object() && Str(a, "name") == name && (Str(a, "kind") == "ethernet" || Str(a, "kind") == "wifi"))
            return &a;
    }
    return nullptr;
}

// ConvertTo-Json's shape: one object alone, several as an array, none as nothing.
std::string Compressed(const JsonValue& list) {
    // An empty list gives no text at all, not "[]". Readers of the output must therefore accept
    // nothing, a bare object or an array.
    if (list.empty()) return "";
    return (list.size() == 1 ? list[0] : list).dump() + "\r\n";
}

std::string LinkSpeed(const JsonValue& a) {
    auto it = a.find("link_speed_bps");
    // A missing or non-numeric speed counts as 0 and prints as "0 bps".
    const double bps = it != a.end() && it->is_number() ? it->get<double>() : 0;
    // The units are decimal and tested from the largest down: 2500000000 gives "2.5 Gbps",
    // 100000000 gives "100 Mbps".
    if (bps >= 1e9) return Trimmed(bps / 1e9) + " Gbps";
    if (bps >= 1e6) return Trimmed(bps / 1e6) + " Mbps";
    if (bps >= 1e3) return Trimmed(bps / 1e3) + " Kbps";
    return Trimmed(bps) + " bps";
}

CommandOutput ListAdapters(const std::string&, ToolContext&) {
    return Machine::Read([](const JsonValue& doc) {
        JsonValue list = JsonValue::array();
        auto adapters = doc.find("adapters");
        if (adapters != doc.end() && adapters->is_array()) {
            for (const JsonValue& a : *adapters) {
                const std::string kind = Str(a, "kind");
                // Adapters of every status are listed here, with the status as a field, whereas
                // the DNS scripts keep to connected ones.
                if (!a.is_object() || (kind != "ethernet" && kind != "wifi")) continue;
                list.push_back({{"Name", Str(a, "name")},
                                {"InterfaceDescription", Str(a, "description")},
                                {"Status", Str(a, "status")},
                                {"LinkSpeed", LinkSpeed(a)},
                                {"NdisPhysicalMedium", kind == "wifi" ? 9 : 14}});
            }
        }
        return CommandOutput{0, Compressed(list), ""};
    });
}

// The cmdlet's name goes into the category and the id as well as the heading, so one helper serves
// the handlers that look an adapter up by name.
CommandOutput NoSuchAdapter(std::string_view cmdlet, const std::string& script, const std::string& name) {
    return Failure(cmdlet, script,
                   "No se encontró ningún objeto MSFT_NetAdapter con la propiedad 'Name' igual a '" + name + "'.",
                   "ObjectNotFound: (" + name + ":String) [" + std::string(cmdlet) + "], CimJobException",
                   "CmdletizationQuery_NotFound_Name," + std::string(cmdlet));
}

constexpr std::string_view kReadPropertiesPrefix = "Get-NetAdapterAdvancedProperty -Name ";
constexpr std::string_view kReadPropertiesSuffix =
    " | Select-Object DisplayName, RegistryKeyword, DisplayValue, ValidDisplayValues | ConvertTo-Json -Compress "
    "-Depth 3";

CommandOutput ReadProperties(const std::string& script, ToolContext&) {
    std::string_view text = script;
    const auto name = TakeNamed(text, kReadPropertiesPrefix);
    // What follows the name must equal the suffix to the last character. Even a trailing newline
    // is refused here, while SetDns trims it.
    if (!name || text != kReadPropertiesSuffix) return CommandOutput{1, "", "ParserError\r\n"};
    return Machine::Write([&](JsonValue& doc) {
        JsonValue* adapter = FindAdapter(doc, *name);
        if (!adapter) return NoSuchAdapter("Get-NetAdapterAdvancedProperty", script, *name);
        JsonValue list = JsonValue::array();
        if (auto props = adapter->find("advanced_properties"); props != adapter->end() && props->is_array()) {
            for (const JsonValue& p : *props) {
                if (!p.is_object()) continue;
                // A property without "valid_values" gets a null here, and its ValidDisplayValues
                // is then printed as null.
                JsonValue valid = p.contains("valid_values") ? p["valid_values"] : JsonValue();
                // PowerShell prints an array of one as its one value.
                if (valid.is_array() && valid.size() == 1) valid = valid[0];
                // An empty array also becomes null. So ["On","Off"] stays an array, ["On"] is
                // printed as "On", and [] as null.
                if (valid.is_array() && valid.empty()) valid = JsonValue();
                list.push_back({{"DisplayName", Str(p, "display_name")},
                                {"RegistryKeyword", Str(p, "keyword")},
                                {"DisplayValue", Str(p, "value")},
                                {"ValidDisplayValues", valid}});
            }
        }
        return CommandOutput{0, Compressed(list), ""};
    });
}

constexpr std::string_view kSetPropertyPrefix = "Set-NetAdapterAdvancedProperty -Name ";

CommandOutput SetProperty(const std::string& script, ToolContext&) {
    std::string_view text = script;
    const auto name = TakeNamed(text, kSetPropertyPrefix);
    // Each step runs only if the one before it succeeded, because TakeNamed continues from where
    // `text` was left. Testing `value` alone below thus covers all three literals, and the
    // argument order is fixed.
    const auto display = name ? TakeNamed(text, " -DisplayName ") : std::nullopt;
    const auto value = display ? TakeNamed(text, " -DisplayValue ") : std::nullopt;
    if (!value || text != " -ErrorAction Stop") return CommandOutput{1, "", "ParserError\r\n"};
    return Machine::Write([&](JsonValue& doc) {
        JsonValue* adapter = FindAdapter(doc, *name);
        if (!adapter) return NoSuchAdapter("Set-NetAdapterAdvancedProperty", script, *name);
        JsonValue* property = nullptr;
        if (auto props = adapter->find("advanced_properties"); props != adapter->end() && props->is_array()) {
            for (JsonValue& p : *props) {
                // The search goes on after a hit, so if two entries share a display name the last
                // one is used.
                if (p.is_object() && Str(p, "display_name") == *display) property = &p;
            }
        }
        if (!property) {
            return Failure("Set-NetAdapterAdvancedProperty", script,
                           "No se encontraron propiedades coincidentes con el nombre para mostrar '" + *display + "'.",
                           "ObjectNotFound: (MSFT_NetAdapterAdvancedPropertySettingData) "
                           "[Set-NetAdapterAdvancedProperty], CimJobException",
                           "CmdletizationQuery_NotFound_DisplayName,Set-NetAdapterAdvancedProperty");
        }
        // Elevation is checked after both lookups, so an unknown adapter or property is reported
        // as not found even without it. A value that is not offered is reported only to an
        // elevated caller.
        if (!IsAdmin(doc)) {
            return Failure("Set-NetAdapterAdvancedProperty", script, "Acceso denegado.",
                           "PermissionDenied: (MSFT_NetAdapterAdvancedPropertySettingData) "
                           "[Set-NetAdapterAdvancedProperty], CimException",
                           "Windows System Error 5,Set-NetAdapterAdvancedProperty");
        }
        const JsonValue valid = property->contains("valid_values") ? (*property)["valid_values"] : JsonValue();
        // The new value must equal one of the listed strings exactly, case included. A property
        // with no array of valid values offers nothing, so every change to it is refused.
        const bool offered =
            valid.is_array() && std::find(valid.begin(), valid.end(), JsonValue(*value)) != valid.end();
        if (!offered) {
            return Failure("Set-NetAdapterAdvancedProperty", script, "Valor no válido para la propiedad.",
                           "InvalidArgument: (MSFT_NetAdapterAdvancedPropertySettingData) "
                           "[Set-NetAdapterAdvancedProperty], CimException",
                           "Windows System Error 87,Set-NetAdapterAdvancedProperty");
        }
        (*property)["value"] = *value;
        return CommandOutput{0, "", ""};
    });
}

constexpr std::string_view kSetMtuPrefix = "Set-NetIPInterface -InterfaceAlias ";

CommandOutput SetMtu(const std::string& script, ToolContext&) {
    std::string_view text = script;
    const auto name = TakeNamed(text, kSetMtuPrefix);
    constexpr std::string_view middle = " -AddressFamily IPv4 -NlMtuBytes ";
    constexpr std::string_view end = " -ErrorAction Stop";
    if (!name || !text.starts_with(middle) || !text.ends_with(end)) return CommandOutput{1, "", "ParserError\r\n"};
    const std::string digits(text.substr(middle.size(), text.size() - middle.size() - end.size()));
    // At most five digits keeps the number within 99999, so the conversion to int below can
    // neither overflow nor throw. Signs, blanks and an empty number are refused as a parse error.
    if (digits.empty() || digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string::npos)
        return CommandOutput{1, "", "ParserError\r\n"};
    const int mtu = std::stoi(digits);
    return Machine::Write([&](JsonValue& doc) {
        JsonValue* adapter = FindAdapter(doc, *name);
        if (!adapter) return NoSuchAdapter("Set-NetIPInterface", script, *name);
        if (!IsAdmin(doc)) {
            return Failure("Set-NetIPInterface", script, "Acceso denegado.",
                           "PermissionDenied: (MSFT_NetIPInterface) [Set-NetIPInterface], CimException",
                           "Windows System Error 5,Set-NetIPInterface");
        }
        // Both limits are allowed: 576 and 9000 pass, 575 and 9001 fail. This is the cmdlet
        // refusing a well-formed number, so it gives an error record, not a ParserError, and comes
        // after the lookup and elevation checks.
        if (mtu < 576 || mtu > 9000) {
            return Failure("Set-NetIPInterface", script, "El parámetro no es correcto.",
                           "InvalidArgument: (MSFT_NetIPInterface) [Set-NetIPInterface], CimException",
                           "Windows System Error 87,Set-NetIPInterface");
        }
        (*adapter)["mtu"] = mtu;
        return CommandOutput{0, "", ""};
    });
}

// This script takes no arguments, so its complete text is the key and ListAdapters ignores what it
// is handed. The registrations below use only the opening up to the adapter's name, and their
// handlers check the remainder.
const ScriptRegistrar kListAdapters{
    "Get-NetAdapter -Physical | Select-Object Name, InterfaceDescription, Status, LinkSpeed, NdisPhysicalMedium | "
    "ConvertTo-Json -Compress",
    &ListAdapters};
const ScriptRegistrar kReadProperties{std::string(kReadPropertiesPrefix), &ReadProperties};
const ScriptRegistrar kSetProperty{std::string(kSetPropertyPrefix), &SetProperty};
const ScriptRegistrar kSetMtu{std::string(kSetMtuPrefix), &SetMtu};

}  // namespace
}  // namespace kz::sim
