// The simulated sc.exe: config start=, start, stop, query and qc over the
// machine's services (HKLM\SYSTEM\CurrentControlSet\Services\<name>, run
// state in "services_runtime"), printing what a Spanish Windows prints, with
// its exit codes.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// Reads and changes services as registry keys, and keeps whether they run in a separate part of
// the same document. RunSc and RunNet pick a handler from the first argument, and the handler
// opens the document through Machine::Read or Machine::Write. FindService then turns a key into a
// Service, which the status, configuration and control code shares. IsRunning and SetRunning are
// the pair that reads and records the run state, so a start from one command is seen by a later
// query from the other. The handlers that change something check rights and protection before they
// write.
constexpr const char* kServicesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Services";

// Each code is used twice by Failure: as the exit code of the command and as the number printed
// after "ERROR".
constexpr int kAccessDenied = 5;
constexpr int kInvalidParameter = 87;
constexpr int kAlreadyRunning = 1056;
constexpr int kServiceDisabled = 1058;
constexpr int kNoSuchService = 1060;
constexpr int kNotActive = 1062;
constexpr int kInvalidCommandLine = 1639;

using text::IEquals;
using text::Lower;

// Lowercase digits without a prefix or padding; callers add "0x" where the output needs it. The
// loop runs at least once, so 0 gives "0", and 0x110 gives "110".
std::string Hex(std::uint64_t v) {
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    do {
        out.insert(out.begin(), kDigits[v & 15]);
        v >>= 4;
    } while (v);
    return out;
}

// call is the name of the Windows function printed as the one that failed, as in "[SC] OpenService
// ERROR 5:". The text goes into the normal output, not the third field that NetFailure uses.
CommandOutput Failure(const std::string& call, int code, const std::string& message) {
    return CommandOutput{code, "[SC] " + call + " ERROR " + std::to_string(code) + ":\r\n\r\n" + message + "\r\n\r\n",
                         ""};
}

CommandOutput NoSuchService(const std::string& call) {
    return Failure(call, kNoSuchService, "El servicio especificado no existe como servicio instalado.");
}

// Only "config" has a text of its own; any other word, including an empty one, gets the general
// help. Showing help counts as a failure and exits with 1639.
CommandOutput Usage(const std::string& command) {
    std::string out =
        "DESCRIPCIÓN:\r\n"
        "        SC es un programa de línea de comandos usado para comunicarse con el\r\n"
        "        Administrador de control de servicios y con los servicios.\r\n"
        "USO:\r\n";
    if (command == "config") {
        out +=
            "        sc <servidor> config [nombre de servicio] <opción1> <opción2>...\r\n"
            "OPCIONES:\r\n"
            "NOTA: el nombre de la opción incluye el signo igual.\r\n"
            "      Se necesita un espacio entre el signo igual y el valor.\r\n"
            " start= <boot|system|auto|demand|disabled|delayed-auto>\r\n";
    } else {
        out +=
            "        sc <servidor> [comando] [nombre de servicio] <opción1> <opción2>...\r\n"
            "        Comandos: query, qc, start, stop, config.\r\n";
    }
    return CommandOutput{kInvalidCommandLine, out, ""};
}

// A snapshot of one service key, filled by FindService. Changing a field here does not change the
// registry: Config writes through key, and SetRunning uses name.
struct Service {
    std::string name;  // as stored
    std::string key;
    std::uint64_t type = 0x10;
    std::uint64_t start = 3;
    bool delayed = false;
    std::uint64_t errorControl = 1;
    std::string imagePath;
    std::string group;
    std::uint64_t tag = 0;
    std::string displayName;
    std::vector<std::string> dependencies;
    std::string objectName;
};

// Empty for a missing value and also for one of another type, so a "Start" stored as a string
// counts as absent. The caller chooses the default with value_or.
std::optional<std::uint64_t> Number(const JsonValue& doc, const std::string& key, const char* value) {
    auto d = registry::GetValue(doc, key, value);
    if (d && (d->type == RegType::Dword || d->type == RegType::Qword)) return d->number;
    return std::nullopt;
}

