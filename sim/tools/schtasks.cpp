// The simulated schtasks.exe over the machine's scheduled tasks ("tasks" in
// the machine document: full task path -> {"enabled": bool, ...}), printing
// what a Spanish Windows prints, with its exit codes (0 on success, 1 on any
// error). /Query (TABLE, LIST and CSV, /NH, /V), /Change /Enable|/Disable,
// /Create (/TN /TR /SC DAILY|WEEKLY|ONLOGON /ST /D /RL /F) and /Delete (/TN /F).
//
// Optional members of a task, shown by /Query: "running" (bool), "next_run",
// "last_run", "last_result", "author", "action", "description", "run_as",
// "schedule_type", "start_time", "start_date"; what is missing or empty shows
// as Windows shows an unknown field ("N/D") or a believable default.
#include <algorithm>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

const char* const kNotFound = "ERROR: El sistema no puede encontrar el archivo especificado.\r\n";
const char* const kUnknown = "N/D";

// Errors carry exit code 1 and put their text in the third member, which the successful results
// below leave empty; the text of a success goes in the second.
CommandOutput Fail(std::string message) {
    return CommandOutput{1, "", std::move(message)};
}

// Reports an argument the parser doesn't know, or a value outside the accepted set. The command
// comes in lower case without its slash, so "query" ends up as "SCHTASKS /QUERY /?" in the hint.
CommandOutput BadArgument(const std::string& command, const std::string& arg) {
    return Fail("ERROR: Argumento u opción no válidos - '" + arg + "'.\r\nEscriba \"SCHTASKS /" + text::Upper(command) +
                " /?\" para su uso.\r\n");
}

// Used when each argument was readable by itself but the combination is not: a required switch is
// absent, or /ENABLE and /DISABLE are both given.
CommandOutput BadSyntax(const std::string& command) {
    return Fail("ERROR: Sintaxis no válida.\r\nEscriba \"SCHTASKS /" + text::Upper(command) + " /?\" para su uso.\r\n");
}

// A task path as schtasks reads it: with or without the leading backslash.
std::string Canonical(const std::string& path) {
    // An empty path becomes a lone backslash, so the result has at least one character and starts
    // with a backslash. Create and Delete rely on that when they drop the first character with
    // substr(1).
    return !path.empty() && path[0] == '\\' ? path : "\\" + path;
}

// A "tasks" member that is absent or not an object counts as no tasks at all. The pointer leads
// into the document, so it must not outlive it or be kept across a change to it.
const JsonValue* Tasks(const JsonValue& doc) {
    auto t = doc.find("tasks");
    return t != doc.end() && t->is_object() ? &*t : nullptr;
}

// The stored key of a task path (compared without regard to case).
std::optional<std::string> FindTask(const JsonValue& doc, const std::string& path) {
    const JsonValue* tasks = Tasks(doc);
    if (!tasks) return std::nullopt;
    // Both sides go through Canonical, so "backup" and "\Backup" find a task stored under either
    // spelling.
    std::string wanted = Canonical(path);
    for (const auto& [key, body] : tasks->items()) {
        (void)body;
        // Hands back a copy of the key exactly as stored, not as typed. Callers index, erase and
        // print with it, and a lookup in the JSON object is case sensitive, so the user's spelling
        // would not do.
        if (text::IEquals(Canonical(key), wanted)) return key;
    }
    return std::nullopt;
}

// Reads a display field with a fallback. An empty string yields the default just as a missing
// member does, a number is written out as JSON text (5 gives "5"), and a boolean, null or
// container also yields the default.
std::string Field(const JsonValue& task, const char* name, const std::string& def) {
    if (!task.is_object()) return def;
    auto it = task.find(name);
    if (it == task.end()) return def;
    if (it->is_string()) return it->get<std::string>().empty() ? def : it->get<std::string>();
    if (it->is_number()) return it->dump();
    return def;
}

