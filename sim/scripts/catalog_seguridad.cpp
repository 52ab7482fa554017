// PowerShell one-liners of the "seguridad" catalog entries.
//
// sec_smb1_off removes the SMB1 protocol with
//   Disable-WindowsOptionalFeature -Online -FeatureName SMB1Protocol -NoRestart | Out-Null
// The machine keeps the Windows optional features in "optional_features"
// (feature name -> "Enabled" / "Disabled"), the state DISM reports.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

constexpr std::string_view kCmdlet = "Disable-WindowsOptionalFeature";

using text::Lower;

// Splits the one-line script into its words (no quoting is used by the
// catalog's script) and notes whether its output goes to Out-Null.
struct Call {
    std::vector<std::string> words;
    bool outNull = false;
};

Call Parse(const std::string& script) {
    Call call;
    std::string_view rest(script);
    std::string_view cmd = rest;
    if (auto bar = rest.find('|'); bar != std::string_view::npos) {
        cmd = rest.substr(0, bar);
        std::string tail = Lower(rest.substr(bar + 1));
        tail.erase(std::remove_if(tail.begin(), tail.end(), [](unsigned char c) { return std::isspace(c); }),
                   tail.end());
        call.outNull = tail == "out-null";
    }
    call.words = text::Words(cmd);
    return call;
}

CommandOutput Error(const std::string& script, const std::string& message) {
    return CommandOutput{1, "", ErrorRecord({std::string(kCmdlet), message, script, 1, "", ""})};
}

CommandOutput DisableFeature(const std::string& script, ToolContext&) {
    const Call call = Parse(script);
    bool online = false;
    std::string feature;
    for (std::size_t i = 1; i < call.words.size(); ++i) {
        const std::string p = Lower(call.words[i]);
        if (p == "-online") {
            online = true;
        } else if (p == "-featurename" && i + 1 < call.words.size()) {
            feature = call.words[++i];
        } else if (p != "-norestart") {
            return Error(script, "No se encuentra ningún parámetro que coincida con el nombre del parámetro '" +
                                     call.words[i].substr(call.words[i].find_first_not_of('-')) + "'.");
        }
    }
    if (!online) return Error(script, "Debe especificar -Online o -Path.");
    if (feature.empty()) return Error(script, "Falta un argumento para el parámetro 'FeatureName'.");

    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Error(script, "La operación solicitada requiere elevación.");
        JsonValue& features = doc["optional_features"];
        if (!features.is_object()) features = JsonValue::object();
        // Feature names compare without regard to case, as DISM does.
        auto it = features.begin();
        while (it != features.end() && !text::IEquals(it.key(), feature)) ++it;
        if (it == features.end()) return Error(script, "Nombre de característica " + feature + " desconocido.");
        const bool wasEnabled = it->is_string() && it->get<std::string>() == "Enabled";
        *it = "Disabled";
        if (call.outNull) return CommandOutput{0, "", ""};
        return CommandOutput{0,
                             std::string("\r\n\r\nPath          : \r\nOnline        : True\r\nRestartNeeded : ") +
                                 (wasEnabled ? "True" : "False") + "\r\n\r\n\r\n\r\n",
                             ""};
    });
}

const ScriptRegistrar kDisableFeature{std::string(kCmdlet) + " ", &DisableFeature};

}  // namespace
}  // namespace kz::sim
