// The simulated netsh.exe: the TCP global settings, the TCP window-scaling
// heuristics and the Teredo client, the parts of netsh the catalog uses:
//   netsh int[erface] tcp set global <name>=<value> ...   netsh int tcp show global
//   netsh int[erface] tcp set heuristics [wsh=]<value>    netsh int tcp show heuristics
//   netsh int[erface] teredo set state [type=]<value> ... netsh int teredo show state
// Windows keeps these outside the registry (in the network store), so the
// machine keeps them in its "netsh" member; "default" puts back the factory
// value of the seed. Output as a Spanish Windows prints it; exit code 0 on
// success and 1 on any error; the set commands need elevation.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "core/base/json.h"
#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

const char* const kOk = "Aceptar.\r\n\r\n";
const char* const kElevation = "La operación solicitada requiere elevación (Ejecutar como administrador).\r\n\r\n";
const char* const kBadParameter = "El parámetro es incorrecto.\r\n\r\n";

CommandOutput Done() {
    return CommandOutput{0, kOk, ""};
}
CommandOutput Fail(std::string text) {
    return CommandOutput{1, std::move(text), ""};
}

// Echoes the words as typed, joined by single spaces.
CommandOutput NotFound(const std::vector<std::string>& args) {
    std::string line;
    for (const std::string& a : args) line += (line.empty() ? "" : " ") + a;
    return Fail("No se encontró el siguiente comando: " + line + ".\r\n");
}

// netsh takes any unambiguous prefix of a context or command name; these are
// the abbreviations in use.
bool Word(const std::string& typed, std::initializer_list<const char*> names) {
    // Compares whole words without regard to case, so an abbreviation works only if the caller
    // lists it: "int" and "interface" are matched where both are given, "inter" is not.
    for (const char* n : names) {
        if (text::IEquals(typed, n)) return true;
    }
    return false;
}

// ------------------------------------------------------------ TCP globals

struct Setting {
    // Serves both as the name typed on the command line and as the key under "tcp_global", in the
    // machine and in the seed. Renaming an entry would cut it off from values already stored.
    const char* name;
    std::vector<const char*> words;  // allowed values; empty for a number
    // Both bounds are inclusive, and they are read only when words is empty.
    int min = 0, max = 0;
    const char* label;  // as "show global" prints it
};

// The order of the entries is the order ShowGlobal prints them in. The table is a function-local
// static that is never changed, so the pointers FindGlobal returns stay valid while SetGlobal
// holds them.
const std::vector<Setting>& Globals() {
    static const std::vector<Setting> table = {
        {"rss", {"disabled", "enabled", "default"}, 0, 0, "Estado de escalado del lado de recepción"},
        {"autotuninglevel",
         {"disabled", "highlyrestricted", "restricted", "normal", "experimental"},
         0,
         0,
         "Nivel de ajuste automático de la ventana de recepción"},
        {"congestionprovider", {"none", "ctcp", "default"}, 0, 0, "Proveedor de control de congestión de complemento"},
        {"ecncapability", {"disabled", "enabled", "default"}, 0, 0, "Capacidad ECN"},
        {"timestamps", {"disabled", "enabled", "default"}, 0, 0, "Marcas de tiempo RFC 1323"},
        {"initialrto", {}, 300, 3000, "RTO inicial"},
        {"rsc", {"disabled", "enabled", "default"}, 0, 0, "Estado de fusión de segmentos de recepción"},
        {"nonsackrttresiliency", {"disabled", "enabled", "default"}, 0, 0, "Resistencia RTT sin SACK"},
        {"maxsynretransmissions", {}, 2, 8, "Número máximo de retransmisiones SYN"},
        {"fastopen", {"disabled", "enabled", "default"}, 0, 0, "Apertura rápida"},
        {"fastopenfallback", {"disabled", "enabled", "default"}, 0, 0, "Reserva de apertura rápida"},
        {"hystart", {"disabled", "enabled", "default"}, 0, 0, "HyStart"},
        {"prr", {"disabled", "enabled", "default"}, 0, 0, "Reducción de tasa proporcional"},
        {"pacingprofile", {"off", "initialwindow", "slowstart", "always", "default"}, 0, 0, "Perfil de ritmo"},
    };
    return table;
}