// A missing value, one of another type and an empty string all give "", so callers cannot tell
// them apart.
std::string Text(const JsonValue& doc, const std::string& key, const char* value) {
    auto d = registry::GetValue(doc, key, value);
    if (d && (d->type == RegType::Sz || d->type == RegType::ExpandSz)) return d->text;
    return "";
}

// The service key under Services, found without regard to letter case. A
// key counts as a service when the service manager could load it: it has a
// Type or a Start value.
std::optional<Service> FindService(const JsonValue& doc, const std::string& wanted) {
    for (const auto& name : registry::SubKeys(doc, kServicesKey)) {
        // The first key whose name matches settles the result. The stored spelling replaces the
        // typed one from here on, so output and the run state use one form of the name.
        if (!IEquals(name, wanted)) continue;
        Service s;
        s.name = name;
        s.key = std::string(kServicesKey) + "\\" + name;
        auto type = Number(doc, s.key, "Type");
        auto start = Number(doc, s.key, "Start");
        // One of the two values is enough. With only Type present, Start is taken as 3; with only
        // Start present, Type is taken as 0x10.
        if (!type && !start) return std::nullopt;
        s.type = type.value_or(0x10);
        s.start = start.value_or(3);
        s.delayed = Number(doc, s.key, "DelayedAutostart").value_or(0) != 0;
        s.errorControl = Number(doc, s.key, "ErrorControl").value_or(1);
        s.imagePath = Text(doc, s.key, "ImagePath");
        s.group = Text(doc, s.key, "Group");
        s.tag = Number(doc, s.key, "Tag").value_or(0);
        s.displayName = Text(doc, s.key, "DisplayName");
        // Keeps the display name from being empty, as the messages of NetService are built around
        // it.
        if (s.displayName.empty()) s.displayName = s.name;
        auto deps = registry::GetValue(doc, s.key, "DependOnService");
        if (deps && deps->type == RegType::MultiSz) s.dependencies = deps->list;
        s.objectName = Text(doc, s.key, "ObjectName");
        // The account default is for types from 0x10 up. A driver of type 1 or 2 without an
        // ObjectName keeps an empty one.
        if (s.objectName.empty() && s.type >= 0x10) s.objectName = "LocalSystem";
        return s;
    }
    return std::nullopt;
}

// True when a bit in the low four is set and none in the next four. Types 0x01 and 0x02 pass, 0x10
// and 0x20 do not, and the interactive bit 0x100 has no effect.
bool IsDriver(const Service& s) {
    return (s.type & 0x0F) != 0 && (s.type & 0xF0) == 0;
}

// The run state: the recorded one, else what the start mode gives after boot.
bool IsRunning(const JsonValue& doc, const Service& s) {
    // A recorded state wins over the start mode. Without one, start values 0, 1 and 2 count as
    // running, and 3 and 4 as stopped.
    return RecordedRunning(doc, s.name).value_or(s.start <= 2 && s.start != 4);
}

// Needs the writable document, so it is called from inside Machine::Write. The caller has already
// decided that the change is allowed; nothing is checked here.
void SetRunning(JsonValue& doc, const Service& s, bool running) {
    JsonValue& runtime = doc["services_runtime"];
    // The section may be absent or hold something that is not an object, and is then replaced by
    // an empty object before it is searched.
    if (!runtime.is_object()) runtime = JsonValue::object();
    for (auto it = runtime.begin(); it != runtime.end(); ++it) {
        // An entry whose name differs only in letter case is updated in place. Adding s.name
        // directly could leave two entries with different states for one service.
        if (IEquals(it.key(), s.name)) {
            *it = running ? "running" : "stopped";
            return;
        }
    }
    runtime[s.name] = running ? "running" : "stopped";
}

