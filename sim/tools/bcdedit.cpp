// The simulated bcdedit.exe over the machine's boot configuration ("bcd" in
// the machine document: entry identifier -> element name (lower case) ->
// value text), printing what a Spanish Windows prints, with its exit codes
// (0 on success, 1 on any error). Booleans are kept as "Yes"/"No" and shown
// as "Sí"/"No"; choices are kept in bcdedit's own spelling ("Enhanced").
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

const char* const kDone = "La operación se completó correctamente.\r\n";
const char* const kHelp = "Ejecute \"bcdedit /?\" para obtener ayuda de la línea de comandos.\r\n";

// Success fills the second field and leaves the third empty; Fail does the reverse, with exit code
// 1.
CommandOutput Ok(std::string out) {
    return CommandOutput{0, std::move(out), ""};
}
CommandOutput Fail(std::string message) {
    return CommandOutput{1, "", std::move(message)};
}

CommandOutput BadCommand() {
    return Fail("El comando especificado no es válido.\r\n" + std::string(kHelp) + "Parámetro incorrecto.\r\n");
}
CommandOutput BadEntry() {
    return Fail("El identificador de entrada especificado no es válido.\r\n" + std::string(kHelp) +
                "Parámetro incorrecto.\r\n");
}
CommandOutput UnknownElement() {
    return Fail(
        "El tipo de datos de elemento especificado no se reconoce o no se aplica a la entrada especificada.\r\n" +
        std::string(kHelp) + "No se encontró el elemento.\r\n");
}
CommandOutput BadValue() {
    return Fail("Los datos del elemento especificado no son válidos.\r\n" + std::string(kHelp) +
                "Parámetro incorrecto.\r\n");
}
CommandOutput Denied() {
    // Unlike the four errors above, this one carries no hint about the help.
    return Fail("No se puede abrir el almacén de datos de la configuración de arranque.\r\nAcceso denegado.\r\n");
}

// ------------------------------------------------------------- elements

enum class Kind { Boolean, Choice, Integer, Text };

// `name` is in lower case and doubles as the member name that Set writes into the document.
// `choices` is filled for Kind::Choice alone.
struct Element {
    const char* name;
    Kind kind;
    std::vector<const char*> choices;
};