// The typed letter case is ignored here, and SetGlobal stores under the table's spelling, so
// "RSS=enabled" and "rss=enabled" change one member. An unknown name gives null.
const Setting* FindGlobal(const std::string& name) {
    for (const Setting& s : Globals()) {
        if (text::IEquals(name, s.name)) return &s;
    }
    return nullptr;
}

// The factory value of a member of "netsh" (a path of member names).
JsonValue Factory(std::initializer_list<const char*> path) {
    // Walks down from the seed's "netsh" member one name at a time: {"tcp_global", "rss"} ends at
    // netsh.tcp_global.rss. A step that is absent, or whose parent is not an object, gives a null
    // value, which callers must expect. The result is a copy, so changing it leaves the seed
    // alone.
    const JsonValue& seed = Machine::Seed();
    if (!seed.is_object() || !seed.contains("netsh")) return JsonValue();
    const JsonValue* node = &seed["netsh"];
    for (const char* p : path) {
        if (!node->is_object() || !node->contains(p)) return JsonValue();
        node = &(*node)[p];
    }
    return *node;
}

// The value to store for a typed one: a number, a word of the table (lower
// case), or the factory value for "default". Nothing when it is not valid.
std::optional<JsonValue> GlobalValue(const Setting& s, const std::string& typed) {
    // The lower-case form is what gets stored as well as compared, so "Enabled" is kept as
    // "enabled".
    const std::string v = text::Lower(typed);
    // An empty word list marks a numeric setting.
    if (s.words.empty()) {
        if (v == "default") return Factory({"tcp_global", s.name});
        // Six digits at most keep std::stoi within int, so it cannot throw for size, and the digit
        // test refuses signs and spaces. The range comes next: for initialrto, 3000 passes and
        // 3001 does not.
        if (v.empty() || v.size() > 6 || !std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; }))
            return std::nullopt;
        const int n = std::stoi(v);
        if (n < s.min || n > s.max) return std::nullopt;
        return JsonValue(n);
    }
    // A word missing from the list is refused, "default" included: autotuninglevel does not list
    // it, so autotuninglevel=default ends as a bad parameter.
    for (const char* w : s.words) {
        if (v != w) continue;
        // congestionprovider's "default" is itself the shown value.
        if (v == "default" && std::string(s.name) != "congestionprovider") {
            JsonValue f = Factory({"tcp_global", s.name});
            // When the seed has no value for the setting, the word "default" itself is stored.
            return f.is_null() ? JsonValue(v) : f;
        }
        return JsonValue(v);
    }
    return std::nullopt;
}

// Strings and integers are printed; a null or a value of any other type gives an empty string, so
// its row shows only the label.
std::string Text(const JsonValue& v) {
    if (v.is_string()) return v.get<std::string>();
    if (v.is_number_integer()) return std::to_string(v.get<std::int64_t>());
    return "";
}

std::string Row(const std::string& label, const std::string& value, std::size_t width) {
    std::string out = label;
    // Labels are padded by characters, not bytes (they hold accented letters).
    std::size_t chars = 0;
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted: "Reducción" has
    // 10 bytes but counts as 9.
    for (unsigned char c : label) chars += (c & 0xC0) != 0x80;
    // The test also protects the subtraction, which is unsigned and would wrap to a huge count for
    // a label longer than width.
    if (chars < width) out.append(width - chars, ' ');
    return out + " : " + value + "\r\n";
}