std::string TypeText(std::uint64_t type) {
    std::string word;
    // The interactive bit is masked out to find the word and added back as a suffix: 0x110 gives
    // "110  WIN32_OWN_PROCESS (interactive)". A type without a known word prints its number
    // followed by blanks.
    switch (type & ~std::uint64_t{0x100}) {
        case 0x01:
            word = "KERNEL_DRIVER";
            break;
        case 0x02:
            word = "FILE_SYSTEM_DRIVER";
            break;
        case 0x10:
            word = "WIN32_OWN_PROCESS";
            break;
        case 0x20:
            word = "WIN32_SHARE_PROCESS";
            break;
        case 0x50:
            word = "USER_OWN_PROCESS";
            break;
        case 0x60:
            word = "USER_SHARE_PROCESS";
            break;
        default:
            break;
    }
    if (type & 0x100) word += (word.empty() ? "" : " ") + std::string("(interactive)");
    return Hex(type) + "  " + word;
}

// The delayed flag shows only with start value 2, so a flag left over from an earlier mode does
// not appear for a demand or disabled service. Unknown values print as a bare number.
std::string StartText(const Service& s) {
    switch (s.start) {
        case 0:
            return "0   BOOT_START";
        case 1:
            return "1   SYSTEM_START";
        case 2:
            return s.delayed ? "2   AUTO_START  (DELAYED)" : "2   AUTO_START";
        case 3:
            return "3   DEMAND_START";
        case 4:
            return "4   DISABLED";
        default:
            return std::to_string(s.start);
    }
}

std::string ErrorControlText(std::uint64_t e) {
    switch (e) {
        case 0:
            return "0   IGNORE";
        case 1:
            return "1   NORMAL";
        case 2:
            return "2   SEVERE";
        case 3:
            return "3   CRITICAL";
        default:
            return std::to_string(e);
    }
}

// The service manager hands out the binary path with %SystemRoot% expanded.
std::string ExpandSystemRoot(std::string path) {
    // The search runs on a lowercased copy and the edit on the original at the same offset, so
    // both must keep the same length. The copy is made again after each replacement because the
    // text gets shorter: "%SystemRoot%" has 12 characters and "C:\WINDOWS" has 10. The replacement
    // contains no percent sign, so the loop ends.
    for (const char* name : {"%systemroot%", "%windir%"}) {
        std::string lower = Lower(path);
        size_t at;
        std::string n(name);
        while ((at = lower.find(n)) != std::string::npos) {
            path.replace(at, n.size(), "C:\\WINDOWS");
            lower = Lower(path);
        }
    }
    return path;
}

// The status block of query, start and stop. State: 1 stopped, 2 start
// pending, 3 stop pending, 4 running.
std::string StatusBlock(const Service& s, int state, bool withPid) {
    std::string stateWord, controls;
    switch (state) {
        case 1:
            stateWord = "1  STOPPED ";
            break;
        case 2:
            stateWord = "2  START_PENDING ";
            break;
        case 3:
            stateWord = "3  STOP_PENDING ";
            break;
        default:
            stateWord = "4  RUNNING ";
            break;
    }
    // Running and stop pending share one set of accepted controls, stopped and start pending the
    // other.
    if (state == 4 || state == 3)
        controls = "(STOPPABLE, NOT_PAUSABLE, ACCEPTS_SHUTDOWN)";
    else
        controls = "(NOT_STOPPABLE, NOT_PAUSABLE, IGNORES_SHUTDOWN)";
    // A stopped service shows 1077, printed in both bases as "1077  (0x435)"; other states show 0.
    int exitCode = state == 1 ? 1077 : 0;
    std::string out = "\r\nNOMBRE_SERVICIO: " + s.name + "\r\n";
    out += "        TIPO               : " + TypeText(s.type) + "  \r\n";
    out += "        ESTADO             : " + stateWord + "\r\n";
    out += "                                " + controls + "\r\n";
    out += "        CÓD_SALIDA_WIN32   : " + std::to_string(exitCode) + "  (0x" +
           Hex(static_cast<std::uint64_t>(exitCode)) + ")\r\n";
    out += "        CÓD_SALIDA_SERVICIO: 0  (0x0)\r\n";
    out += "        PUNTO_COMPROB.     : 0x0\r\n";
    // The two pending states give a wait hint of 0x7d0, which is 2000; settled states give 0.
    out += "        INDICACIÓN_INICIO  : " + std::string(state == 2 || state == 3 ? "0x7d0" : "0x0") + "\r\n";
    if (withPid) {
        // A stable, believable process id for the service.
        std::uint64_t h = 1469598103934665603ULL;
        // Hashes the lowercased name, so the same service gets the same id in each run and nothing
        // has to be stored. The unsigned product wraps at 64 bits, which is well defined. The id
        // is a multiple of 4 between 1000 and 120996, since the remainder is at most 29999. Two
        // names may share an id.
        for (char c : Lower(s.name)) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
        out += "        PID                : " + std::to_string(1000 + (h % 30000) * 4) + "\r\n";
        out += "        MARCAS             : \r\n";
    }
    return out;
}

