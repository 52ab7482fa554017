// The simulated ipconfig.exe: the adapters' IPv4 configuration (no option)
// and /flushdns, which empties the machine's DNS resolver cache
// ("dns_cache") as the DNS Client service (Dnscache) does.
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

const char* const kHeader = "\r\nConfiguración IP de Windows\r\n\r\n";

// A missing or non-string member gives an empty string, so Listing prints the label with nothing
// after it.
std::string Field(const JsonValue& a, const char* key) {
    auto it = a.find(key);
    return it != a.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Without an "adapters" array the result is the heading alone, which RunIpconfig still reports
// with exit code 0.
std::string Listing(const JsonValue& doc) {
    std::string out = std::string(kHeader) + "\r\n";
    auto adapters = doc.find("adapters");
    if (adapters == doc.end() || !adapters->is_array()) return out;
    for (const auto& a : *adapters) {
        if (!a.is_object()) continue;
        // Any kind other than "wifi", a missing one included, is shown as Ethernet.
        std::string kind = Field(a, "kind") == "wifi" ? "Adaptador de LAN inalámbrica " : "Adaptador de Ethernet ";
        out += kind + Field(a, "name") + ":\r\n\r\n";
        auto connected = a.find("media_connected");
        // Only an explicit false counts as unplugged. An adapter with no such member, or with one
        // that is not a boolean, is listed as connected with its addresses.
        if (connected != a.end() && connected->is_boolean() && !connected->get<bool>()) {
            out += "   Estado de los medios. . . . . . . . . . . : medios desconectados\r\n";
            out += "   Sufijo DNS específico para la conexión. . : \r\n\r\n";
            continue;
        }
        out += "   Sufijo DNS específico para la conexión. . : \r\n";
        out += "   Dirección IPv4. . . . . . . . . . . . . . : " + Field(a, "ipv4") + "\r\n";
        out += "   Máscara de subred . . . . . . . . . . . . : " + Field(a, "subnet_mask") + "\r\n";
        out += "   Puerta de enlace predeterminada . . . . . : " + Field(a, "gateway") + "\r\n\r\n";
    }
    return out;
}

CommandOutput RunIpconfig(const std::vector<std::string>& args, ToolContext&) {
    if (args.empty()) return Machine::Read([](const JsonValue& doc) { return CommandOutput{0, Listing(doc), ""}; });
    if (args.size() == 1 && text::IEquals(args[0], "/flushdns")) {
        return Machine::Write([](JsonValue& doc) -> CommandOutput {
            // A machine with no record of the service counts as running it. The test comes before
            // the change, so a failed flush leaves the cache as it was.
            if (!RecordedRunning(doc, "Dnscache").value_or(true))
                return CommandOutput{1,
                                     std::string(kHeader) +
                                         "No se pudo vaciar la caché de resolución de DNS: Error en la función "
                                         "durante la ejecución.\r\n",
                                     ""};
            // The member is emptied, not removed, so it is still an array afterwards.
            doc["dns_cache"] = JsonValue::array();
            return CommandOutput{0, std::string(kHeader) + "Se vació correctamente la caché de resolución de DNS.\r\n",
                                 ""};
        });
    }
    // The empty command line has returned above, so args[0] exists. /flushdns followed by another
    // argument ends here as well.
    return CommandOutput{1,
                         "\r\nError: no se reconoce la opción de la línea de comandos \"" + args[0] +
                             "\".\r\nEscriba ipconfig /? para ver la sintaxis.\r\n",
                         ""};
}

const ToolRegistrar kIpconfig("ipconfig", &RunIpconfig);

}  // namespace
}  // namespace kz::sim
