// The simulated machine's Windows Security, answering the antivirus script of
// the security status (its four lines joined by CR LF):
//   $o = @{}
//   try { $m = Get-MpComputerStatus -ErrorAction Stop; $o.rt = ...; $o.av = ...; $o.age = ...; $o.tamper = ... } catch
//   { } try { $o.others = @(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct ...) } catch {
//   $o.others = @() } $o | ConvertTo-Json -Compress
//
// The machine document keeps the state under "security":
//   {"defender": {"realtime": true, "antivirus": true, "signature_age_days": 1, "tamper_protected": true},
//    "antivirus_products": ["Windows Defender", ...]}
// Without a "defender" object Get-MpComputerStatus fails (Defender removed), so the printed object has
// only "others"; the products whose name holds "Defender" are left out of "others", as the script's filter does.
#include <string>
#include <string_view>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

constexpr std::string_view kScript =
    "$o = @{}\r\n"
    "try { $m = Get-MpComputerStatus -ErrorAction Stop; $o.rt = [bool]$m.RealTimeProtectionEnabled; $o.av = "
    "[bool]$m.AntivirusEnabled; $o.age = [int]$m.AntivirusSignatureAge; $o.tamper = [bool]$m.IsTamperProtected } "
    "catch { }\r\n"
    "try { $o.others = @(Get-CimInstance -Namespace root/SecurityCenter2 -ClassName AntiVirusProduct -ErrorAction "
    "Stop | Where-Object { $_.displayName -notmatch 'Defender' } | ForEach-Object { $_.displayName }) } catch { "
    "$o.others = @() }\r\n"
    "$o | ConvertTo-Json -Compress";

// -notmatch compares without letter case.
bool MentionsDefender(std::string_view name) {
    return Ascii::ContainsIgnoreCase(name, "defender");
}

CommandOutput Status(const std::string& script, ToolContext&) {
    if (std::string_view(script) != kScript) {
        return CommandOutput{1, "",
                             "ParserError: la máquina simulada no conoce esta forma del script de "
                             "Get-MpComputerStatus.\r\n"};
    }
    return Machine::Read([&](const JsonValue& doc) {
        JsonValue o = JsonValue::object();
        auto security = doc.find("security");
        const JsonValue* section = security != doc.end() && security->is_object() ? &*security : nullptr;
        const JsonValue* defender = nullptr;
        if (section) {
            auto d = section->find("defender");
            if (d != section->end() && d->is_object()) defender = &*d;
        }
        if (defender) {
            o["rt"] = Json::Bool(defender, "realtime", true);
            o["av"] = Json::Bool(defender, "antivirus", true);
            o["age"] = static_cast<std::int64_t>(Json::Num(defender, "signature_age_days", 0));
            o["tamper"] = Json::Bool(defender, "tamper_protected", false);
        }
        JsonValue others = JsonValue::array();
        if (section) {
            auto products = section->find("antivirus_products");
            if (products != section->end() && products->is_array())
                for (const JsonValue& p : *products)
                    if (p.is_string() && !MentionsDefender(p.get<std::string>())) others.push_back(p);
        }
        o["others"] = std::move(others);
        return CommandOutput{0, text::PsJsonEscapes(o.dump()) + "\r\n", ""};
    });
}

const ScriptRegistrar kStatus{
    std::string(kScript.substr(0, kScript.find("\r\n"))) + "\r\ntry { $m = Get-MpComputerStatus", &Status};

}  // namespace
}  // namespace kz::sim
