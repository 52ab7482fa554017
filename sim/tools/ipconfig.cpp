// The simulated ipconfig.exe: /flushdns empties the machine's DNS resolver
// cache ("dns_cache"), as the DNS Client service (Dnscache) does.
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

const char* const kHeader = "\r\nConfiguración IP de Windows\r\n\r\n";

bool DnscacheRunning(const JsonValue& doc) {
    auto rt = doc.find("services_runtime");
    if (rt == doc.end() || !rt->is_object()) return true;
    for (auto it = rt->begin(); it != rt->end(); ++it)
        if (text::IEquals(it.key(), "Dnscache") && it->is_string()) return it->get<std::string>() == "running";
    return true;
}

CommandOutput RunIpconfig(const std::vector<std::string>& args, ToolContext&) {
    if (args.size() == 1 && text::IEquals(args[0], "/flushdns")) {
        return Machine::Write([](JsonValue& doc) -> CommandOutput {
            if (!DnscacheRunning(doc))
                return CommandOutput{1,
                                     std::string(kHeader) +
                                         "No se pudo vaciar la caché de resolución de DNS: Error en la función "
                                         "durante la ejecución.\r\n",
                                     ""};
            doc["dns_cache"] = JsonValue::array();
            return CommandOutput{0, std::string(kHeader) + "Se vació correctamente la caché de resolución de DNS.\r\n",
                                 ""};
        });
    }
    std::string arg = args.empty() ? std::string() : args[0];
    return CommandOutput{1,
                         "\r\nError: no se reconoce la opción de la línea de comandos \"" + arg +
                             "\".\r\nEscriba ipconfig /? para ver la sintaxis.\r\n",
                         ""};
}

const ToolRegistrar kIpconfig("ipconfig", &RunIpconfig);

}  // namespace
}  // namespace kz::sim