// A task counts as enabled unless "enabled" is literally false; a missing member, another type or
// a body that is no object all mean enabled.
bool Enabled(const JsonValue& task) {
    if (!task.is_object()) return true;
    auto it = task.find("enabled");
    return it == task.end() || !it->is_boolean() || it->get<bool>();
}

// The opposite default to Enabled: a task runs only when "running" is literally true.
bool Running(const JsonValue& task) {
    if (!task.is_object()) return false;
    auto it = task.find("running");
    return it != task.end() && it->is_boolean() && it->get<bool>();
}

std::string Status(const JsonValue& task) {
    // Tested before Running, so a disabled task shows as disabled even if its "running" member is
    // still true.
    if (!Enabled(task)) return "Deshabilitado";
    return Running(task) ? "En ejecución" : "Listo";
}

std::string NextRun(const JsonValue& task) {
    // A disabled task has no next run to show, so any stored "next_run" is hidden rather than
    // removed and appears again once the task is enabled.
    return Enabled(task) ? Field(task, "next_run", kUnknown) : kUnknown;
}

std::string FolderOf(const std::string& path) {
    std::size_t cut = path.rfind('\\');
    // "\A\B\Job" gives "\A\B". With the only backslash in front ("\Job"), or with none, the folder
    // is the root "\", since cutting at position 0 would give an empty name.
    return cut == 0 || cut == std::string::npos ? "\\" : path.substr(0, cut);
}

std::string LeafOf(const std::string& path) {
    std::size_t cut = path.rfind('\\');
    return cut == std::string::npos ? path : path.substr(cut + 1);
}

using Fields = std::vector<std::pair<std::string, std::string>>;

// The fields of one task, as /Query prints them (the verbose set with /V).
Fields FieldsOf(const JsonValue& doc, const std::string& path, const JsonValue& task, bool verbose, bool list) {
    // Which labels come out, and in what order, depends on the two flags alone and not on the
    // task. The CSV output needs this, because the header built from the first task has to fit the
    // rows of the others.
    Fields f;
    // Host name and logon mode belong to the list and verbose forms. A plain CSV row therefore has
    // three cells, a plain list entry five lines, and the verbose set 28 fields in either format.
    if (verbose || list) f.emplace_back("Nombre de host", SystemText(doc, "computer_name", "DESKTOP"));
    f.emplace_back("Nombre de tarea", path);
    f.emplace_back("Hora próxima ejecución", NextRun(task));
    f.emplace_back("Estado", Status(task));
    if (verbose || list) f.emplace_back("Modo de inicio de sesión", "Interactivo/en segundo plano");
    if (!verbose) return f;
    f.emplace_back("Última hora de ejecución", Field(task, "last_run", kUnknown));
    f.emplace_back("Último resultado", Field(task, "last_result", "0"));
    f.emplace_back("Autor", Field(task, "author", "Microsoft Corporation"));
    f.emplace_back("Tarea que se ejecutará", Field(task, "action", "COM handler"));
    f.emplace_back("Iniciar en", kUnknown);
    f.emplace_back("Comentario", Field(task, "description", kUnknown));
    // Unlike "Estado", which can also say that the task is ready or running, this field tells only
    // whether it is enabled.
    f.emplace_back("Estado de tarea programada", Enabled(task) ? "Habilitado" : "Deshabilitado");
    f.emplace_back("Tiempo de inactividad", "Deshabilitado");
    f.emplace_back("Administración de energía", "Detener si se usa la batería, No iniciar con batería");
    f.emplace_back("Ejecutar como usuario", Field(task, "run_as", "SYSTEM"));
    f.emplace_back("Eliminar tarea si no se vuelve a programar", "Deshabilitado");
    f.emplace_back("Detener tarea si se ejecuta X horas y X minutos", "72:00:00");
    f.emplace_back("Programación", "Los datos de programación no están disponibles en este formato.");
    f.emplace_back("Tipo de programación", Field(task, "schedule_type", "Diariamente"));
    f.emplace_back("Hora de inicio", Field(task, "start_time", "3:00:00"));
    f.emplace_back("Fecha de inicio", Field(task, "start_date", "01/01/2008"));
    f.emplace_back("Fecha de finalización", kUnknown);
    f.emplace_back("Días", "Cada 1 día(s)");
    f.emplace_back("Meses", kUnknown);
    f.emplace_back("Repetir: cada", "Deshabilitado");
    f.emplace_back("Repetir: hasta: hora", "Deshabilitado");
    f.emplace_back("Repetir: hasta: duración", "Deshabilitado");
    f.emplace_back("Repetir: detener si aún está en ejecución", "Deshabilitado");
    return f;
}

