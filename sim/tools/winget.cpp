// The simulated winget.exe, over the machine's "winget" member:
//   {"language": "es" | "en",
//    "packages": [{"id", "name", "version", "available", "source"}],   installed
//    "catalog":  [{"id", "name", "version", "source"}],                installable
//    "failures": {"<id>": "hash" | "cancel" | "long" | "not_found"},   what an install or removal of the id meets
//    "broken_export": false}
// It answers install, uninstall, upgrade --all, export -o and list as the
// real one prints them (English or Spanish), its list table holding the
// registry's other programs as "ARP\..." ids and cutting long ids with "…".
#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/host_file.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// winget's exit codes (0x8A15....) as the signed numbers a caller reads.
constexpr int kNoPackage = -1978335212;      // 0x8A150014: no package matches
constexpr int kHashMismatch = -1978335215;   // 0x8A150011: the installer's hash differs
constexpr int kInstallFailed = -1978334972;  // 0x8A150104: the installer failed
constexpr int kBadArguments = -1978335230;   // 0x8A150002: the command line is wrong
// The widest an id may be in the list table, counted in characters and including the ellipsis.
constexpr std::size_t kIdWidth = 28;
// Three bytes in UTF-8 but a single column, which is why the table is measured with Width and not
// with size().
constexpr std::string_view kEllipsis = "…";

// Only an exact "en" selects English; a missing language or any other value means Spanish.
bool Spanish(const JsonValue& winget) {
    return Json::Str(winget, "language", "es") != "en";
}

// The reading side: it leaves the document alone and returns a shared empty object when there is
// no usable "winget" member, so callers can search the result without a check. The static lifetime
// keeps that reference valid.
const JsonValue& Winget(const JsonValue& doc) {
    static const JsonValue none = JsonValue::object();
    auto it = doc.find("winget");
    return it != doc.end() && it->is_object() ? *it : none;
}

// The writing side of Winget: it creates the member when absent and replaces one that is not an
// object, so it needs a document open for change.
JsonValue& WingetSlot(JsonValue& doc) {
    JsonValue& slot = doc["winget"];
    if (!slot.is_object()) slot = JsonValue::object();
    return slot;
}

// Gets the named array for changing, creating it if needed. A member of another type is discarded
// for an empty array, so callers can iterate or append straight away.
JsonValue& List(JsonValue& winget, const char* name) {
    JsonValue& list = winget[name];
    if (!list.is_array()) list = JsonValue::array();
    return list;
}

// The value after a switch ("--id X"), or nothing.
std::string After(const std::vector<std::string>& args, std::string_view option) {
    // Stops one short of the end, so a switch in last place has no value and gives an empty
    // string, the same as a switch that is absent. Callers treat both as not given, and the first
    // occurrence wins.
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (text::IEquals(args[i], option)) return args[i + 1];
    return std::string();
}

bool Has(const std::vector<std::string>& args, std::string_view option) {
    for (const std::string& a : args)
        if (text::IEquals(a, option)) return true;
    return false;
}

std::size_t Width(std::string_view s) {
    std::size_t n = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "Versión" has
    // eight bytes and a width of seven.
    for (std::size_t i = 0; i < s.size(); ++i)
        if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) ++n;
    return n;
}

// Fills by displayed width rather than bytes, and leaves text that is already wide enough
// untouched. The string is taken by value, so the caller's copy stays as it was.
std::string Pad(std::string s, std::size_t width) {
    const std::size_t w = Width(s);
    if (w < width) s.append(width - w, ' ');
    return s;
}

// An id as the table shows it: cut to its column with "…".
std::string Cut(std::string_view id) {
    if (Width(id) <= kIdWidth) return std::string(id);
    // The ellipsis takes one of the 28 columns, leaving 27 for the id: a plain ASCII id of 40
    // characters keeps its first 27.
    return std::string(id.substr(0, kIdWidth - 1)) + std::string(kEllipsis);
}

// Shared by an id that matches nothing and by the configured "not_found" failure, so a caller
// cannot tell the two apart.
CommandOutput NotFound(bool es) {
    return CommandOutput{kNoPackage,
                         es ? "No se encontró ningún paquete que coincida con los criterios de entrada.\r\n"
                            : "No package found matching input criteria.\r\n",
                         ""};
}