// Checks the whole command line before opening the machine, so one bad pair means none is applied.
// `from` is the index of the first pair.
CommandOutput SetGlobal(const std::vector<std::string>& args, std::size_t from) {
    if (from >= args.size()) return Fail(kBadParameter);
    std::vector<std::pair<const Setting*, JsonValue>> changes;
    for (std::size_t i = from; i < args.size(); ++i) {
        const std::size_t eq = args[i].find('=');
        // A value without a name is refused here, while the heuristics and Teredo commands accept
        // one.
        if (eq == std::string::npos) return Fail(kBadParameter);
        const Setting* s = FindGlobal(args[i].substr(0, eq));
        if (!s) return Fail(kBadParameter);
        auto value = GlobalValue(*s, args[i].substr(eq + 1));
        if (!value) return Fail(kBadParameter);
        changes.emplace_back(s, *value);
    }
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        // Syntax has been checked by now, so a bad parameter is reported as such even to a caller
        // without elevation.
        if (!IsAdmin(doc)) return Fail(kElevation);
        // [] creates absent members, and the next line replaces anything that is not an object so
        // that the names below can be set on it.
        JsonValue& g = doc["netsh"]["tcp_global"];
        if (!g.is_object()) g = JsonValue::object();
        // Applied in the order typed, so the last one wins when a name is repeated: "rss=enabled
        // rss=disabled" stores disabled.
        for (const auto& [s, v] : changes) g[s->name] = v;
        return Done();
    });
}

CommandOutput ShowGlobal() {
    return Machine::Read([](const JsonValue& doc) -> CommandOutput {
        // Stays null unless both "netsh" and "tcp_global" are present as objects.
        const JsonValue* g = nullptr;
        if (auto n = doc.find("netsh"); n != doc.end() && n->is_object()) {
            if (auto t = n->find("tcp_global"); t != n->end() && t->is_object()) g = &*t;
        }
        std::string out =
            "Consultando el estado activo...\r\n\r\nParámetros globales TCP\r\n"
            "----------------------------------------------\r\n";
        for (const Setting& s : Globals()) {
            // The fallback is per setting, so a machine that has stored only some of them shows
            // the factory value for the rest.
            JsonValue v = g && g->contains(s.name) ? (*g)[s.name] : Factory({"tcp_global", s.name});
            out += Row(s.label, Text(v), 54);
        }
        return CommandOutput{0, out + "\r\n", ""};
    });
}

// ------------------------------------------------------------ heuristics

CommandOutput SetHeuristics(const std::vector<std::string>& args, std::size_t from) {
    if (from >= args.size()) return Fail(kBadParameter);
    // Stays empty when no wsh value is given, which the write below must tell apart from a given
    // one.
    std::optional<std::string> wsh;
    for (std::size_t i = from; i < args.size(); ++i) {
        std::string a = text::Lower(args[i]);
        // A value without a tag counts as wsh, so "enabled" and "wsh=enabled" mean the same.
        std::string tag = "wsh";
        if (auto eq = a.find('='); eq != std::string::npos) {
            tag = a.substr(0, eq);
            a = a.substr(eq + 1);
        }
        if (a != "disabled" && a != "enabled" && a != "default") return Fail(kBadParameter);
        // forcews only changes how the heuristics treat blocked profiles.
        if (tag == "wsh") {
            // A second wsh value is an error, even if it repeats the first, as in "enabled
            // wsh=enabled".
            if (wsh) return Fail(kBadParameter);
            wsh = a;
        } else if (tag != "forcews") {
            return Fail(kBadParameter);
        }
    }
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Fail(kElevation);
        // With forcews alone there is nothing to store: the command still needs elevation and
        // succeeds without a change.
        if (wsh) {
            // "default" is resolved now, so the machine keeps an actual state: the seed's word, or
            // "disabled" when the seed has none.
            JsonValue f = Factory({"tcp_heuristics"});
            doc["netsh"]["tcp_heuristics"] =
                *wsh == "default" ? (f.is_string() ? f : JsonValue("disabled")) : JsonValue(*wsh);
        }
        return Done();
    });
}

