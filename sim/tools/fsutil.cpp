// The simulated fsutil.exe: the file-system behaviour settings the catalog
// changes, "fsutil behavior query|set" of
//   disablelastaccess  (0-3)                  -> NtfsDisableLastAccessUpdate
//   disable8dot3 [<volume>] (0-3, a volume 0-1) -> NtfsDisable8dot3NameCreation
//   disabledeletenotify [NTFS|ReFS] (0-1)     -> DisableDeleteNotification
// NTFS keeps these values under HKLM\SYSTEM\CurrentControlSet\Control\FileSystem,
// and so does the machine; what has no value there (the ReFS delete
// notification, the per-volume 8dot3 state) lives in the machine's "fsutil"
// member. Output as a Spanish Windows prints it; exit code 0 on success and 1
// on any error; every command needs elevation, as fsutil does.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// Shared by Dword and Set, so that a query reads the same key a set has written.
constexpr const char* kFileSystem = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\FileSystem";

CommandOutput Ok(std::string text) {
    return CommandOutput{0, std::move(text), ""};
}
// The message goes in the same field as normal output; only the exit code tells the two apart.
CommandOutput Fail(std::string text) {
    return CommandOutput{1, std::move(text), ""};
}

const char* const kNeedsAdmin = "La utilidad FSUTIL requiere que tenga privilegios administrativos.\r\n";

CommandOutput Usage() {
    return Fail(
        "---- Comandos de BEHAVIOR admitidos ----\r\n\r\n"
        "query           Consultar los parámetros de comportamiento del sistema de archivos\r\n"
        "set             Cambiar los parámetros de comportamiento del sistema de archivos\r\n\r\n"
        "Parámetros: disable8dot3, disabledeletenotify, disablelastaccess\r\n");
}

// Answers a first word other than "behavior"; mistakes further along the command line get Usage or
// BadValue.
CommandOutput TopUsage() {
    return Fail(
        "---- Comandos admitidos ----\r\n\r\n"
        "behavior        Controlar el comportamiento del sistema de archivos\r\n");
}

CommandOutput BadValue(const std::string& typed) {
    return Fail("Valor no válido: " + typed + "\r\n");
}

// Takes exactly one character from '0' to max, so "", "03", "10" and "-1" give nothing. With max
// 3, "3" gives 3 and "4" gives nothing. The size test must come first, since it guards typed[0].
std::optional<int> Digit(const std::string& typed, int max) {
    if (typed.size() != 1 || typed[0] < '0' || typed[0] - '0' > max) return std::nullopt;
    return typed[0] - '0';
}

// A missing value and one of another type look alike to the caller, so the defaults given with
// value_or cover both cases.
std::optional<std::uint64_t> Dword(const JsonValue& doc, const char* name) {
    auto v = registry::GetValue(doc, kFileSystem, name);
    if (v && v->type == RegType::Dword) return v->number;
    return std::nullopt;
}

bool IsVolume(const std::string& s) {
    // Accepts "C:" and "C:\" in either letter case, and refuses "C" or a longer path. The size
    // tests come first so that s[1] and s[2] exist when they are read.
    return (s.size() == 2 || (s.size() == 3 && s[2] == '\\')) && s[1] == ':' &&
           ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'));
}

// Expects a string that IsVolume has accepted. It brings "c:\" and "C:" to the one form "C:",
// which is both the key under "volume_8dot3" and what Creates8dot3 compares with.
std::string VolumeName(const std::string& s) {
    return text::Upper(s.substr(0, 2));
}

// ------------------------------------------------------------ last access

// The registry keeps the setting with its high bit set (0x80000000 | n); a
// value written without it (0 or 1 by hand) is a user-managed setting.
int LastAccessState(const JsonValue& doc) {
    // With no usable value the state is 2, managed by the system with updates enabled.
    const std::uint64_t v = Dword(doc, "NtfsDisableLastAccessUpdate").value_or(0x80000002);
    // With the high bit two bits count, so 0x80000003 gives 3; without it only the lowest does, so
    // a plain 3 gives 1. The result is therefore within 0 to 3, as LastAccessLine needs.
    return (v & 0x80000000) ? static_cast<int>(v & 3) : static_cast<int>(v & 1);
}

// n indexes the table unchecked, so it must be 0 to 3. LastAccessState and Digit with a maximum of
// 3 both ensure that.
std::string LastAccessLine(int n) {
    static const char* const kText[] = {
        "Administrado por el usuario, actualizaciones de la hora del último acceso HABILITADAS",
        "Administrado por el usuario, actualizaciones de la hora del último acceso DESHABILITADAS",
        "Administrado por el sistema, actualizaciones de la hora del último acceso HABILITADAS",
        "Administrado por el sistema, actualizaciones de la hora del último acceso DESHABILITADAS",
    };
    return "DisableLastAccess = " + std::to_string(n) + "  (" + kText[n] + ")\r\n";
}