CommandOutput Query(const std::vector<std::string>& args) {
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        // An argument with an equals sign is an option, not a service name, so "query state= all"
        // goes on to the listing below. Reading needs no administrator rights.
        if (args.size() >= 2 && args[1].find('=') == std::string::npos) {
            auto s = FindService(doc, args[1]);
            if (!s) return NoSuchService("EnumQueryServicesStatus:OpenService");
            return CommandOutput{0, StatusBlock(*s, IsRunning(doc, *s) ? 4 : 1, false), ""};
        }
        // Without a name: the Win32 services, by default the running ones;
        // "state= all" or "state= inactive" choose others.
        std::string state = "active";
        // The option and its value are separate arguments. "state=all" in one piece does not match
        // and leaves the default, as does "state=" at the end, because the bound i + 1 keeps the
        // lookup inside args. If it is repeated, the last one counts.
        for (size_t i = 1; i + 1 < args.size(); ++i) {
            if (IEquals(args[i], "state=")) state = Lower(args[i + 1]);
        }
        if (state != "active" && state != "inactive" && state != "all") return Usage("query");
        std::string out;
        for (const auto& name : registry::SubKeys(doc, kServicesKey)) {
            // Each key goes through FindService again so that the listing follows the same rule as
            // a query by name: keys with neither Type nor Start drop out here.
            auto s = FindService(doc, name);
            // The two type tests overlap but neither covers the other: type 0 is no driver and is
            // stopped by the second, while 0x101 is above 0x10 and is stopped by the first.
            if (!s || IsDriver(*s) || s->type < 0x10) continue;
            bool running = IsRunning(doc, *s);
            if ((state == "active" && !running) || (state == "inactive" && running)) continue;
            out += StatusBlock(*s, running ? 4 : 1, false);
        }
        return CommandOutput{0, out, ""};
    });
}

// Shows the stored configuration and not the run state. It uses Machine::Read, so no rights are
// checked.
CommandOutput QueryConfig(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage("qc");
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        auto s = FindService(doc, args[1]);
        if (!s) return NoSuchService("OpenService");
        std::string out = "[SC] QueryServiceConfig CORRECTO\r\n\r\n";
        out += "NOMBRE_SERVICIO: " + s->name + "\r\n";
        out += "        TIPO               : " + TypeText(s->type) + "\r\n";
        out += "        TIPO_INICIO        : " + StartText(*s) + "\r\n";
        out += "        CONTROL_ERROR      : " + ErrorControlText(s->errorControl) + "\r\n";
        // The expansion is for display; the registry keeps the path with its variable.
        out += "        NOMBRE_RUTA_BINARIO: " + ExpandSystemRoot(s->imagePath) + "\r\n";
        out += "        GRUPO_ORDEN_CARGA  : " + s->group + "\r\n";
        out += "        ETIQUETA           : " + std::to_string(s->tag) + "\r\n";
        out += "        NOMBRE_MOSTRAR     : " + s->displayName + "\r\n";
        if (s->dependencies.empty()) {
            out += "        DEPENDENCIAS       : \r\n";
        } else {
            // The first dependency shares the line with the label, and the others go on lines of
            // their own under it.
            for (size_t i = 0; i < s->dependencies.size(); ++i)
                out += std::string(i == 0 ? "        DEPENDENCIAS       : " : "                           : ") +
                       s->dependencies[i] + "\r\n";
        }
        out += "        NOMBRE_INICIO_SERVICIO: " + s->objectName + "\r\n";
        return CommandOutput{0, out, ""};
    });
}