CommandOutput ShowHeuristics() {
    return Machine::Read([](const JsonValue& doc) -> CommandOutput {
        // Starts from the factory value, which the machine's own replaces when there is one.
        JsonValue v = Factory({"tcp_heuristics"});
        if (auto n = doc.find("netsh"); n != doc.end() && n->is_object() && n->contains("tcp_heuristics"))
            v = (*n)["tcp_heuristics"];
        std::string out =
            "Parámetros de heurística de escalado de ventana TCP\r\n"
            "----------------------------------------------\r\n";
        out += Row("Heurística de escalado de ventana", Text(v), 34);
        return CommandOutput{0, out + "\r\n", ""};
    });
}

// ------------------------------------------------------------ Teredo

CommandOutput SetTeredoState(const std::vector<std::string>& args, std::size_t from) {
    if (from >= args.size()) return Fail(kBadParameter);
    // Positional values follow the tag order of the command.
    static const char* const kTags[] = {"type", "servername", "refreshinterval", "clientport"};
    // The changes are gathered here and merged only once all arguments have passed, so an error
    // leaves the machine as it was.
    JsonValue changes = JsonValue::object();
    // Counts tagged arguments too, so a bare value takes the tag of its place on the line: in
    // "client servername=x 30", 30 is third and becomes refreshinterval.
    std::size_t position = 0;
    for (std::size_t i = from; i < args.size(); ++i) {
        std::string tag, value = args[i];
        if (auto eq = value.find('='); eq != std::string::npos) {
            tag = text::Lower(value.substr(0, eq));
            value = value.substr(eq + 1);
        } else {
            // Keeps the index within kTags. Only bare values are limited this way; a tagged one
            // may come later in the line.
            if (position >= 4) return Fail(kBadParameter);
            tag = kTags[position];
        }
        ++position;
        const std::string v = text::Lower(value);
        if (tag == "type") {
            if (v != "disabled" && v != "client" && v != "enterpriseclient" && v != "server" && v != "default")
                return Fail(kBadParameter);
            // "default" is kept as the word itself here, while the other tags replace it with the
            // factory value.
            changes["type"] = v;
        } else if (tag == "servername") {
            if (value.empty()) return Fail(kBadParameter);
            // Uses value and not v, so the server name keeps the letter case it was typed in; v
            // serves only to recognise "default".
            changes["server"] = v == "default" ? Factory({"teredo", "server"}) : JsonValue(value);
        } else if (tag == "refreshinterval" || tag == "clientport") {
            // The document's member names differ from the tags, and ShowTeredoState looks them up
            // in this spelling.
            const char* member = tag == "refreshinterval" ? "refresh_interval" : "client_port";
            if (v == "default") {
                changes[member] = Factory({"teredo", member});
            } else if (!v.empty() && v.size() <= 5 &&
                       std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; })) {
                // Five digits at most always fit an int, so std::stoi cannot go out of range.
                changes[member] = std::stoi(v);
            } else {
                return Fail(kBadParameter);
            }
        } else {
            return Fail(kBadParameter);
        }
    }
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Fail(kElevation);
        JsonValue& t = doc["netsh"]["teredo"];
        if (!t.is_object()) t = JsonValue::object();
        // Members the command did not mention keep their stored values.
        for (const auto& item : changes.items()) t[item.key()] = item.value();
        // The state follows from the type, so changing only the server or the port leaves it
        // alone.
        if (changes.contains("type")) {
            // A disabled client is offline; an enabled one waits for traffic.
            const std::string type = changes["type"].get<std::string>();
            // Any type but "disabled", "default" included, takes the seed's state, or "dormant"
            // when the seed has no string there.
            JsonValue factory = Factory({"teredo", "state"});
            t["state"] =
                type == "disabled" ? JsonValue("offline") : (factory.is_string() ? factory : JsonValue("dormant"));
        }
        return Done();
    });
}