// ------------------------------------------------------------ 8dot3

std::string Registry8dot3(int n) {
    static const char* const kText[] = {
        "Habilitar la creación de nombres 8dot3 en todos los volúmenes",
        "Deshabilitar la creación de nombres 8dot3 en todos los volúmenes",
        "Configuración por volumen: la predeterminada",
        "Deshabilitar la creación de nombres 8dot3 en todos los volúmenes excepto el volumen del sistema",
    };
    // The index is not checked here either: callers pass a state masked to two bits or a digit of
    // at most 3.
    return std::to_string(n) + " (" + kText[n] + ")";
}

// A missing value means 2, where each volume decides for itself. The mask keeps odd stored numbers
// inside the text table: 5 is read as 1.
int Registry8dot3State(const JsonValue& doc) {
    return static_cast<int>(Dword(doc, "NtfsDisable8dot3NameCreation").value_or(2) & 3);
}

// `volume` must be in the form VolumeName gives. The document is const, so [] cannot add a member,
// and each level is checked before it is read.
int Volume8dot3State(const JsonValue& doc, const std::string& volume) {
    auto f = doc.find("fsutil");
    if (f != doc.end() && f->is_object()) {
        auto v = f->find("volume_8dot3");
        if (v != f->end() && v->is_object() && v->contains(volume) && (*v)[volume].is_number_integer())
            return (*v)[volume].get<int>();
    }
    return 0;  // NTFS volumes create short names unless told otherwise
}

// Whether short names are made on a volume, given both settings.
bool Creates8dot3(const JsonValue& doc, const std::string& volume) {
    // The registry state outranks the volume's own setting, which counts only in state 2. The mask
    // in Registry8dot3State leaves 2 as the only value for the default branch.
    switch (Registry8dot3State(doc)) {
        case 0:
            return true;
        case 1:
            return false;
        case 3:
            // C: stands for the system volume here.
            return volume == "C:";
        default:
            return Volume8dot3State(doc, volume) == 0;
    }
}

// ------------------------------------------------------------ delete notify

std::string DeleteNotifyLine(const char* fs, std::uint64_t n) {
    // The setting is a negative one: 0 allows TRIM and any other number blocks it. The number
    // itself is printed as stored.
    return std::string(fs) + " DisableDeleteNotify = " + std::to_string(n) +
           (n ? "  (No permite enviar operaciones TRIM al dispositivo de almacenamiento)\r\n"
              : "  (Permite enviar operaciones TRIM al dispositivo de almacenamiento)\r\n");
}

// The sign is tested on a signed read first, because -1 read as unsigned would become a huge
// number. A negative or non-integer entry counts as 0, TRIM allowed.
std::uint64_t RefsDeleteNotify(const JsonValue& doc) {
    auto f = doc.find("fsutil");
    if (f != doc.end() && f->is_object()) {
        auto v = f->find("refs_disable_delete_notify");
        if (v != f->end() && v->is_number_integer() && v->get<std::int64_t>() >= 0) return v->get<std::uint64_t>();
    }
    return 0;
}

// ------------------------------------------------------------ behavior

CommandOutput Query(const std::vector<std::string>& a) {
    // RunFsutil has already made sure that a[2] exists.
    const std::string setting = text::Lower(a[2]);
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        // Comes before the setting is looked at, so a caller without rights gets this message even
        // for an unknown setting.
        if (!IsAdmin(doc)) return Fail(kNeedsAdmin);
        if (setting == "disablelastaccess" && a.size() == 3) return Ok(LastAccessLine(LastAccessState(doc)));
        if (setting == "disable8dot3" && a.size() <= 4) {
            std::string out;
            // A volume was named, so the answer has three parts: the volume's state, the
            // registry's state and what the two give together.
            if (a.size() == 4) {
                if (!IsVolume(a[3])) return BadValue(a[3]);
                const std::string volume = VolumeName(a[3]);
                const int v = Volume8dot3State(doc, volume);
                out += "El estado del volumen es: " + std::to_string(v) +
                       (v ? " (creación de nombres 8dot3 deshabilitada).\r\n"
                          : " (creación de nombres 8dot3 habilitada).\r\n");
                out += "El estado del Registro es: " + Registry8dot3(Registry8dot3State(doc)) + ".\r\n\r\n";
                // The conclusion can differ from the volume's line: with volume state 0 and
                // registry state 1, the volume reads as enabled and this line says disabled.
                out += std::string("Según la configuración anterior, la creación de nombres 8dot3 está ") +
                       (Creates8dot3(doc, volume) ? "habilitada" : "deshabilitada") + " en " + volume + "\r\n";
            } else {
                out += "El estado del Registro es: " + Registry8dot3(Registry8dot3State(doc)) + ".\r\n";
            }
            return Ok(out);
        }
        if (setting == "disabledeletenotify" && a.size() <= 4) {
            const std::uint64_t ntfs = Dword(doc, "DisableDeleteNotification").value_or(0);
            // With no file system named, both lines are printed, NTFS first.
            if (a.size() == 3)
                return Ok(DeleteNotifyLine("NTFS", ntfs) + DeleteNotifyLine("ReFS", RefsDeleteNotify(doc)));
            if (text::IEquals(a[3], "ntfs")) return Ok(DeleteNotifyLine("NTFS", ntfs));
            if (text::IEquals(a[3], "refs")) return Ok(DeleteNotifyLine("ReFS", RefsDeleteNotify(doc)));
            return BadValue(a[3]);
        }
        return Usage();
    });
}