// Counts characters in UTF-8 text by skipping continuation bytes, those of the form 10xxxxxx.
// "Días" takes five bytes but counts as four, which keeps columns with accented labels aligned.
std::size_t Chars(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

std::string Pad(const std::string& s, std::size_t width) {
    std::size_t n = Chars(s);
    // Text that already fills the width comes back whole, so a long value pushes the rest of its
    // row to the right instead of being cut.
    return n >= width ? s : s + std::string(width - n, ' ');
}

std::string Csv(const std::vector<std::string>& cells) {
    std::string out;
    // The first cell opens with a quote and the later ones with a comma and a quote, so the cells
    // a and b become "a","b" with no trailing comma.
    for (std::size_t i = 0; i < cells.size(); ++i) out += (i ? ",\"" : "\"") + cells[i] + "\"";
    return out + "\r\n";
}

// The settings gathered by Query before it touches the machine. An empty task means every task,
// and the format is held in upper case because Render compares it exactly.
struct QueryOptions {
    std::optional<std::string> task;
    std::string format = "TABLE";
    bool noHeader = false;
    bool verbose = false;
};

std::string Render(const JsonValue& doc, const std::vector<std::string>& paths, const QueryOptions& o) {
    // The dereference needs a document with a "tasks" object, and at() below throws on an unknown
    // key. Query meets both conditions: it calls this only with a non-empty set of paths, taken
    // from the stored keys of the same document.
    const JsonValue& tasks = *Tasks(doc);
    std::string out;
    if (o.format == "CSV") {
        // The header is written once, ahead of the first row, and then switched off.
        bool header = !o.noHeader;
        for (const auto& path : paths) {
            Fields f = FieldsOf(doc, path, tasks.at(path), o.verbose, false);
            if (header) {
                std::vector<std::string> labels;
                // The comma expression evaluates the unused half of the pair to nothing, which
                // keeps the compiler from warning about it; the same idiom recurs in the loops
                // below.
                for (const auto& [label, value] : f) (void)value, labels.push_back(label);
                out += Csv(labels);
                header = false;
            }
            std::vector<std::string> values;
            for (const auto& [label, value] : f) (void)label, values.push_back(value);
            out += Csv(values);
        }
        return out;
    }
    std::string folder;
    for (const auto& path : paths) {
        const JsonValue& task = tasks.at(path);
        // A heading is due whenever the folder differs from that of the previous path. Tasks of
        // one folder must therefore arrive next to each other, which the sort in Query takes care
        // of.
        bool newFolder = FolderOf(path) != folder || &path == &paths.front();
        folder = FolderOf(path);
        if (o.format == "LIST") {
            Fields f = FieldsOf(doc, path, task, o.verbose, true);
            std::size_t width = 0;
            // The extra two leave room for the colon and at least one space after the longest
            // label. In the plain list that is "Modo de inicio de sesión" with 24 characters, so
            // values start after 26 characters.
            for (const auto& [label, value] : f) (void)value, width = std::max(width, Chars(label) + 2);
            if (newFolder) out += "\r\nCarpeta: " + folder + "\r\n";
            for (const auto& [label, value] : f) out += Pad(label + ":", width) + value + "\r\n";
            out += "\r\n";
        } else {
            if (newFolder) {
                out += "\r\nCarpeta: " + folder + "\r\n";
                if (!o.noHeader) {
                    // The widths 40, 22 and 15 must stay the same in the header, in the rule of
                    // equal signs and in the task rows, or the columns drift apart.
                    out += Pad("Nombre de tarea", 40) + " " + Pad("Hora próxima ejecución", 22) + " " +
                           Pad("Estado", 15) + "\r\n";
                    out += std::string(40, '=') + " " + std::string(22, '=') + " " + std::string(15, '=') + "\r\n";
                }
            }
            out += Pad(LeafOf(path), 40) + " " + Pad(NextRun(task), 22) + " " + Pad(Status(task), 15) + "\r\n";
        }
    }
    return out;
}

CommandOutput Query(const std::vector<std::string>& args) {
    QueryOptions o;
    // Starts at 1 because args[0] is the command itself.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = text::Lower(args[i]);
        // A leading dash is turned into a slash, so "-tn" and "/TN" are the same switch. Only the
        // lowered copy changes; error messages quote the argument as typed.
        if (!a.empty() && a[0] == '-') a[0] = '/';
        // A switch that needs a value but comes last fails this test, falls through the whole
        // chain and is reported as an invalid argument, so args[++i] cannot run past the end.
        if (a == "/tn" && i + 1 < args.size())
            o.task = args[++i];
        else if (a == "/fo" && i + 1 < args.size())
            o.format = text::Upper(args[++i]);
        else if (a == "/nh")
            o.noHeader = true;
        else if (a == "/v")
            o.verbose = true;
        else
            return BadArgument("query", args[i]);
    }
    // Checked after the loop, so when /FO is repeated only the last value counts.
    if (o.format != "TABLE" && o.format != "LIST" && o.format != "CSV") return BadArgument("query", o.format);
    if (o.noHeader && o.format == "LIST")
        return Fail("ERROR: La opción /NH solo es válida para los formatos \"TABLE\" y \"CSV\".\r\n");
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        std::vector<std::string> paths;
        if (o.task) {
            auto key = FindTask(doc, *o.task);
            // Asking for one task that doesn't exist is an error with exit code 1, while a machine
            // without any tasks gets an informational line and code 0.
            if (!key) return Fail(kNotFound);
            paths.push_back(*key);
        } else if (const JsonValue* tasks = Tasks(doc)) {
            for (const auto& [key, body] : tasks->items()) (void)body, paths.push_back(key);
            std::stable_sort(paths.begin(), paths.end(), [](const std::string& a, const std::string& b) {
                // Comparing the folder before the full path keeps a folder's own tasks together.
                // By full path alone, "\A\b\t" would fall between "\A\a" and "\A\c" and open the
                // heading of "\A" twice.
                std::string fa = FolderOf(a), fb = FolderOf(b);
                return text::IEquals(fa, fb) ? text::ILess(a, b) : text::ILess(fa, fb);
            });
        }
        if (paths.empty())
            return CommandOutput{0, "INFORMACIÓN: no hay tareas programadas presentes en el sistema.\r\n", ""};
        return CommandOutput{0, Render(doc, paths, o), ""};
    });
}