// The table is built on the first call and not changed afterwards, so the pointers FindElement
// gives out stay valid. A new element needs just a row here; a Choice row with an empty list would
// refuse every value, since Stored matches against that list.
const std::vector<Element>& Elements() {
    static const std::vector<Element> kElements = {
        // Booleans.
        {"recoveryenabled", Kind::Boolean, {}},
        {"isolatedcontext", Kind::Boolean, {}},
        {"disabledynamictick", Kind::Boolean, {}},
        {"useplatformclock", Kind::Boolean, {}},
        {"useplatformtick", Kind::Boolean, {}},
        {"bootlog", Kind::Boolean, {}},
        {"bootdebug", Kind::Boolean, {}},
        {"debug", Kind::Boolean, {}},
        {"ems", Kind::Boolean, {}},
        {"bootems", Kind::Boolean, {}},
        {"nointegritychecks", Kind::Boolean, {}},
        {"testsigning", Kind::Boolean, {}},
        {"quietboot", Kind::Boolean, {}},
        {"sos", Kind::Boolean, {}},
        {"novga", Kind::Boolean, {}},
        {"novesa", Kind::Boolean, {}},
        {"nocrashautoreboot", Kind::Boolean, {}},
        {"usefirmwarepcisettings", Kind::Boolean, {}},
        {"groupaware", Kind::Boolean, {}},
        {"onecpu", Kind::Boolean, {}},
        {"advancedoptions", Kind::Boolean, {}},
        {"optionsedit", Kind::Boolean, {}},
        {"disableelamdrivers", Kind::Boolean, {}},
        {"hypervisordebug", Kind::Boolean, {}},
        {"extendedinput", Kind::Boolean, {}},
        {"highestmode", Kind::Boolean, {}},
        {"displaybootmenu", Kind::Boolean, {}},
        {"uselegacyapicmode", Kind::Boolean, {}},
        {"forcelegacyplatform", Kind::Boolean, {}},
        {"flightsigning", Kind::Boolean, {}},
        {"winpe", Kind::Boolean, {}},
        // Choices.
        {"tscsyncpolicy", Kind::Choice, {"Default", "Legacy", "Enhanced"}},
        {"hypervisorlaunchtype", Kind::Choice, {"Off", "Auto"}},
        {"vsmlaunchtype", Kind::Choice, {"Off", "Auto"}},
        {"nx", Kind::Choice, {"OptIn", "OptOut", "AlwaysOn", "AlwaysOff"}},
        {"bootmenupolicy", Kind::Choice, {"Legacy", "Standard"}},
        {"x2apicpolicy", Kind::Choice, {"Default", "Enable", "Disable"}},
        {"pae", Kind::Choice, {"Default", "ForceEnable", "ForceDisable"}},
        {"configaccesspolicy", Kind::Choice, {"Default", "DisallowMmConfig"}},
        {"msi", Kind::Choice, {"Default", "ForceDisable"}},
        {"integrityservices", Kind::Choice, {"Default", "Enable", "Disable"}},
        {"hypervisoriommupolicy", Kind::Choice, {"Default", "Enable", "Disable"}},
        {"bootux", Kind::Choice, {"Disabled", "Basic", "Standard"}},
        {"displaymessageoverride", Kind::Choice, {"Recovery", "StartupRepair"}},
        {"bootstatuspolicy",
         Kind::Choice,
         {"DisplayAllFailures", "IgnoreAllFailures", "IgnoreShutdownFailures", "IgnoreBootFailures",
          "IgnoreCheckpointFailures", "DisplayShutdownFailures", "DisplayBootFailures", "DisplayCheckpointFailures"}},
        // Numbers.
        {"increaseuserva", Kind::Integer, {}},
        {"numproc", Kind::Integer, {}},
        {"truncatememory", Kind::Integer, {}},
        {"removememory", Kind::Integer, {}},
        {"timeout", Kind::Integer, {}},
        {"clustermodeaddressing", Kind::Integer, {}},
        {"allowedinmemorysettings", Kind::Integer, {}},
        // Texts and object references.
        {"description", Kind::Text, {}},
        {"locale", Kind::Text, {}},
        {"path", Kind::Text, {}},
        {"device", Kind::Text, {}},
        {"osdevice", Kind::Text, {}},
        {"systemroot", Kind::Text, {}},
        {"inherit", Kind::Text, {}},
        {"recoverysequence", Kind::Text, {}},
        {"resumeobject", Kind::Text, {}},
        {"default", Kind::Text, {}},
        {"displayorder", Kind::Text, {}},
        {"toolsdisplayorder", Kind::Text, {}},
        {"bootsequence", Kind::Text, {}},
    };
    return kElements;
}

// The letter case of `name` does not matter. Null stands for an unknown element, which Set and
// DeleteValue turn into UnknownElement and Shown passes over.
const Element* FindElement(const std::string& name) {
    for (const auto& e : Elements())
        if (text::IEquals(e.name, name)) return &e;
    return nullptr;
}

// Digits are not accepted: "ON" gives true, while "1" gives nothing.
std::optional<bool> ParseBoolean(const std::string& value) {
    std::string v = text::Lower(value);
    if (v == "yes" || v == "on" || v == "true") return true;
    if (v == "no" || v == "off" || v == "false") return false;
    return std::nullopt;
}

