// The simulated reg.exe: add, query and delete over the machine's registry,
// with the output, messages and exit codes of a Spanish Windows (0 on
// success, 1 on any error).
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// Turns one argument list into an Options record, then runs it against the registry held in the
// machine's document. RunReg checks the operation word, expands the key through LongKey and lets
// ReadOptions fill in the switches before it calls Add, Query or Delete. Add and Delete work
// inside Machine::Write and Query inside Machine::Read, so the registry calls sit in a callback
// that receives the document. MakeData turns typed text into a RegData, and DataText with
// ValueLine turn one back into a printed line. Questions are answered from the input in
// ToolContext, and the question's text stays in the output whichever way it is answered.
const char* const kDone = "La operación se completó correctamente.\r\n";
const char* const kNotFound = "ERROR: El sistema no pudo encontrar la clave o el valor del Registro especificado.\r\n";
const char* const kDenied = "ERROR: Acceso denegado.\r\n";
const char* const kDefaultName = "(Predeterminado)";

// Failures put their text in the third field and leave the second, the normal output, empty. Paths
// that have already asked a question build CommandOutput by hand instead, so that the question is
// kept.
CommandOutput Fail(std::string message) {
    return CommandOutput{1, "", std::move(message)};
}

// The operation goes into the hint in capitals, so "add" gives "REG ADD /?".
CommandOutput Syntax(const std::string& op) {
    return Fail("ERROR: Sintaxis no válida.\r\nEscriba \"REG " + text::Upper(op) + " /?\" para ver la sintaxis.\r\n");
}

CommandOutput BadKey(const std::string& op) {
    return Fail("ERROR: Clave no válida.\r\nEscriba \"REG " + text::Upper(op) + " /?\" para ver la sintaxis.\r\n");
}

// The key as the user typed it, with its root written out in full (which is
// how reg.exe prints it back); nothing for an unknown root.
std::optional<std::string> LongKey(std::string key) {
    while (key.size() > 1 && key.back() == '\\') key.pop_back();
    // With no backslash, slash is npos and substr(0, npos) takes the whole key as the root.
    // Otherwise rest keeps its leading backslash, so it can be joined straight to the long root:
    // "hklm\Software\" loses its last backslash and becomes "HKEY_LOCAL_MACHINE\Software". Letter
    // case is ignored in the root and kept as typed in the path.
    std::size_t slash = key.find('\\');
    std::string root = text::Upper(key.substr(0, slash));
    std::string rest = slash == std::string::npos ? "" : key.substr(slash);
    if (root == "HKLM" || root == "HKEY_LOCAL_MACHINE") return "HKEY_LOCAL_MACHINE" + rest;
    if (root == "HKCU" || root == "HKEY_CURRENT_USER") return "HKEY_CURRENT_USER" + rest;
    if (root == "HKCR" || root == "HKEY_CLASSES_ROOT") return "HKEY_CLASSES_ROOT" + rest;
    if (root == "HKU" || root == "HKEY_USERS") return "HKEY_USERS" + rest;
    if (root == "HKCC" || root == "HKEY_CURRENT_CONFIG") return "HKEY_CURRENT_CONFIG" + rest;
    return std::nullopt;
}

// The has... flags tell a switch that was not given from one given with an empty value. They also
// let ReadOptions reject a repeated switch.
struct Options {
    std::string op;
    std::string key;       // as printed: long root + typed path
    bool hasName = false;  // /v
    std::string name;
    bool defaultValue = false;  // /ve
    bool allValues = false;     // /va
    bool hasType = false;
    std::string type;
    bool hasData = false;
    std::string data;
    bool hasSeparator = false;
    // Two characters, a backslash and a zero, not a NUL byte. It splits the data of REG_MULTI_SZ
    // in add.
    std::string separator = "\\0";
    bool force = false;
    bool recursive = false;  // query /s
    RegView view = RegView::Bit64;
};