// What an install or removal of the id meets, when the machine says so.
std::optional<CommandOutput> Failure(const JsonValue& winget, const std::string& id, bool es) {
    auto failures = winget.find("failures");
    // No table of failures means that nothing is set to go wrong. The same holds at the end for an
    // id without an entry or with a kind not handled here: the caller carries on normally.
    if (failures == winget.end() || !failures->is_object()) return std::nullopt;
    const std::string kind = Json::Str(*failures, id);
    if (kind == "not_found") return NotFound(es);
    if (kind == "hash")
        return CommandOutput{kHashMismatch,
                             es ? "El hash del instalador no coincide; esto no se puede invalidar cuando se ejecuta "
                                  "como administrador\r\n"
                                : "Installer hash does not match; this cannot be overridden when running as admin\r\n",
                             ""};
    if (kind == "cancel")
        return CommandOutput{1602, es ? "Instalación cancelada por el usuario.\r\n" : "Installation cancelled.\r\n",
                             ""};
    if (kind == "long") {
        // Builds one very long line by adding ten digits at a time until it reaches 300
        // characters. The Spanish prefix has 61, so 24 rounds bring it to 301; the English one has
        // 47 and ends at 307.
        std::string line = es ? "Error del instalador con el código de salida: 1603. Detalle: "
                              : "Installer failed "
                                "with exit code: 1603. "
                                "Detail: ";
        while (Width(line) < 300) line += "0123456789";
        return CommandOutput{kInstallFailed,
                             (es ? "Iniciando instalación...\r\n" : "Starting package install...\r\n") + line + "\r\n",
                             ""};
    }
    return std::nullopt;
}

// Checks the command line, then any configured failure, then the catalog, and only then records
// the package. The id has to match exactly, including case.
CommandOutput Install(const std::vector<std::string>& args) {
    const std::string id = After(args, "--id");
    const std::string source = After(args, "--source");
    if (id.empty()) return CommandOutput{kBadArguments, "", "Falta el argumento --id.\r\n"};
    return Machine::Write([&](JsonValue& doc) {
        JsonValue& winget = WingetSlot(doc);
        const bool es = Spanish(winget);
        // Looked up before the catalog, so a configured failure applies even to an id that the
        // catalog doesn't hold, and nothing is installed.
        if (auto failed = Failure(winget, id, es)) return *failed;
        // The loop below has no early exit, so among several matching entries the last one wins.
        // An empty source accepts any, and an entry without a source counts as coming from
        // "winget".
        const JsonValue* found = nullptr;
        for (const JsonValue& p : List(winget, "catalog"))
            if (Json::Str(p, "id") == id && (source.empty() || Json::Str(p, "source", "winget") == source)) found = &p;
        if (!found) return NotFound(es);
        // Copied out of the catalog before the installed list is touched, so nothing after this
        // depends on the pointer into the document. An entry without a name takes its id as the
        // name.
        const JsonValue entry{{"id", id},
                              {"name", Json::Str(*found, "name", id)},
                              {"version", Json::Str(*found, "version")},
                              {"source", Json::Str(*found, "source", "winget")}};
        JsonValue& installed = List(winget, "packages");
        bool already = false;
        // Prevents a second entry for the same id. Installing a package again still reports
        // success with the catalog's version, but the existing entry, including its version, stays
        // as it was.
        for (const JsonValue& p : installed) already = already || Json::Str(p, "id") == id;
        if (!already) installed.push_back(entry);
        const std::string name = Json::Str(entry, "name");
        return CommandOutput{0,
                             es ? "Encontrado " + name + " [" + id + "] Versión " + Json::Str(entry, "version") +
                                      "\r\nInstalado correctamente\r\n"
                                : "Found " + name + " [" + id + "] Version " + Json::Str(entry, "version") +
                                      "\r\nSuccessfully installed\r\n",
                             ""};
    });
}

// Works on the "packages" list alone. The programs that the list table adds from the registry
// under "ARP\..." ids are not in it, so asking for one of those ids ends in "not found" unless a
// failure is configured for it.
CommandOutput Uninstall(const std::vector<std::string>& args) {
    const std::string id = After(args, "--id");
    if (id.empty()) return CommandOutput{kBadArguments, "", "Falta el argumento --id.\r\n"};
    return Machine::Write([&](JsonValue& doc) {
        JsonValue& winget = WingetSlot(doc);
        const bool es = Spanish(winget);
        if (auto failed = Failure(winget, id, es)) return *failed;
        JsonValue& installed = List(winget, "packages");
        for (auto it = installed.begin(); it != installed.end(); ++it) {
            if (Json::Str(*it, "id") != id) continue;
            // Taken before the erase, which destroys the element it comes from.
            const std::string name = Json::Str(*it, "name", id);
            // Erasing invalidates the iterator, so the function has to return from inside the
            // loop. Should the id occur twice, only the first entry goes.
            installed.erase(it);
            return CommandOutput{0,
                                 es ? "Encontrado " + name + " [" + id + "]\r\nDesinstalado correctamente\r\n"
                                    : "Found " + name + " [" + id + "]\r\nSuccessfully uninstalled\r\n",
                                 ""};
        }
        return NotFound(es);
    });
}