// The value as the store keeps it, or nothing when bcdedit would refuse it.
std::optional<std::string> Stored(const Element& e, const std::string& value) {
    // Brings the accepted spellings of a value to one form, so that the document holds the same
    // text however the user typed it: "on" becomes "Yes".
    switch (e.kind) {
        case Kind::Boolean: {
            auto b = ParseBoolean(value);
            if (!b) return std::nullopt;
            return std::string(*b ? "Yes" : "No");
        }
        case Kind::Choice:
            // The table's spelling is kept, not the user's: "enhanced" is stored as "Enhanced".
            for (const char* c : e.choices)
                if (text::IEquals(c, value)) return std::string(c);
            return std::nullopt;
        case Kind::Integer: {
            // Hexadecimal input ends up as decimal text, "0x10" as "16". The limit is that of the
            // 64-bit type; there is no narrower range per element.
            auto n = text::ParseUnsigned(value, UINT64_MAX);
            if (!n) return std::nullopt;
            return std::to_string(*n);
        }
        case Kind::Text:
            // Taken as it is, even when empty; references to other entries are not looked up.
            return value;
    }
    // Reached only by a Kind outside the four cases, as each of them returns.
    return std::nullopt;
}

// Reads the value through ParseBoolean, so a "true" that a document carries in place of "Yes" is
// also shown as "Sí". Unknown elements, other kinds and booleans it cannot read appear as they are
// stored.
std::string Shown(const std::string& name, const std::string& value) {
    const Element* e = FindElement(name);
    if (e && e->kind == Kind::Boolean) {
        if (auto b = ParseBoolean(value)) return *b ? "Sí" : "No";
    }
    return value;
}

// ---------------------------------------------------------------- entries

// The entry's key in the "bcd" member: {current} and {default} name the
// running system's loader.
std::optional<std::string> FindEntry(const JsonValue& doc, const std::string& id) {
    // Returns the key as the document spells it, because the callers index the document with it
    // and that lookup is case-sensitive. Without a "bcd" object no entry is found.
    auto bcd = doc.find("bcd");
    if (bcd == doc.end() || !bcd->is_object()) return std::nullopt;
    // Replaced before the search, so "{default}" reaches the "{current}" entry and is not itself
    // looked for as a key.
    std::string wanted = text::IEquals(id, "{default}") ? "{current}" : id;
    // A walk over the keys and not a find, since "{CURRENT}" must match "{current}".
    for (const auto& [key, body] : bcd->items()) {
        (void)body;
        if (text::IEquals(key, wanted)) return key;
    }
    return std::nullopt;
}

std::string Title(const std::string& id) {
    if (text::IEquals(id, "{bootmgr}")) return "Administrador de arranque de Windows";
    if (text::IEquals(id, "{current}")) return "Cargador de arranque de Windows";
    return "Entrada";
}

std::string Block(const std::string& id, const JsonValue& entry) {
    std::string title = Title(id);
    // The rule under the title is as long as the title in characters.
    std::size_t chars = 0;
    // UTF-8 continuation bytes have 10 as their top two bits and are left out, so a two-byte
    // letter such as "í" counts once.
    for (unsigned char c : title)
        if ((c & 0xC0) != 0x80) ++chars;
    std::string out = "\r\n" + title + "\r\n" + std::string(chars, '-') + "\r\n";
    // An entry that is not an object still gets its heading.
    if (!entry.is_object()) return out;
    for (const auto& [name, value] : entry.items()) {
        // Elements held as something other than a string are not printed.
        if (!value.is_string()) continue;
        std::string label = name == "identifier" ? "identificador" : name;
        // Values start in column 25: "identificador" has 13 letters and gets 11 blanks. A name of
        // 24 or more characters gets a single blank, which keeps it apart from its value.
        if (label.size() < 24)
            label.resize(24, ' ');
        else
            label += ' ';
        out += label + Shown(name, value.get<std::string>()) + "\r\n";
    }
    return out;
}