CommandOutput Config(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage("config");
    std::optional<std::string> mode;
    for (size_t i = 2; i < args.size(); ++i) {
        // Options are "name=" followed by the value as its own argument.
        if (!IEquals(args[i], "start=") || i + 1 >= args.size()) return Usage("config");
        mode = Lower(args[++i]);
    }
    if (!mode) return Usage("config");
    static const std::vector<std::string> kModes = {"boot", "system", "auto", "demand", "disabled", "delayed-auto"};
    // The lookup is done here but judged later, inside the callback, so that rights, a missing
    // service and protection are reported first. An unknown mode on a missing service gives 1060,
    // not 87.
    auto found = std::find(kModes.begin(), kModes.end(), *mode);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Failure("OpenService", kAccessDenied, "Acceso denegado.");
        auto s = FindService(doc, args[1]);
        if (!s) return NoSuchService("OpenService");
        // Windows refuses these to an elevated administrator as well.
        if (IsProtectedService(doc, s->name)) return Failure("OpenService", kAccessDenied, "Acceso denegado.");
        // These open, but their configuration is the system's alone.
        if (IsConfigProtectedService(doc, s->name))
            return Failure("ChangeServiceConfig", kAccessDenied, "Acceso denegado.");
        if (found == kModes.end())
            return Failure("ChangeServiceConfig", kInvalidParameter, "El parámetro no es correcto.");
        // 3 is the value for "demand", the one mode without a branch below. An unknown mode has
        // already returned and cannot end up as 3.
        std::uint32_t start = 3;
        if (*mode == "boot")
            start = 0;
        else if (*mode == "system")
            start = 1;
        else if (*mode == "auto" || *mode == "delayed-auto")
            start = 2;
        else if (*mode == "disabled")
            start = 4;
        // Boot and system start are for drivers only.
        if (start <= 1 && !IsDriver(*s))
            return Failure("ChangeServiceConfig", kInvalidParameter, "El parámetro no es correcto.");
        registry::SetValue(doc, s->key, "Start", RegData::Dword(start));
        // auto and delayed-auto both store Start 2 and differ in this flag alone. Plain auto must
        // therefore clear a flag that exists, or the service would still show as delayed; if there
        // is none, none is created. The other modes leave it as it is.
        if (*mode == "delayed-auto") {
            registry::SetValue(doc, s->key, "DelayedAutostart", RegData::Dword(1));
        } else if (*mode == "auto" && registry::GetValue(doc, s->key, "DelayedAutostart")) {
            registry::SetValue(doc, s->key, "DelayedAutostart", RegData::Dword(0));
        }
        return CommandOutput{0, "[SC] ChangeServiceConfig CORRECTO\r\n", ""};
    });
}

CommandOutput StartService(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage("start");
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        // Rights come before the lookup, so a user who is not an administrator gets code 5 even
        // for a name that does not exist. Config and StopService keep the same order.
        if (!IsAdmin(doc)) return Failure("OpenService", kAccessDenied, "Acceso denegado.");
        auto s = FindService(doc, args[1]);
        if (!s) return NoSuchService("OpenService");
        // Windows refuses these to an elevated administrator as well.
        if (IsProtectedService(doc, s->name)) return Failure("OpenService", kAccessDenied, "Acceso denegado.");
        // Tested before the run state, so a disabled service that is still recorded as running
        // gives 1058 and not 1056.
        if (s->start == 4)
            return Failure("StartService", kServiceDisabled,
                           "No se puede iniciar el servicio, ya sea porque está deshabilitado o porque no tiene "
                           "dispositivos habilitados asociados a él.");
        if (IsRunning(doc, *s))
            return Failure("StartService", kAlreadyRunning, "Ya se está ejecutando una instancia del servicio.");
        // The state recorded is running at once, while the reply shows start pending. A query
        // right after it prints state 4.
        SetRunning(doc, *s, true);
        return CommandOutput{0, StatusBlock(*s, 2, true), ""};
    });
}