// Reads the switches of one operation; false on a syntax error.
bool ReadOptions(const std::vector<std::string>& args, Options& o) {
    bool viewSet = false;
    for (std::size_t i = 2; i < args.size(); ++i) {
        std::string a = text::Lower(args[i]);
        // A switch may start with a slash or a dash. Any other word here is an error, which also
        // catches a value with spaces that was not quoted.
        if (a.empty() || (a[0] != '/' && a[0] != '-')) return false;
        a = a.substr(1);
        // Takes the next argument as the switch's value and moves i past it, so the loop does not
        // read it as a switch. The value is taken as it stands: "/v /f" names a value "/f" and
        // does not set force. A repeated switch or a missing value fails.
        auto value = [&](std::string& into, bool& flag) {
            if (flag || i + 1 >= args.size()) return false;
            into = args[++i];
            flag = true;
            return true;
        };
        if (a == "v") {
            if (!value(o.name, o.hasName)) return false;
        } else if (a == "ve") {
            if (o.defaultValue) return false;
            o.defaultValue = true;
        } else if (a == "va" && o.op == "delete") {
            if (o.allValues) return false;
            o.allValues = true;
        } else if (a == "t" && (o.op == "add" || o.op == "query")) {
            if (!value(o.type, o.hasType)) return false;
        } else if (a == "d" && o.op == "add") {
            if (!value(o.data, o.hasData)) return false;
        } else if (a == "s" && o.op == "add") {
            if (!value(o.separator, o.hasSeparator)) return false;
        } else if (a == "se" && o.op == "query") {
            if (!value(o.separator, o.hasSeparator)) return false;
        } else if (a == "s" && o.op == "query") {
            if (o.recursive) return false;
            o.recursive = true;
        } else if (a == "f" && (o.op == "add" || o.op == "delete")) {
            if (o.force) return false;
            o.force = true;
        } else if (a == "reg:32" || a == "reg:64") {
            // One flag covers both views, so "/reg:32 /reg:64" fails just as a repeated "/reg:32"
            // does. Checking o.view could not show this, since 64 bits is also the default.
            if (viewSet) return false;
            viewSet = true;
            o.view = a == "reg:32" ? RegView::Bit32 : RegView::Bit64;
        } else {
            return false;
        }
    }
    // /v, /ve and /va exclude one another, so at most one may be given. None is valid too, and the
    // operation then works on the key or, in add with /t or /d, on the default value.
    int naming = (o.hasName ? 1 : 0) + (o.defaultValue ? 1 : 0) + (o.allValues ? 1 : 0);
    return naming <= 1;
}

// reg.exe's own question, answered from standard input: "S" (Sí) goes on.
bool Confirmed(const ToolContext& ctx) {
    // The first letter after trimming decides, so "s", "Si" and "SÍ" all go on. Empty input counts
    // as a refusal, so a run without input or /f changes nothing once a question is asked.
    std::string_view in = text::Trim(ctx.input);
    return !in.empty() && (in[0] == 's' || in[0] == 'S');
}

