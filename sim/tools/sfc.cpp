// The simulated sfc.exe: "/scannow" checks the system files and, run
// elevated, finds them whole, printing what a Spanish Windows prints. The
// real checker writes UTF-16LE even into a pipe; the Windows build's copy
// does too (sim/exe), while the text handed over here is already decoded.
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

CommandOutput RunSfc(const std::vector<std::string>& args, ToolContext&) {
    if (args.size() != 1 || !text::IEquals(args[0], "/scannow"))
        return CommandOutput{1,
                             "\r\nHerramienta Comprobador de recursos de Microsoft (R) Windows (R) versión 5.0\r\n"
                             "(C) Microsoft Corporation. Todos los derechos reservados.\r\n\r\n"
                             "Parámetro no válido.\r\n",
                             ""};
    const bool admin = Machine::Read([](const JsonValue& doc) { return IsAdmin(doc); });
    if (!admin)
        return CommandOutput{
            1, "Debe ser administrador y ejecutar una sesión de consola para usar la utilidad SFC.\r\n", ""};
    return CommandOutput{0,
                         "\r\nIniciando examen del sistema. Este proceso tardará algún tiempo.\r\n\r\n"
                         "Iniciando la fase de comprobación del examen del sistema.\r\n"
                         "Comprobación 100% completada.\r\n\r\n"
                         "Protección de recursos de Windows no encontró ninguna infracción de integridad.\r\n",
                         ""};
}

const ToolRegistrar kSfc("sfc", &RunSfc);

}  // namespace
}  // namespace kz::sim