CommandOutput Set(const std::vector<std::string>& a) {
    const std::string setting = text::Lower(a[2]);
    // Tested before the machine is opened for writing, so a command without a value gets the usage
    // text whatever the caller's rights.
    if (a.size() < 4) return Usage();
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Fail(kNeedsAdmin);
        if (setting == "disablelastaccess" && a.size() == 4) {
            auto n = Digit(a[3], 3);
            if (!n) return BadValue(a[3]);
            // The high bit marks the value as one LastAccessState reads with two bits: typing 2
            // stores 0x80000002, which reads back as 2. Stored without the bit, 2 would read back
            // as 0.
            registry::SetValue(doc, kFileSystem, "NtfsDisableLastAccessUpdate",
                               RegData::Dword(0x80000000u | unsigned(*n)));
            return Ok(LastAccessLine(*n));
        }
        if (setting == "disable8dot3" && a.size() <= 5) {
            // Five arguments mean a volume and its value; four mean the registry setting alone.
            if (a.size() == 5) {
                if (!IsVolume(a[3])) return BadValue(a[3]);
                auto n = Digit(a[4], 1);
                if (!n) return BadValue(a[4]);
                // [] on a writable document creates the members that are absent. The registry
                // value is not touched, so this setting has an effect on short names only while
                // the registry state is 2.
                doc["fsutil"]["volume_8dot3"][VolumeName(a[3])] = *n;
                return Ok("Se estableció el estado del volumen en: " + std::to_string(*n) +
                          (*n ? " (deshabilitar la creación de nombres 8dot3).\r\n"
                              : " (habilitar la creación de nombres 8dot3).\r\n"));
            }
            auto n = Digit(a[3], 3);
            if (!n) return BadValue(a[3]);
            registry::SetValue(doc, kFileSystem, "NtfsDisable8dot3NameCreation", RegData::Dword(unsigned(*n)));
            return Ok("Se estableció el estado del Registro en: " + Registry8dot3(*n) + ".\r\n");
        }
        if (setting == "disabledeletenotify" && a.size() <= 5) {
            bool refs = false;
            // With four arguments a[3] is the value and NTFS the target. With five, a[3] names the
            // file system and the value moves to a[4].
            std::string value = a[3];
            if (a.size() == 5) {
                if (text::IEquals(a[3], "refs")) {
                    refs = true;
                } else if (!text::IEquals(a[3], "ntfs")) {
                    return BadValue(a[3]);
                }
                value = a[4];
            }
            auto n = Digit(value, 1);
            if (!n) return BadValue(value);
            // The two file systems are stored apart: ReFS in the "fsutil" member, where
            // RefsDeleteNotify looks, and NTFS in the registry.
            if (refs) {
                doc["fsutil"]["refs_disable_delete_notify"] = *n;
                return Ok(DeleteNotifyLine("ReFS", unsigned(*n)));
            }
            registry::SetValue(doc, kFileSystem, "DisableDeleteNotification", RegData::Dword(unsigned(*n)));
            return Ok(DeleteNotifyLine("NTFS", unsigned(*n)));
        }
        // Reached by an unknown setting and by a known one with too many arguments; nothing has
        // been written by then.
        return Usage();
    });
}

// Query and Set index args[2] without a check, so the size test here has to stay ahead of both
// calls.
CommandOutput RunFsutil(const std::vector<std::string>& args, ToolContext&) {
    if (args.empty() || !text::IEquals(args[0], "behavior")) return TopUsage();
    if (args.size() < 3) return Usage();
    if (text::IEquals(args[1], "query")) return Query(args);
    if (text::IEquals(args[1], "set")) return Set(args);
    return Usage();
}

const ToolRegistrar kFsutil{"fsutil", &RunFsutil};

}  // namespace
}  // namespace kz::sim