// The data of /t and /d as a value; an error message otherwise.
std::optional<RegData> MakeData(const Options& o, std::string& error) {
    // Without /t the value is a plain string.
    RegType type = RegType::Sz;
    if (o.hasType) {
        std::string t = text::Upper(o.type);
        if (t == "REG_DWORD_LITTLE_ENDIAN") t = "REG_DWORD";
        // REG_NONE is tested by itself because TypeFromName's None also stands for an unknown name
        // in the next test. Merging the two would either refuse REG_NONE or accept any misspelt
        // type.
        if (t == "REG_NONE")
            type = RegType::None;
        else if (t.rfind("REG_", 0) == 0 && TypeFromName(t) != RegType::None)
            type = TypeFromName(t);
        else {
            error = "ERROR: Sintaxis no válida.\r\nEscriba \"REG ADD /?\" para ver la sintaxis.\r\n";
            return std::nullopt;
        }
    }
    RegData d;
    d.type = type;
    switch (type) {
        case RegType::Dword:
        case RegType::Qword: {
            // The limit follows the width of the type: 4294967296 is refused for a DWORD and fits
            // a QWORD. Leaving out /d stores 0.
            std::uint64_t max = type == RegType::Dword ? 0xFFFFFFFFull : ~0ull;
            auto n = o.hasData ? text::ParseUnsigned(text::Trim(o.data), max) : std::optional<std::uint64_t>(0);
            if (!n) {
                error = "ERROR: Sintaxis no válida. Especifique un valor numérico válido para '/d'.\r\n";
                return std::nullopt;
            }
            d.number = *n;
            break;
        }
        case RegType::Sz:
        case RegType::ExpandSz:
            d.text = o.data;
            break;
        case RegType::MultiSz: {
            // An empty separator falls back to the default. With an empty one, find would return 0
            // each time, rest would never get shorter and the loop would not end.
            std::string sep = o.separator.empty() ? "\\0" : o.separator;
            std::string rest = o.data;
            // Cuts the text at each separator: "a\0b" gives "a" and "b". Empty items in the middle
            // are kept, so "a\0\0b" gives three, while those at the end are dropped below, so
            // "a\0\0" gives just "a".
            while (!rest.empty()) {
                std::size_t p = rest.find(sep);
                d.list.push_back(rest.substr(0, p));
                if (p == std::string::npos) break;
                rest = rest.substr(p + sep.size());
            }
            while (!d.list.empty() && d.list.back().empty()) d.list.pop_back();
            break;
        }
        case RegType::Binary:
        case RegType::None: {
            std::string hex(text::Trim(o.data));
            // An odd number of digits gets a leading zero, so "abc" is read as the bytes 0a and
            // bc.
            if (hex.size() % 2 == 1) hex = "0" + hex;
            std::vector<unsigned char> bytes;
            if (!text::FromHex(hex, bytes)) {
                error = "ERROR: Sintaxis no válida. Especifique un valor hexadecimal válido para '/d'.\r\n";
                return std::nullopt;
            }
            d.bytes.assign(bytes.begin(), bytes.end());
            break;
        }
    }
    return d;
}

// Numbers come out in lowercase hex without padding, byte data in uppercase hex without a prefix.
// The separator matters for REG_MULTI_SZ alone and goes between items, not after the last.
std::string DataText(const RegData& d, const std::string& separator) {
    static const char* digits = "0123456789abcdef";
    switch (d.type) {
        case RegType::Dword:
        case RegType::Qword: {
            std::string hex;
            std::uint64_t v = d.number;
            // The loop body runs once even for 0, which gives "0x0" rather than a bare "0x".
            // Digits are produced from the lowest up, so each is inserted at the front: 255 gives
            // "0xff".
            do {
                hex.insert(hex.begin(), digits[v & 15]);
                v >>= 4;
            } while (v);
            return "0x" + hex;
        }
        case RegType::Sz:
        case RegType::ExpandSz:
            return d.text;
        case RegType::MultiSz: {
            std::string s;
            for (std::size_t i = 0; i < d.list.size(); ++i) {
                if (i) s += separator;
                s += d.list[i];
            }
            return s;
        }
        case RegType::Binary:
        case RegType::None:
            return text::Upper(text::ToHex(std::vector<unsigned char>(d.bytes.begin(), d.bytes.end())));
    }
    return "";
}

std::string ValueLine(const std::string& name, const RegData& d, const std::string& separator) {
    return "    " + (name.empty() ? std::string(kDefaultName) : name) + "    " + std::string(TypeName(d.type)) +
           "    " + DataText(d, separator) + "\r\n";
}