// Unlike Install and Uninstall, it does not consult the configured failures: every package with an
// available version is upgraded.
CommandOutput UpgradeAll() {
    return Machine::Write([&](JsonValue& doc) {
        JsonValue& winget = WingetSlot(doc);
        const bool es = Spanish(winget);
        std::string out;
        for (JsonValue& p : List(winget, "packages")) {
            const std::string available = Json::Str(p, "available");
            // An empty or missing "available" marks a package as up to date.
            if (available.empty()) continue;
            out += (es ? "Encontrado " : "Found ") + Json::Str(p, "name") + " [" + Json::Str(p, "id") + "] " +
                   (es ? "Versión " : "Version ") + available + "\r\n" +
                   (es ? "Instalado correctamente\r\n" : "Successfully installed\r\n");
            // The new version moves into "version" and "available" is cleared: 1.0 with 1.2
            // available becomes 1.2 with nothing pending, so a second run finds nothing to do for
            // it.
            p["version"] = available;
            p["available"] = "";
        }
        // The collected text doubles as the flag for whether anything was upgraded.
        if (out.empty()) out = es ? "No hay actualizaciones disponibles.\r\n" : "No available upgrade found.\r\n";
        return CommandOutput{0, out, ""};
    });
}

CommandOutput Export(const std::vector<std::string>& args) {
    const std::string target = After(args, "-o");
    // Turns the path given on the command line into the file to write. Without a result the
    // command stops here, before the machine is read or a file opened.
    const auto file = HostFile(target);
    if (!file) return CommandOutput{kBadArguments, "", "No se puede escribir en la ruta indicada.\r\n"};
    // The lambda returns by value, so this is a copy of the member. It stays usable after Read has
    // ended, and the file is written outside of it.
    const JsonValue winget = Machine::Read([](const JsonValue& doc) { return Winget(doc); });
    std::string body;
    if (Json::Bool(winget, "broken_export", false)) {
        // Deliberately incomplete JSON. The command still ends with exit code 0, so a caller
        // notices the damage only by parsing the file.
        body = "{\"Sources\": [{\"Packages\": [";
    } else {
        // Holds only packages whose source is "winget" or not stated; those from other sources are
        // left out. With nothing installed the export is still complete, with an empty package
        // list.
        JsonValue packages = JsonValue::array();
        auto installed = winget.find("packages");
        if (installed != winget.end() && installed->is_array())
            for (const JsonValue& p : *installed)
                if (Json::Str(p, "source", "winget") == "winget")
                    packages.push_back({{"PackageIdentifier", Json::Str(p, "id")}});
        const JsonValue exported{
            {"$schema", "https://aka.ms/winget-packages.schema.2.0.json"},
            {"CreationDate", "2024-01-15T10:00:00.000-00:00"},
            {"Sources", JsonValue::array({{{"Packages", packages},
                                           {"SourceDetails",
                                            {{"Argument", "https://cdn.winget.microsoft.com/cache"},
                                             {"Identifier", "Microsoft.Winget.Source_8wekyb3d8bbwe"},
                                             {"Name", "winget"},
                                             {"Type", "Microsoft.PreIndexed.Package"}}}}})},
            {"WinGetVersion", "1.6.3482"}};
        body = exported.dump(2);
    }
    // Replaces any earlier content, and binary mode keeps Windows from turning the line feeds of
    // the JSON into CR LF.
    std::ofstream out(*file, std::ios::binary | std::ios::trunc);
    out << body;
    // A failed open is caught here too: it leaves the stream in a failed state, and the write
    // above then does nothing.
    if (!out) return CommandOutput{kBadArguments, "", "No se puede escribir en la ruta indicada.\r\n"};
    return CommandOutput{0, "", ""};
}

// One line of the list table, also used for the header. Rows from the registry leave available and
// source empty.
struct Row {
    std::string name, id, version, available, source;
};