CommandOutput ShowTeredoState() {
    return Machine::Read([](const JsonValue& doc) -> CommandOutput {
        // Works on a copy of the factory settings and lays the machine's members over it, so one
        // the machine has never stored still shows its factory value.
        JsonValue t = Factory({"teredo"});
        if (!t.is_object()) t = JsonValue::object();
        if (auto n = doc.find("netsh"); n != doc.end() && n->is_object()) {
            if (auto s = n->find("teredo"); s != n->end() && s->is_object()) {
                for (const auto& item : s->items()) t[item.key()] = item.value();
            }
        }
        // A member absent from both sources gives an empty string, so the row is still printed.
        auto text = [&](const char* m) { return t.contains(m) ? Text(t[m]) : std::string(); };
        std::string out = "Parámetros de Teredo\r\n---------------------------------------------\r\n";
        out += Row("Tipo", text("type"), 35);
        out += Row("Nombre del servidor", text("server"), 35);
        out += Row("Intervalo de actualización del cliente", text("refresh_interval") + " segundos", 35);
        out += Row("Puerto del cliente", text("client_port"), 35);
        out += Row("Estado", text("state"), 35);
        return CommandOutput{0, out + "\r\n", ""};
    });
}

// ------------------------------------------------------------ resets

// "netsh winsock reset" and "netsh int ip reset": the catalog and the stack
// go back to their installed state at the next start, which the machine
// does not model; both need elevation.
CommandOutput Reset(bool winsock) {
    // Read is enough, since the document is consulted only for the caller's elevation and nothing
    // in it changes.
    return Machine::Read([winsock](const JsonValue& doc) {
        if (!IsAdmin(doc)) return Fail(kElevation);
        if (winsock)
            return CommandOutput{0,
                                 "\r\nRestablecimiento correcto del catálogo de Winsock.\r\n"
                                 "Debe reiniciar el equipo para completar el restablecimiento.\r\n\r\n",
                                 ""};
        return CommandOutput{0,
                             "Restableciendo Compartimento, Aceptar.\r\nRestableciendo Interfaz, Aceptar.\r\n"
                             "Restableciendo Dirección de unidifusión, Aceptar.\r\nRestableciendo Ruta, Aceptar.\r\n"
                             "Restablecer, Aceptar.\r\nReinicie el equipo para completar esta acción.\r\n\r\n",
                             ""};
    });
}

// ------------------------------------------------------------ dispatch

CommandOutput RunNetsh(const std::vector<std::string>& args, ToolContext&) {
    // The resets have only two or three words, so they must be matched before the test for four
    // words below, which would answer them as not found.
    if (args.size() == 2 && Word(args[0], {"winsock"}) && Word(args[1], {"reset"})) return Reset(true);
    if (args.size() == 3 && Word(args[0], {"int", "interface"}) && Word(args[1], {"ip", "ipv4"}) &&
        Word(args[2], {"reset"}))
        return Reset(false);
    // From here on args[1] to args[3] exist.
    if (args.size() < 4 || !Word(args[0], {"int", "interface"})) return NotFound(args);
    const std::string& context = args[1];
    const std::string& verb = args[2];
    const std::string& object = args[3];
    const bool set = Word(verb, {"set"});
    const bool show = Word(verb, {"show", "sh"});
    if (Word(context, {"tcp"})) {
        if (Word(object, {"global"})) {
            // 4 is the index of the first word after the object. It may lie past the end, as in
            // "int tcp set global", and the set functions then answer with a bad parameter.
            if (set) return SetGlobal(args, 4);
            // A show command with extra words is not accepted; it falls through to the final
            // NotFound, as does an unknown verb, object or context.
            if (show && args.size() == 4) return ShowGlobal();
        } else if (Word(object, {"heuristics"})) {
            if (set) return SetHeuristics(args, 4);
            if (show && args.size() == 4) return ShowHeuristics();
        }
    } else if (Word(context, {"teredo"}) && Word(object, {"state"})) {
        if (set) return SetTeredoState(args, 4);
        if (show && args.size() == 4) return ShowTeredoState();
    }
    return NotFound(args);
}

const ToolRegistrar kNetsh{"netsh", &RunNetsh};

}  // namespace
}  // namespace kz::sim