CommandOutput Add(const Options& o, const ToolContext& ctx) {
    std::string error;
    // Any of these switches means a value is written; without them the key alone is created. With
    // /t or /d but no /v the name stays empty, which is the default value.
    bool setsValue = o.hasName || o.defaultValue || o.hasType || o.hasData;
    std::optional<RegData> data;
    if (setsValue) {
        // The data is checked before Machine::Write is entered, so a bad type or number is
        // reported without touching the document, and before any question.
        data = MakeData(o, error);
        if (!data) return Fail(error);
    }
    std::string name = o.hasName ? o.name : "";
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        CommandOutput out;
        if (!setsValue) {
            RegStatus st = registry::CreateKey(doc, o.key, o.view);
            if (st == RegStatus::AccessDenied) return Fail(kDenied);
            if (st != RegStatus::Ok) return BadKey("add");
            return CommandOutput{0, kDone, ""};
        }
        // The question is asked only when the value already exists and /f is absent, so a new
        // value needs no input.
        if (!o.force && registry::GetValue(doc, o.key, name, o.view)) {
            out.out = "¿Desea sobrescribir el valor existente " + (name.empty() ? std::string(kDefaultName) : name) +
                      " (Sí/No)? ";
            if (!Confirmed(ctx)) {
                out.out += "La operación se canceló.\r\n";
                out.exitCode = 1;
                return out;
            }
        }
        RegStatus st = registry::SetValue(doc, o.key, name, *data, o.view);
        // The question, if there was one, stays in the normal output while the error goes in the
        // third field. Fail would lose it.
        if (st == RegStatus::AccessDenied) return CommandOutput{1, out.out, kDenied};
        if (st != RegStatus::Ok) return BadKey("add");
        out.out += kDone;
        return out;
    });
}

// Appends to out, which is shared by the whole recursion. types is read only when filterByType is
// true; the filter drops values, not keys.
void QueryKey(const JsonValue& doc, const Options& o, const std::string& key, bool filterByType,
              const std::vector<RegType>& types, std::string& out) {
    std::vector<RegNamedValue> values = registry::Values(doc, key, o.view);
    std::string sep = o.hasSeparator ? o.separator : "\\0";
    std::string lines;
    for (const auto& v : values) {
        if (filterByType) {
            bool match = false;
            for (RegType t : types) match = match || t == v.data.type;
            if (!match) continue;
        }
        lines += ValueLine(v.name, v.data, sep);
    }
    std::vector<std::string> subs = registry::SubKeys(doc, key, o.view);
    // The recursive form prints a heading for each key visited, even one with no matching values.
    // The plain form prints the heading only when there are value lines, then lists the full paths
    // of the direct subkeys.
    if (o.recursive) {
        out += "\r\n" + key + "\r\n" + lines;
        for (const auto& s : subs) QueryKey(doc, o, key + "\\" + s, filterByType, types, out);
        return;
    }
    if (!lines.empty()) out += "\r\n" + key + "\r\n" + lines;
    out += "\r\n";
    for (const auto& s : subs) out += key + "\\" + s + "\r\n";
}

CommandOutput Query(const Options& o) {
    std::vector<RegType> types;
    if (o.hasType) {
        for (const auto& t : text::Split(o.type, ',')) {
            RegType rt = TypeFromName(t);
            // TypeFromName gives None for a name it does not know, so None is accepted only when
            // the text really is REG_NONE. One bad entry in the comma list fails the whole query.
            if (rt == RegType::None && !text::IEquals(text::Trim(t), "REG_NONE")) return Syntax("query");
            types.push_back(rt);
        }
    }
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        if (!registry::KeyExists(doc, o.key, o.view)) return Fail(kNotFound);
        std::string sep = o.hasSeparator ? o.separator : "\\0";
        if (o.hasName || o.defaultValue) {
            std::string name = o.hasName ? o.name : "";
            auto v = registry::GetValue(doc, o.key, name, o.view);
            // A missing named value is an error, but a missing default value asked for with /ve
            // prints a placeholder line and exits with 0.
            if (!v && !o.defaultValue) return Fail(kNotFound);
            std::string out = "\r\n" + o.key + "\r\n";
            if (v)
                out += ValueLine(name, *v, sep);
            else
                out += std::string("    ") + kDefaultName + "    REG_SZ    (valor no establecido)\r\n";
            out += "\r\n";
            return CommandOutput{0, out, ""};
        }
        std::string out;
        QueryKey(doc, o, o.key, o.hasType, types, out);
        // Added here rather than in QueryKey, so that it appears once after the whole tree and not
        // after each key.
        if (o.recursive) out += "\r\n";
        return CommandOutput{0, out, ""};
    });
}