CommandOutput StopService(const std::vector<std::string>& args) {
    if (args.size() < 2) return Usage("stop");
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Failure("OpenService", kAccessDenied, "Acceso denegado.");
        auto s = FindService(doc, args[1]);
        if (!s) return NoSuchService("OpenService");
        // Windows refuses these to an elevated administrator as well.
        if (IsProtectedService(doc, s->name)) return Failure("OpenService", kAccessDenied, "Acceso denegado.");
        // The start mode is not looked at, so a disabled service that is still running can be
        // stopped.
        if (!IsRunning(doc, *s)) return Failure("ControlService", kNotActive, "El servicio no ha sido iniciado.");
        SetRunning(doc, *s, false);
        // The reply shows stop pending although the stop is already recorded; the next query
        // prints state 1.
        return CommandOutput{0, StatusBlock(*s, 3, false), ""};
    });
}

// The handlers get the whole list, so for them args[0] is the command and args[1] the service
// name.
CommandOutput RunSc(const std::vector<std::string>& args, ToolContext&) {
    if (args.empty()) return Usage("");
    std::string command = Lower(args[0]);
    if (command == "query") return Query(args);
    if (command == "qc") return QueryConfig(args);
    if (command == "config") return Config(args);
    if (command == "start") return StartService(args);
    if (command == "stop") return StopService(args);
    return Usage("");
}

// "net start|stop <service>": the same service control, worded as net.exe
// words it (exit 2 on every failure).
CommandOutput NetFailure(const std::string& text) {
    // One exit code serves all failures, and the text goes in the third field, so the normal
    // output stays empty.
    return CommandOutput{2, "", text};
}

// name is compared with the key name under Services, not the display name, though the success
// messages print the display name.
CommandOutput NetService(bool start, const std::string& name) {
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        auto s = FindService(doc, name);
        if (!s)
            return NetFailure(
                "El nombre de servicio no es válido.\r\n\r\nObtendrá más ayuda si escribe NET HELPMSG 2185.\r\n");
        // The lookup comes first here, the reverse of the sc handlers: without rights, an unknown
        // name gives the invalid name message and a known one gives error 5.
        if (!IsAdmin(doc) || IsProtectedService(doc, s->name))
            return NetFailure("Error de sistema 5.\r\n\r\nAcceso denegado.\r\n\r\n");
        const bool running = IsRunning(doc, *s);
        if (start) {
            // As in StartService, disabled is tested before already running. The stop path below
            // does not test it.
            if (s->start == 4)
                return NetFailure(
                    "Error de sistema 1058.\r\n\r\nNo se puede iniciar el servicio, ya sea porque está deshabilitado o "
                    "porque no tiene dispositivos habilitados asociados a él.\r\n\r\n");
            if (running)
                return NetFailure(
                    "Ya se ha iniciado el servicio solicitado.\r\n\r\nObtendrá más ayuda si escribe NET HELPMSG "
                    "2182.\r\n");
            SetRunning(doc, *s, true);
            return CommandOutput{0,
                                 "El servicio de " + s->displayName + " se está iniciando.\r\nEl servicio de " +
                                     s->displayName + " se ha iniciado correctamente.\r\n\r\n",
                                 ""};
        }
        if (!running)
            return NetFailure("El servicio " + s->displayName +
                              " no ha sido iniciado.\r\n\r\nObtendrá más ayuda si escribe NET HELPMSG 3521.\r\n");
        SetRunning(doc, *s, false);
        return CommandOutput{0,
                             "El servicio de " + s->displayName + " se está deteniendo.\r\nEl servicio de " +
                                 s->displayName + " se detuvo correctamente.\r\n\r\n",
                             ""};
    });
}

CommandOutput RunNet(const std::vector<std::string>& args, ToolContext&) {
    // Exactly two arguments are needed, so a service name with spaces has to arrive as one
    // argument. Everything else, including no arguments, gets the help text and exit code 2.
    if (args.size() == 2 && (IEquals(args[0], "start") || IEquals(args[0], "stop")))
        return NetService(IEquals(args[0], "start"), args[1]);
    return NetFailure("La sintaxis de este comando es:\r\n\r\nNET\r\n    [ START | STOP ] nombre_servicio\r\n");
}

// Two command words are registered from here because both work on the same services and run state.
const ToolRegistrar kSc("sc", &RunSc);
const ToolRegistrar kNet("net", &RunNet);

}  // namespace
}  // namespace kz::sim