CommandOutput Change(const std::vector<std::string>& args) {
    std::optional<std::string> task;
    // Three states are needed here: not given yet, enable and disable. A plain bool could not tell
    // a missing switch from /DISABLE.
    std::optional<bool> enable;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = text::Lower(args[i]);
        if (!a.empty() && a[0] == '-') a[0] = '/';
        if (a == "/tn" && i + 1 < args.size()) {
            task = args[++i];
        } else if (a == "/enable" || a == "/disable") {
            if (enable) return BadSyntax("change");  // only one of the two
            enable = a == "/enable";
        } else {
            return BadArgument("change", args[i]);
        }
    }
    if (!task || !enable) return BadSyntax("change");
    // The arguments are fully checked before this point, so a malformed command line never starts
    // a write.
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        auto key = FindTask(doc, *task);
        if (!key) return Fail(kNotFound);
        // Comes after the lookup, so a user without elevation still gets "not found" for an
        // unknown task, and before the first assignment, so a refusal leaves the task as it was.
        if (!IsAdmin(doc)) return Fail("ERROR: Acceso denegado.\r\n");
        JsonValue& body = doc["tasks"][*key];
        // A member can only be set by name on an object, so a body of another type is replaced by
        // an empty one; an existing object keeps its other members.
        if (!body.is_object()) body = JsonValue::object();
        body["enabled"] = *enable;
        return CommandOutput{0, "CORRECTO: se cambiaron los parámetros de la tarea programada \"" + *key + "\".\r\n",
                             ""};
    });
}

