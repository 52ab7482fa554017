// The simulated DISM.exe: the two image-servicing commands the repairs run,
//   DISM /Online /Cleanup-Image /RestoreHealth
//   DISM /Online /Cleanup-Image /StartComponentCleanup
// which find the image healthy; both need elevation (error 740 without it),
// and any other command line is refused with error 87, as DISM does.
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

const char* const kBanner =
    "\r\nHerramienta Administración y mantenimiento de imágenes de implementación\r\n"
    "Versión: 10.0.22621.2792\r\n\r\n";

// Syntax is judged before elevation, so an unknown option gives 87 even to a caller without
// rights, and 740 is reached only by a recognised command. Error text goes in the same field as
// normal output, and the last field stays empty.
CommandOutput RunDism(const std::vector<std::string>& args, ToolContext&) {
    // The count is tested first because && stops there, which keeps args[0] to args[2] within the
    // vector. It must be exactly three, so a valid command followed by one more switch is refused
    // too.
    const bool known = args.size() == 3 && text::IEquals(args[0], "/Online") &&
                       text::IEquals(args[1], "/Cleanup-Image") &&
                       (text::IEquals(args[2], "/RestoreHealth") || text::IEquals(args[2], "/StartComponentCleanup"));
    if (!known)
        return CommandOutput{87,
                             std::string(kBanner) +
                                 "\r\nError: 87\r\n\r\nLa opción no es reconocida en este contexto.\r\n"
                                 "Para obtener más información, consulte la ayuda.\r\n\r\n"
                                 "El archivo de registro de DISM se encuentra en C:\\WINDOWS\\Logs\\DISM\\dism.log\r\n",
                             ""};
    // The machine is only read, here and nowhere else in the tool, so neither command changes its
    // document.
    const bool admin = Machine::Read([](const JsonValue& doc) { return IsAdmin(doc); });
    if (!admin)
        return CommandOutput{740,
                             std::string(kBanner) +
                                 "\r\nError: 740\r\n\r\nSe requieren permisos elevados para ejecutar DISM.\r\n"
                                 "Usa un símbolo del sistema con privilegios elevados para completar estas tareas.\r\n",
                             ""};
    // After the check above args[2] can be only one of two options, so false here means
    // /StartComponentCleanup.
    const bool restore = text::IEquals(args[2], "/RestoreHealth");
    // Both commands share the progress bar. The restore adds its own sentence on the bar's line,
    // while the cleanup just ends that line.
    return CommandOutput{0,
                         std::string(kBanner) +
                             "Versión de imagen: 10.0.22631.2861\r\n\r\n"
                             "[==========================100.0%==========================] " +
                             (restore ? "La operación de restauración se completó correctamente.\r\n" : "\r\n") +
                             "La operación se completó correctamente.\r\n",
                         ""};
}

const ToolRegistrar kDism("dism", &RunDism);

}  // namespace
}  // namespace kz::sim