// The registry's programs that winget knows by their Uninstall key.
void AddRegistryPrograms(const JsonValue& doc, std::vector<Row>& rows) {
    // Pairs an Uninstall key with the id prefix for its programs: the machine's 64-bit view, its
    // 32-bit view under WOW6432Node, and the user's own. The order matters, because the first key
    // to yield a name keeps it.
    struct Source {
        const char* key;
        const char* prefix;
    };
    static const Source kSources[] = {
        {"HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "ARP\\Machine\\X64\\"},
        {"HKLM\\SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "ARP\\Machine\\X86\\"},
        {"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall", "ARP\\User\\X64\\"},
    };
    for (const Source& s : kSources) {
        for (const std::string& sub : registry::SubKeys(doc, s.key)) {
            const std::string key = std::string(s.key) + "\\" + sub;
            const auto name = registry::GetValue(doc, key, "DisplayName");
            // Entries without a display name, or with an empty one, are left out of the table.
            if (!name || name->text.empty()) continue;
            const auto version = registry::GetValue(doc, key, "DisplayVersion");
            bool known = false;
            // Names are compared with all rows so far, both winget packages and earlier registry
            // entries. A program present in both machine views is thus listed once, with the X64
            // id, and the caller has to add the winget packages first.
            for (const Row& r : rows) known = known || r.name == name->text;
            // The prefix "ARP\Machine\X64\" takes 16 of the 28 columns, so a subkey of more than
            // 12 characters is cut when shown. A braced GUID keeps its first 11 characters.
            if (!known) rows.push_back(Row{name->text, s.prefix + sub, version ? version->text : "", "", ""});
        }
    }
}

// Collects all rows before printing anything, since the column widths depend on the longest cell
// in each column.
CommandOutput ListTable() {
    return Machine::Read([](const JsonValue& doc) {
        const JsonValue& winget = Winget(doc);
        const bool es = Spanish(winget);
        std::vector<Row> rows;
        auto installed = winget.find("packages");
        if (installed != winget.end() && installed->is_array())
            for (const JsonValue& p : *installed)
                rows.push_back(Row{Json::Str(p, "name"), Json::Str(p, "id"), Json::Str(p, "version"),
                                   Json::Str(p, "available"), Json::Str(p, "source", "winget")});
        AddRegistryPrograms(doc, rows);
        Row header = es ? Row{"Nombre", "Id", "Versión", "Disponible", "Origen"}
                        : Row{"Name", "Id", "Version", "Available", "Source"};
        // Widths start from the headings, so a column stays as wide as its title even when no row
        // fills it.
        std::size_t name = Width(header.name), id = Width(header.id), version = Width(header.version),
                    available = Width(header.available);
        for (Row& r : rows) {
            // Must come before the measuring below, or the column would be sized for the uncut id.
            r.id = Cut(r.id);
            name = std::max(name, Width(r.name));
            id = std::max(id, Width(r.id));
            version = std::max(version, Width(r.version));
            available = std::max(available, Width(r.available));
        }
        // Captures the widths by reference, so it may be used only once the loop above has settled
        // them. The trimming removes the padding left at the end when the source, or the cells
        // before it, are empty.
        const auto line = [&](const Row& r) {
            std::string l = Pad(r.name, name) + " " + Pad(r.id, id) + " " + Pad(r.version, version) + " " +
                            Pad(r.available, available) + " " + r.source;
            while (!l.empty() && l.back() == ' ') l.pop_back();
            return l + "\r\n";
        };
        std::string out = line(header);
        // The 4 stands for the single spaces between the five columns. With no rows, the Spanish
        // headings give 6 + 2 + 7 + 10 + 6 + 4 = 35 dashes, just the length of the header line.
        out += std::string(name + id + version + available + Width(header.source) + 4, '-') + "\r\n";
        for (const Row& r : rows) out += line(r);
        return CommandOutput{0, out, ""};
    });
}

CommandOutput RunWinget(const std::vector<std::string>& args, ToolContext&) {
    // Lowered so the verb matches in any case. With no arguments it is empty and ends in the
    // unrecognized command error below.
    const std::string verb = args.empty() ? std::string() : text::Lower(args[0]);
    if (verb == "install") return Install(args);
    if (verb == "uninstall") return Uninstall(args);
    // Without --all the test fails and "upgrade" falls through to the same error as an unknown
    // verb.
    if (verb == "upgrade" && Has(args, "--all")) return UpgradeAll();
    if (verb == "export") return Export(args);
    if (verb == "list") return ListTable();
    return CommandOutput{kBadArguments, "", "Se especificó un comando no reconocido: " + verb + "\r\n"};
}

// Runs during static initialization and passes on the handler under the name "winget"; RunWinget
// itself is not visible outside this file.
const ToolRegistrar kWinget{"winget", &RunWinget};

}  // namespace
}  // namespace kz::sim