CommandOutput Delete(const Options& o, const ToolContext& ctx) {
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!registry::KeyExists(doc, o.key, o.view)) return Fail(kNotFound);
        CommandOutput out;
        if (o.hasName || o.defaultValue) {
            std::string name = o.hasName ? o.name : "";
            // A missing value is reported before the question, so the user is not asked to confirm
            // a deletion that cannot happen.
            if (!registry::GetValue(doc, o.key, name, o.view)) return Fail(kNotFound);
            if (!o.force) {
                out.out = "¿Eliminar el valor del Registro " + (name.empty() ? std::string(kDefaultName) : name) +
                          " (Sí/No)? ";
                if (!Confirmed(ctx)) return CommandOutput{1, out.out + "La operación se canceló.\r\n", ""};
            }
            RegStatus st = registry::DeleteValue(doc, o.key, name, o.view);
            if (st == RegStatus::AccessDenied) return CommandOutput{1, out.out, kDenied};
            if (st != RegStatus::Ok) return CommandOutput{1, out.out, kNotFound};
            out.out += kDone;
            return out;
        }
        if (o.allValues) {
            if (!o.force) {
                out.out = "¿Eliminar todos los valores de la clave del Registro " + o.key + " (Sí/No)? ";
                if (!Confirmed(ctx)) return CommandOutput{1, out.out + "La operación se canceló.\r\n", ""};
            }
            // The key itself stays. With no values the loop does nothing and success is still
            // printed.
            for (const auto& v : registry::Values(doc, o.key, o.view)) {
                RegStatus st = registry::DeleteValue(doc, o.key, v.name, o.view);
                if (st == RegStatus::AccessDenied) return CommandOutput{1, out.out, kDenied};
            }
            out.out += kDone;
            return out;
        }
        // Reached only when no value switch was given, so the target is now the key itself.
        if (!o.force) {
            out.out = "¿Eliminar permanentemente la clave del Registro " + o.key + " (Sí/No)? ";
            if (!Confirmed(ctx)) return CommandOutput{1, out.out + "La operación se canceló.\r\n", ""};
        }
        RegStatus st = registry::DeleteKey(doc, o.key, o.view, true);
        if (st == RegStatus::AccessDenied) return CommandOutput{1, out.out, kDenied};
        if (st != RegStatus::Ok) return CommandOutput{1, out.out, kNotFound};
        out.out += kDone;
        return out;
    });
}

// args starts at the operation, without the program name. The order of checks decides which error
// wins: operation, missing key, unknown root, then switches.
CommandOutput RunReg(const std::vector<std::string>& args, ToolContext& ctx) {
    if (args.empty()) return Fail("ERROR: Sintaxis no válida.\r\nEscriba \"REG /?\" para ver la sintaxis.\r\n");
    Options o;
    o.op = text::Lower(args[0]);
    if (o.op != "add" && o.op != "query" && o.op != "delete")
        return Fail("ERROR: Operación no válida.\r\nEscriba \"REG /?\" para ver la sintaxis.\r\n");
    if (args.size() < 2) return Syntax(o.op);
    auto key = LongKey(args[1]);
    if (!key) return BadKey(o.op);
    o.key = *key;
    if (!ReadOptions(args, o)) return Syntax(o.op);
    if (o.op == "add") return Add(o, ctx);
    if (o.op == "query") return Query(o);
    return Delete(o, ctx);
}

// Ties the command word "reg" to RunReg. Nothing else here refers to this object.
const ToolRegistrar kReg("reg", &RunReg);

}  // namespace
}  // namespace kz::sim