// "HH:MM" with hours 0-23 and minutes 0-59, as schtasks accepts it.
bool ValidTime(const std::string& t) {
    // The fixed length demands leading zeros: "09:30" passes and "9:30" does not. It also makes
    // the indexing that follows valid.
    if (t.size() != 5 || t[2] != ':') return false;
    for (int i : {0, 1, 3, 4})
        if (t[static_cast<size_t>(i)] < '0' || t[static_cast<size_t>(i)] > '9') return false;
    // The digits are verified by now, so the arithmetic is sound: "23:59" gives 23 and 59 and
    // passes, "24:00" gives 24 and fails.
    int h = (t[0] - '0') * 10 + (t[1] - '0'), m = (t[3] - '0') * 10 + (t[4] - '0');
    return h < 24 && m < 60;
}

CommandOutput Create(const std::vector<std::string>& args) {
    std::optional<std::string> task, action, schedule, start, day, level;
    bool force = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = text::Lower(args[i]);
        if (!a.empty() && a[0] == '-') a[0] = '/';
        bool hasValue = i + 1 < args.size();
        if (a == "/tn" && hasValue)
            task = args[++i];
        else if (a == "/tr" && hasValue)
            action = args[++i];
        else if (a == "/sc" && hasValue)
            schedule = text::Upper(args[++i]);
        else if (a == "/st" && hasValue)
            start = args[++i];
        else if (a == "/d" && hasValue)
            day = text::Upper(args[++i]);
        else if (a == "/rl" && hasValue)
            level = text::Upper(args[++i]);
        else if (a == "/f")
            force = true;
        else
            return BadArgument("create", args[i]);
    }
    // Only these three are required. The values of /SC, /RL, /ST and /D are then checked one by
    // one, and the first bad one decides the message.
    if (!task || !action || !schedule) return BadSyntax("create");
    static const std::pair<const char*, const char*> kTypes[] = {
        {"DAILY", "Diariamente"}, {"WEEKLY", "Semanalmente"}, {"ONLOGON", "Al iniciar sesión"}};
    // Stays null when no type matches, which doubles as the validity test; a match supplies the
    // text that /Query later shows as the schedule type.
    const char* typeText = nullptr;
    for (const auto& [key, label] : kTypes)
        if (*schedule == key) typeText = label;
    if (!typeText) return Fail("ERROR: Valor no válido para la opción /SC.\r\n");
    if (level && *level != "LIMITED" && *level != "HIGHEST") return BadArgument("create", *level);
    if (start && !ValidTime(*start))
        return Fail("ERROR: Hora de inicio no válida.\r\nEscriba \"SCHTASKS /CREATE /?\" para su uso.\r\n");
    static const char* const kDays[] = {"MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};
    if (day && std::none_of(std::begin(kDays), std::end(kDays), [&](const char* d) { return *day == d; }))
        return Fail("ERROR: Valor no válido para la opción /D.\r\n");
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        // Gives FindTask and the final assignment an object to work on when the machine has no
        // usable "tasks" member.
        if (!doc.contains("tasks") || !doc["tasks"].is_object()) doc["tasks"] = JsonValue::object();
        auto existing = FindTask(doc, *task);
        // Without /F an existing task is left alone. The match ignores case and the leading
        // backslash, so "backup" collides with "\Backup".
        if (existing && !force) return Fail("ERROR: No se puede crear un archivo que ya existe.\r\n");
        if (level && *level == "HIGHEST" && !IsAdmin(doc)) return Fail("ERROR: Acceso denegado.\r\n");
        // Overwriting keeps the stored spelling of the key. Using the typed one could leave two
        // entries that differ only in case, of which FindTask would reach just the first.
        std::string key = existing ? *existing : Canonical(*task);
        // Built from scratch, so a forced overwrite drops what the old task had, such as its
        // description or a "running" flag.
        JsonValue body = JsonValue::object();
        body["enabled"] = true;
        body["author"] = SystemText(doc, "computer_name", "DESKTOP") + "\\" + SystemText(doc, "user_name", "Usuario");
        body["action"] = *action;
        body["run_as"] = SystemText(doc, "user_name", "Usuario");
        body["schedule_type"] = typeText;
        // "14:05" is stored as "14:05:00". An ONLOGON task without /ST stores "N/D" explicitly,
        // because with the member missing /Query would show its default of 3:00:00.
        body["start_time"] = start ? *start + ":00" : std::string(kUnknown);
        body["next_run"] = *schedule == "ONLOGON" ? std::string(kUnknown) : "Pendiente (" + *start + ")";
        body["last_run"] = "30/11/1999 0:00:00";
        // Stored explicitly, since a missing "last_result" would show as "0".
        body["last_result"] = "267011";
        if (day) body["days"] = *day;
        doc["tasks"][key] = std::move(body);
        return CommandOutput{
            0, "CORRECTO: se creó correctamente la tarea programada \"" + Canonical(*task).substr(1) + "\".\r\n", ""};
    });
}