// Takes the whole argument list, with the switch at index 0 and an optional selector at 1. The
// list is empty when the tool is run without arguments, which counts as "active".
CommandOutput Enum(const std::vector<std::string>& args) {
    if (args.size() > 2) return BadCommand();
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        // The rights are part of the machine document, so they can be checked only inside the
        // read.
        if (!IsAdmin(doc)) return Denied();
        std::vector<std::string> ids;
        std::string which = args.size() == 2 ? args[1] : "active";
        if (text::IEquals(which, "active")) {
            // Fixes the printing order, boot manager first, whatever the order in the document. An
            // entry that does not exist is left out without an error, so the output may be empty
            // and the exit code still 0.
            for (const char* id : {"{bootmgr}", "{current}"})
                if (auto key = FindEntry(doc, id)) ids.push_back(*key);
        } else if (text::IEquals(which, "all")) {
            // Here the document's own order holds. The comma expression marks `body` as used and
            // keeps the loop to one statement.
            if (auto bcd = doc.find("bcd"); bcd != doc.end() && bcd->is_object())
                for (const auto& [key, body] : bcd->items()) (void)body, ids.push_back(key);
        } else if (auto key = FindEntry(doc, which)) {
            ids.push_back(*key);
        } else {
            return BadEntry();
        }
        std::string out;
        // at() throws on a missing key, but these ids were taken from this same document within
        // this read.
        for (const auto& id : ids) out += Block(id, doc.at("bcd").at(id));
        return Ok(out);
    });
}

CommandOutput Set(const std::vector<std::string>& args) {
    // The identifier is required: "/set {current} nx OptIn" makes four arguments, and the form
    // without "{current}" is a bad command.
    if (args.size() != 4) return BadCommand();
    // Looked up before the write because the table does not depend on the document. An unknown
    // name is not reported yet: missing rights and a bad entry come first.
    const Element* e = FindElement(args[2]);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        // The order of the checks decides which error is printed when several apply: rights,
        // entry, element, value. The document is changed after the last of them, so a refused
        // command leaves it as it was.
        if (!IsAdmin(doc)) return Denied();
        auto key = FindEntry(doc, args[1]);
        if (!key) return BadEntry();
        if (!e) return UnknownElement();
        auto value = Stored(*e, args[3]);
        if (!value) return BadValue();
        // Written under the table's lower-case name, so "NX" and "nx" reach the same member.
        doc["bcd"][*key][e->name] = *value;
        return Ok(kDone);
    });
}

CommandOutput DeleteValue(const std::vector<std::string>& args) {
    if (args.size() != 3) return BadCommand();
    const Element* e = FindElement(args[2]);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Denied();
        auto key = FindEntry(doc, args[1]);
        if (!key) return BadEntry();
        if (!e) return UnknownElement();
        JsonValue& entry = doc["bcd"][*key];
        // Holds a copy of the name so that the erase can wait until the loop is over; erasing
        // inside it would invalidate the iterator.
        std::optional<std::string> present;
        for (const auto& [name, value] : entry.items()) {
            (void)value;
            // The document may spell the element in another letter case than the table, and erase
            // needs the exact key.
            if (text::IEquals(name, e->name)) present = name;
        }
        // The element is known but this entry does not have it. That is an error with a text of
        // its own, apart from UnknownElement.
        if (!present) return Fail("Error al eliminar el elemento.\r\nNo se encontró el elemento.\r\n");
        entry.erase(*present);
        return Ok(kDone);
    });
}

CommandOutput RunBcdEdit(const std::vector<std::string>& args, ToolContext&) {
    // `args` starts with the switch, not with the program's name. Without arguments the tool lists
    // the active entries, like a bare "/enum".
    if (args.empty()) return Enum(args);
    // Lower-cased for the comparison only; the handlers get the arguments as typed, so a text
    // value keeps its capitals.
    std::string command = text::Lower(args[0]);
    if (command == "/enum") return Enum(args);
    if (command == "/set") return Set(args);
    if (command == "/deletevalue") return DeleteValue(args);
    return BadCommand();
}

// Nothing refers to this object by name; it is there for its constructor, which receives the
// tool's name and its function when the program's static objects are set up.
const ToolRegistrar kBcdEdit("bcdedit", &RunBcdEdit);

}  // namespace
}  // namespace kz::sim