CommandOutput Delete(const std::vector<std::string>& args) {
    std::optional<std::string> task;
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string a = text::Lower(args[i]);
        if (!a.empty() && a[0] == '-') a[0] = '/';
        // /F is accepted and changes nothing, as the deletion asks for no confirmation either way.
        if (a == "/tn" && i + 1 < args.size())
            task = args[++i];
        else if (a != "/f")
            return BadArgument("delete", args[i]);
    }
    if (!task) return BadSyntax("delete");
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        auto key = FindTask(doc, *task);
        if (!key) return Fail(kNotFound);
        // FindTask succeeded, so "tasks" is known to be an object, and erasing by the stored key
        // removes exactly the entry it found.
        doc["tasks"].erase(*key);
        return CommandOutput{
            0, "CORRECTO: la tarea programada \"" + Canonical(*task).substr(1) + "\" se eliminó correctamente.\r\n",
            ""};
    });
}

CommandOutput RunSchtasks(const std::vector<std::string>& args, ToolContext&) {
    // With no arguments it acts as /Query. The command name is still passed, because Query skips
    // the first element.
    if (args.empty()) return Query({"/query"});
    std::string command = text::Lower(args[0]);
    if (!command.empty() && command[0] == '-') command[0] = '/';
    if (command == "/query") return Query(args);
    if (command == "/change") return Change(args);
    if (command == "/create") return Create(args);
    if (command == "/delete") return Delete(args);
    return Fail("ERROR: Argumento u opción no válidos - '" + args[0] +
                "'.\r\nEscriba \"SCHTASKS /?\" para su uso.\r\n");
}

// Built during static initialization, which hands the name and handler to the registrar.
// RunSchtasks is local to this file, so this object is what makes it reachable.
const ToolRegistrar kSchtasks("schtasks", &RunSchtasks);

}  // namespace
}  // namespace kz::sim
