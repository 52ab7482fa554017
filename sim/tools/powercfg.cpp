// The simulated powercfg.exe over the machine's power schemes ("power" in the
// machine document), printing what a Spanish Windows prints, with its exit
// codes (0 on success, 1 on any error).
//
// Where the values live: "power"."schemes".<scheme>."settings".<subgroup>.
// <setting> {"ac", "dc"} holds every index. Windows also keeps an index the
// user changed in the registry, as "ACSettingIndex"/"DCSettingIndex" of
// HKLM\...\Power\User\PowerSchemes\<scheme>\<subgroup>\<setting>; powercfg keeps that
// registry view in step: every change writes it there, and an index back at
// the scheme's factory value (the seed's) leaves no entry behind. Reads take
// the registry entry first, so both views always agree.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "sim/commands.h"
#include "sim/facts.h"
#include "sim/machine.h"
#include "sim/registry.h"
#include "sim/text.h"

namespace kz::sim {
namespace {

// Turns a powercfg command line into lookups and edits of the machine document. RunPowerCfg picks
// a handler, and the handler checks its arguments before it enters Machine::Read or
// Machine::Write, where the rest of the work is done. Inside, the Find functions turn user text
// into the document's own keys, and a Target carries those keys to ReadIndex or WriteIndex, which
// deal with the registry view and the stored index together. Handlers should go through these two
// for an index, because touching one view alone would let the two drift apart.
constexpr const char* kPowerKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power";
constexpr const char* kUserSchemesKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\User\\PowerSchemes";
constexpr const char* kSettingsKey = "HKLM\\SYSTEM\\CurrentControlSet\\Control\\Power\\PowerSettings";

const char* const kInvalidParameters = "Parámetros no válidos -- pruebe \"/?\" para obtener ayuda\r\n";
const char* const kDoesNotExist = "El plan de energía, el subgrupo o la configuración especificados no existen.\r\n";
const char* const kNoPermission =
    "No se puede realizar la operación. Es posible que no tenga permiso para realizar esta operación.\r\n";

// Success text goes in the second slot and Fail's message in the third. Neither adds a line end,
// so the text passed in must carry its own "\r\n".
CommandOutput Ok(std::string out = "") {
    return CommandOutput{0, std::move(out), ""};
}
CommandOutput Fail(const std::string& message) {
    return CommandOutput{1, "", message};
}

// Accepts just the 36-character form without braces, with dashes at positions 8, 13, 18 and 23 and
// hex digits of either case elsewhere.
bool IsGuid(const std::string& s) {
    if (s.size() != 36) return false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // The cast matters because isxdigit is undefined for negative char values, which bytes of
        // accented UTF-8 text can be.
        if (dash ? c != '-' : !std::isxdigit(static_cast<unsigned char>(c))) return false;
    }
    return true;
}

// Pads to eight digits, so 600 prints as 0x00000258; the ten characters and the terminator fit the
// buffer for every 32-bit value.
std::string Hex8(std::uint32_t v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08x", v);
    return buf;
}

std::string Index3(unsigned v) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%03u", v);
    return buf;
}

// ----------------------------------------------------------- setting facts

// What powercfg /query shows of a setting: a range, or a list of choices.
struct SettingFacts {
    std::uint32_t min = 0;
    std::uint32_t max = 0xFFFFFFFFu;
    std::uint32_t step = 1;
    const char* units = "";
    std::vector<const char*> choices;  // index -> friendly name; empty for a range
};

SettingFacts Range(std::uint32_t min, std::uint32_t max, const char* units) {
    return SettingFacts{min, max, 1, units, {}};
}
// The position of a name in the list is the index value it describes, so reordering or dropping a
// name changes what the stored numbers mean on screen.
SettingFacts Choices(std::vector<const char*> names) {
    return SettingFacts{0, 0, 0, "", std::move(names)};
}

// Compares with plain ==, so the setting must be spelled in lower case as here; any other spelling
// drops through to the default at the end. The facts shape what is printed and are not consulted
// when an index is written.
SettingFacts FactsOf(const std::string& setting) {
    const std::vector<const char*> kActions = {"No hacer nada", "Suspender", "Hibernar", "Apagar"};
    if (setting == "0e796bdb-100d-47d6-a2d5-f7d2daa51f51") return Choices({"No", "Sí"});
    if (setting == "309dce9b-bef4-4119-9921-a851fb12f0f4") return Choices({"Disponible", "En pausa"});
    if (setting == "12bbebe6-58d6-4636-95bb-3217ef867c1a")
        return Choices(
            {"Rendimiento máximo", "Ahorro de energía bajo", "Ahorro de energía medio", "Máximo ahorro de energía"});
    if (setting == "94ac6d29-73ce-41a6-809f-6363ba21b47e") return Choices({"Desactivado", "Activado"});
    if (setting == "bd3b718a-0680-4d9d-8ab2-e1d2b4ac806d")
        return Choices({"Deshabilitar", "Habilitar", "Solo temporizadores de reactivación importantes"});
    if (setting == "48e6b7a6-50f5-4782-a5d4-53bb8f07e226") return Choices({"Deshabilitado", "Habilitado"});
    if (setting == "5ca83367-6e45-459f-a27b-476b1d01c936") return Choices(kActions);
    if (setting == "7648efa3-dd9c-4e3e-b566-50f929386280")
        return Choices({"No hacer nada", "Suspender", "Hibernar", "Apagar", "Apagar la pantalla"});
    if (setting == "96996bc0-ad50-47ec-923b-6f41874dd9eb")
        return Choices({"No hacer nada", "Suspender", "Hibernar", "Apagar", "Apagar la pantalla"});
    // This list has no "No hacer nada", so it can't share kActions: index 1 is "Hibernar" here but
    // "Suspender" there.
    if (setting == "a7066653-8d6c-40a8-910e-a1f54b84c7e5") return Choices({"Suspender", "Hibernar", "Apagar"});
    if (setting == "ee12f906-d277-404b-b6da-e5fa1a576df5")
        return Choices({"Desactivado", "Ahorro de energía moderado", "Máximo ahorro de energía"});
    if (setting == "94d3a615-a899-4ac5-ae2b-e4d8f634367f") return Choices({"Pasivo", "Activo"});
    if (setting == "be337238-0d82-4146-a960-4f3749d470c7")
        return Choices({"Deshabilitado", "Habilitado", "Agresivo", "Habilitado eficiente", "Agresivo eficiente",
                        "Agresivo garantizado", "Agresivo garantizado eficiente"});
    if (setting == "5d76a2ca-e8c0-402f-a133-2158492d58ad")
        return Choices({"Habilitar inactividad", "Deshabilitar inactividad"});
    if (setting == "fbd9aa66-9553-4097-ba44-ed6e9d65eab8") return Choices({"Desactivado", "Activado"});
    if (setting == "03680956-93bc-4294-bba6-4e0f09bb717f")
        return Choices({"Permitir que el equipo entre en suspensión", "Impedir la inactividad para suspender",
                        "Permitir que el equipo entre en modo ausente"});
    if (setting == "34c7b99f-9a6d-4b3c-8dc7-b6693b78cef4")
        return Choices({"Optimizar la calidad del vídeo", "Equilibrado", "Optimizar el ahorro de energía"});
    if (setting == "637ea02f-bbcb-4015-8e2c-a1c7b9c0b546" || setting == "d8742dcb-3e6a-4b3c-b3fe-374623cdcf06")
        return Choices(kActions);
    if (setting == "893dee8e-2bef-41e0-89c6-b55d0929964c" || setting == "bc5038f7-23e0-4960-96da-33abaf5935ec" ||
        setting == "0cc5b647-c1df-4637-891a-dec35c318583" || setting == "ea062031-0e34-4ff1-9b6d-eb1059334028" ||
        setting == "36687f9e-e3a5-4dbf-b1dc-15eb381c6863" || setting == "8183ba9a-e910-48da-8769-14ae6dc1170a" ||
        setting == "9a66d8d7-4ff7-4ef9-b5a2-5a326ca2a469")
        return Range(0, 100, "%");
    // Any setting not listed above is shown as a number of seconds over the full 32-bit range, so
    // a new setting with choices or percentages needs its own line before this one.
    return Range(0, 0xFFFFFFFFu, "Segundos");
}

// ---------------------------------------------------------- the document

const JsonValue* Member(const JsonValue* node, const std::string& key) {
    if (!node || !node->is_object()) return nullptr;
    auto it = node->find(key);
    return it == node->end() ? nullptr : &*it;
}

// A missing member and one that isn't a string both give "", so callers test for empty text to
// leave out an alias line or fall back to the GUID.
std::string TextOf(const JsonValue* node, const std::string& key) {
    const JsonValue* v = Member(node, key);
    return v && v->is_string() ? v->get<std::string>() : "";
}

const JsonValue* Schemes(const JsonValue& doc) {
    return Member(Member(&doc, "power"), "schemes");
}
const JsonValue* Templates(const JsonValue& doc) {
    return Member(Member(&doc, "power"), "templates");
}
const JsonValue* Names(const JsonValue& doc) {
    return Member(Member(&doc, "power"), "setting_names");
}
std::string Active(const JsonValue& doc) {
    return text::Lower(TextOf(Member(&doc, "power"), "active"));
}

// The scheme's key in the document for a GUID (any case) or an alias
// (SCHEME_CURRENT, SCHEME_BALANCED, SCHEME_MIN, SCHEME_MAX, ...).
std::optional<std::string> FindScheme(const JsonValue& doc, const std::string& arg) {
    const JsonValue* schemes = Schemes(doc);
    if (!schemes || !schemes->is_object()) return std::nullopt;
    // SCHEME_CURRENT is not an alias stored on a scheme; it is replaced by the active scheme first
    // and then goes through the same search as any other argument.
    std::string wanted = text::IEquals(arg, "SCHEME_CURRENT") ? Active(doc) : arg;
    for (const auto& [guid, scheme] : schemes->items()) {
        if (text::IEquals(guid, wanted) || text::IEquals(TextOf(&scheme, "alias"), wanted)) return guid;
    }
    return std::nullopt;
}

// A subgroup GUID (any case) or alias (SUB_PROCESSOR, ...), as the scheme's
// settings name it.
std::optional<std::string> FindSubgroup(const JsonValue& doc, const JsonValue& scheme, const std::string& arg) {
    const JsonValue* settings = Member(&scheme, "settings");
    if (!settings || !settings->is_object()) return std::nullopt;
    const JsonValue* names = Names(doc);
    for (const auto& [guid, body] : settings->items()) {
        (void)body;
        if (text::IEquals(guid, arg) || text::IEquals(TextOf(Member(names, guid), "alias"), arg)) return guid;
    }
    return std::nullopt;
}

// The subgroup must already be a document key, as FindSubgroup returns it. A setting that sits
// under another subgroup is not found, even when its GUID is right.
std::optional<std::string> FindSetting(const JsonValue& doc, const JsonValue& scheme, const std::string& subgroup,
                                       const std::string& arg) {
    const JsonValue* settings = Member(Member(&scheme, "settings"), subgroup);
    if (!settings || !settings->is_object()) return std::nullopt;
    const JsonValue* names = Member(Member(Names(doc), subgroup), "settings");
    for (const auto& [guid, body] : settings->items()) {
        (void)body;
        if (text::IEquals(guid, arg) || text::IEquals(TextOf(Member(names, guid), "alias"), arg)) return guid;
    }
    return std::nullopt;
}

// The three parts are document keys as the Find functions return them. The same spelling serves
// for the JSON path and for the registry path, so raw user text must not be put in here.
struct Target {
    std::string scheme, subgroup, setting;
};

std::string MirrorKey(const Target& t) {
    return std::string(kUserSchemesKey) + "\\" + t.scheme + "\\" + t.subgroup + "\\" + t.setting;
}

const char* MirrorName(bool ac) {
    return ac ? "ACSettingIndex" : "DCSettingIndex";
}

// An absent or non-integer index reads as 0, so callers that must tell "missing" from "zero" have
// to test for the member themselves, as WriteIndex does. The value passes through a signed 64-bit
// type, so a stored -1 comes out as 0xFFFFFFFF.
std::uint32_t StoredIndex(const JsonValue* setting, bool ac) {
    const JsonValue* v = Member(setting, ac ? "ac" : "dc");
    if (v && (v->is_number_unsigned() || v->is_number_integer()))
        return static_cast<std::uint32_t>(v->get<std::int64_t>());
    return 0;
}

const JsonValue* SettingNode(const JsonValue& doc, const Target& t) {
    return Member(Member(Member(Member(Schemes(doc), t.scheme), "settings"), t.subgroup), t.setting);
}

// A registry entry of a type other than Dword is passed over, and the index stored in the document
// is used instead.
std::uint32_t ReadIndex(const JsonValue& doc, const Target& t, bool ac) {
    auto stored = registry::GetValue(doc, MirrorKey(t), MirrorName(ac));
    if (stored && stored->type == RegType::Dword) return static_cast<std::uint32_t>(stored->number);
    return StoredIndex(SettingNode(doc, t), ac);
}

// Removes the empty keys the registry view left below PowerSchemes.
void Prune(JsonValue& doc, std::string key) {
    const std::string stop = text::Lower(kUserSchemesKey);
    // The length test keeps PowerSchemes itself from being deleted even when it has become empty.
    while (text::Lower(key).size() > stop.size() && registry::KeyExists(doc, key) &&
           registry::Values(doc, key).empty() && registry::SubKeys(doc, key).empty()) {
        // A refused delete just ends the tidying. WriteIndex has already removed the value by then
        // and still reports success.
        if (registry::DeleteKey(doc, key) != RegStatus::Ok) return;
        key = key.substr(0, key.rfind('\\'));
    }
}

// Writes an index into both views. Fails (changing nothing) when the
// registry refuses the write.
bool WriteIndex(JsonValue& doc, const Target& t, bool ac, std::uint32_t value) {
    const std::string key = MirrorKey(t);
    const JsonValue* factory = SettingNode(Machine::Seed(), t);
    // The Member test is needed because StoredIndex gives 0 for a missing index; without it,
    // writing 0 to a setting with no factory value would be taken for a return to that value.
    if (factory && Member(factory, ac ? "ac" : "dc") && StoredIndex(factory, ac) == value) {
        // Having no entry is the normal state at the factory value, so the delete is tried only
        // when there is something to delete, and repeating the same write succeeds.
        if (registry::GetValue(doc, key, MirrorName(ac))) {
            if (registry::DeleteValue(doc, key, MirrorName(ac)) != RegStatus::Ok) return false;
            Prune(doc, key);
        }
    } else if (registry::SetValue(doc, key, MirrorName(ac), RegData::Dword(value)) != RegStatus::Ok) {
        return false;
    }
    // Comes last so that a registry refusal returns before the document is touched. The brackets
    // create any missing level, which is why callers make sure the setting exists first.
    doc["power"]["schemes"][t.scheme]["settings"][t.subgroup][t.setting][ac ? "ac" : "dc"] = value;
    return true;
}

// A value as powercfg reads it: decimal or 0x hexadecimal, 32 bits.
std::optional<std::uint32_t> ParseValue(const std::string& s) {
    auto v = text::ParseUnsigned(s, 0xFFFFFFFFu);
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// ---------------------------------------------------------------- output

std::string SchemeLine(const std::string& guid, const JsonValue& scheme) {
    return "GUID del plan de energía: " + guid + "  (" + TextOf(&scheme, "name") + ")";
}

// A setting with no name is shown with its GUID in the brackets, and a missing alias drops its
// whole line.
std::string SettingBlock(const JsonValue& doc, const Target& t) {
    const JsonValue* names = Member(Member(Member(Names(doc), t.subgroup), "settings"), t.setting);
    std::string name = TextOf(names, "name");
    std::string out =
        "    GUID de configuración de energía: " + t.setting + "  (" + (name.empty() ? t.setting : name) + ")\r\n";
    std::string alias = TextOf(names, "alias");
    if (!alias.empty()) out += "      Alias de GUID: " + alias + "\r\n";
    SettingFacts facts = FactsOf(t.setting);
    // The choices are tested rather than min and max, since Choices leaves those at 0, which would
    // print as a real range.
    if (facts.choices.empty()) {
        out += "      Configuración mínima posible: " + Hex8(facts.min) + "\r\n";
        out += "      Configuración máxima posible: " + Hex8(facts.max) + "\r\n";
        out += "      Incremento de configuración posible: " + Hex8(facts.step) + "\r\n";
        out += "      Unidades de configuración posibles: " + std::string(facts.units) + "\r\n";
    } else {
        for (unsigned i = 0; i < facts.choices.size(); ++i) {
            out += "      Índice de configuración posible: " + Index3(i) + "\r\n";
            out += "      Nombre descriptivo de configuración posible: " + std::string(facts.choices[i]) + "\r\n";
        }
    }
    // Both indexes go through ReadIndex, so an entry in the registry shows here even where the
    // document holds another number.
    out += "    Índice de configuración de corriente alterna actual: " + Hex8(ReadIndex(doc, t, true)) + "\r\n";
    out += "    Índice de configuración de corriente continua actual: " + Hex8(ReadIndex(doc, t, false)) + "\r\n";
    out += "\r\n";
    return out;
}

std::string SubgroupHeader(const JsonValue& doc, const std::string& subgroup) {
    const JsonValue* names = Member(Names(doc), subgroup);
    std::string name = TextOf(names, "name");
    std::string out = "  GUID del subgrupo: " + subgroup + "  (" + (name.empty() ? subgroup : name) + ")\r\n";
    std::string alias = TextOf(names, "alias");
    if (!alias.empty()) out += "    Alias de GUID: " + alias + "\r\n";
    return out;
}

// ---------------------------------------------------------------- commands

CommandOutput GetActiveScheme() {
    return Machine::Read([](const JsonValue& doc) -> CommandOutput {
        auto guid = FindScheme(doc, "SCHEME_CURRENT");
        if (!guid) return Fail(kDoesNotExist);
        // The dereference relies on FindScheme having just returned a key of this same document,
        // so Member can't give null.
        return Ok(SchemeLine(*guid, *Member(Schemes(doc), *guid)) + "\r\n");
    });
}

// A document without schemes still prints the heading and succeeds.
CommandOutput List() {
    return Machine::Read([](const JsonValue& doc) -> CommandOutput {
        std::string out = "\r\nPlanes de energía existentes (* Activo)\r\n-----------------------------------\r\n";
        std::string active = Active(doc);
        if (const JsonValue* schemes = Schemes(doc); schemes && schemes->is_object()) {
            for (const auto& [guid, scheme] : schemes->items())
                out += SchemeLine(guid, scheme) + (text::IEquals(guid, active) ? " *" : "") + "\r\n";
        }
        return Ok(out);
    });
}

// args[0] is the command word, so four entries are the command, scheme, subgroup and setting. Each
// further argument narrows the output, and one that can't be found fails the whole query before
// any text is returned.
CommandOutput Query(const std::vector<std::string>& args) {
    if (args.size() > 4) return Fail(kInvalidParameters);
    return Machine::Read([&](const JsonValue& doc) -> CommandOutput {
        auto scheme = FindScheme(doc, args.size() > 1 ? args[1] : "SCHEME_CURRENT");
        if (!scheme) return Fail(kDoesNotExist);
        const JsonValue& body = *Member(Schemes(doc), *scheme);
        std::optional<std::string> onlySub, onlySetting;
        if (args.size() > 2) {
            onlySub = FindSubgroup(doc, body, args[2]);
            if (!onlySub) return Fail(kDoesNotExist);
        }
        if (args.size() > 3) {
            // *onlySub is set by this point, because more than three arguments also means more
            // than two, and a failed subgroup lookup has already returned.
            onlySetting = FindSetting(doc, body, *onlySub, args[3]);
            if (!onlySetting) return Fail(kDoesNotExist);
        }
        std::string out = SchemeLine(*scheme, body) + "\r\n";
        std::string alias = TextOf(&body, "alias");
        if (!alias.empty()) out += "  Alias de GUID: " + alias + "\r\n";
        const JsonValue* settings = Member(&body, "settings");
        if (settings && settings->is_object()) {
            for (const auto& [sub, subBody] : settings->items()) {
                // An exact comparison is enough, since both sides are keys taken from the same
                // document.
                if (onlySub && sub != *onlySub) continue;
                out += SubgroupHeader(doc, sub);
                if (!subBody.is_object()) continue;
                for (const auto& [setting, value] : subBody.items()) {
                    (void)value;
                    if (onlySetting && setting != *onlySetting) continue;
                    out += SettingBlock(doc, Target{*scheme, sub, setting});
                }
            }
        }
        return Ok(out);
    });
}

// The value is parsed before Machine::Write, so a malformed number is reported as a bad parameter
// even when the scheme doesn't exist either.
CommandOutput SetValueIndex(const std::vector<std::string>& args, bool ac) {
    if (args.size() != 5) return Fail(kInvalidParameters);
    auto value = ParseValue(args[4]);
    if (!value) return Fail(kInvalidParameters);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        auto scheme = FindScheme(doc, args[1]);
        if (!scheme) return Fail(kDoesNotExist);
        // This reference points into the document that WriteIndex is about to change; use it for
        // the lookups before that call and not after it.
        const JsonValue& body = *Member(Schemes(doc), *scheme);
        auto sub = FindSubgroup(doc, body, args[2]);
        if (!sub) return Fail(kDoesNotExist);
        auto setting = FindSetting(doc, body, *sub, args[3]);
        if (!setting) return Fail(kDoesNotExist);
        if (!WriteIndex(doc, Target{*scheme, *sub, *setting}, ac, *value)) return Fail(kNoPermission);
        return Ok();
    });
}

CommandOutput SetActive(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail(kInvalidParameters);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        auto scheme = FindScheme(doc, args[1]);
        if (!scheme) return Fail(kDoesNotExist);
        // Stores the document's GUID even when the user gave an alias, so that List, which
        // compares GUIDs, can put its mark on the right scheme.
        doc["power"]["active"] = *scheme;
        return Ok();
    });
}

std::string NewGuid() {
    // Static so that it is seeded once and successive calls continue one random sequence.
    static std::mt19937_64 rng{std::random_device{}()};
    static const char* kDigits = "0123456789abcdef";
    std::string out;
    for (int i = 0; i < 32; ++i) {
        // Here i counts hex digits, not characters: dashes before digits 8, 12, 16 and 20 land at
        // string positions 8, 13, 18 and 23, the places IsGuid expects.
        if (i == 8 || i == 12 || i == 16 || i == 20) out.push_back('-');
        out.push_back(kDigits[rng() & 15]);
    }
    // Position 14 is the first digit of the third group, just after the dash at 13.
    out[14] = '4';  // a version-4 GUID, as Windows makes them
    return out;
}

// Builds the copy in a separate value and adds it to the document only after the source and the
// new GUID have been checked. Visible schemes are tried before templates, so a GUID present in
// both copies the visible one.
CommandOutput Duplicate(const std::vector<std::string>& args) {
    if (args.size() < 2 || args.size() > 3) return Fail(kInvalidParameters);
    if (args.size() == 3 && !IsGuid(args[2])) return Fail(kInvalidParameters);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        // A visible scheme or one of the hidden templates (such as Ultimate
        // Performance) can be copied.
        JsonValue source;
        if (auto scheme = FindScheme(doc, args[1])) {
            // The copy takes the source's indexes as they are now.
            source = *Member(Schemes(doc), *scheme);
            // Registry entries are filed under the source's GUID, so the copy would not see them.
            // Their values are therefore written into its own "ac" and "dc": a source stored as
            // 600 but set to 300 in the registry gives a copy holding 300.
            if (JsonValue* settings = source.contains("settings") ? &source["settings"] : nullptr;
                settings && settings->is_object()) {
                for (auto& [sub, subBody] : settings->items()) {
                    if (!subBody.is_object()) continue;
                    for (auto& [setting, value] : subBody.items()) {
                        if (!value.is_object()) continue;
                        Target t{*scheme, sub, setting};
                        value["ac"] = ReadIndex(doc, t, true);
                        value["dc"] = ReadIndex(doc, t, false);
                    }
                }
            }
        } else if (const JsonValue* templates = Templates(doc); templates && templates->is_object()) {
            for (const auto& [guid, body] : templates->items())
                if (text::IEquals(guid, args[1])) source = body;
        }
        // source starts as null and becomes an object only when a scheme or template matched, so
        // this one test covers both searches.
        if (!source.is_object()) return Fail(kDoesNotExist);
        std::string guid = args.size() == 3 ? text::Lower(args[2]) : NewGuid();
        // Without this check the assignment below would overwrite an existing scheme. FindScheme
        // ignores case, so a differently cased copy of a GUID is caught too.
        if (FindScheme(doc, guid)) return Fail(kInvalidParameters);
        source.erase("alias");  // the aliases name Windows' own schemes only
        doc["power"]["schemes"][guid] = source;
        return Ok(SchemeLine(guid, source) + "\r\n");
    });
}

// Changes just the HibernateEnabled value, 1 for on and 0 for off; no scheme or index is involved.
CommandOutput Hibernate(const std::vector<std::string>& args) {
    if (args.size() != 2) return Fail(kInvalidParameters);
    std::string word = text::Lower(args[1]);
    if (word != "on" && word != "off") return Fail(kInvalidParameters);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        if (!IsAdmin(doc)) return Fail(kNoPermission);
        if (registry::SetValue(doc, kPowerKey, "HibernateEnabled", RegData::Dword(word == "on" ? 1 : 0)) !=
            RegStatus::Ok)
            return Fail(kNoPermission);
        return Ok();
    });
}

// "-change <name>-ac|dc <minutes>" on the active scheme.
CommandOutput Change(const std::vector<std::string>& args) {
    if (args.size() != 3) return Fail(kInvalidParameters);
    std::string name = text::Lower(args[1]);
    bool ac;
    // The length test keeps size() - 3 from wrapping below zero and also turns away a bare "-ac"
    // with no name before it.
    if (name.size() > 3 && name.compare(name.size() - 3, 3, "-ac") == 0)
        ac = true;
    else if (name.size() > 3 && name.compare(name.size() - 3, 3, "-dc") == 0)
        ac = false;
    else
        return Fail(kInvalidParameters);
    // Cuts the suffix so the rest can be matched against the table: "monitor-timeout-ac" becomes
    // "monitor-timeout".
    name.resize(name.size() - 3);
    struct Timeout {
        const char* name;
        const char* subgroup;
        const char* setting;
    };
    static const Timeout kTimeouts[] = {
        {"monitor-timeout", "7516b95f-f776-4464-8c53-06167f40cc99", "3c0bc021-c8a8-4e07-a973-6b14cbcb2b7e"},
        {"disk-timeout", "0012ee47-9041-4b5d-9b77-535fba8b1442", "6738e2c4-e8a5-4a42-b16a-e040e769756e"},
        {"standby-timeout", "238c9fa8-0aad-41ed-83f4-97be242c8f20", "29f6c1db-86da-48c5-9fdb-f2b67b1f44da"},
        {"hibernate-timeout", "238c9fa8-0aad-41ed-83f4-97be242c8f20", "9d7815a6-7ee4-497e-8888-515a05f02364"},
    };
    const Timeout* timeout = nullptr;
    for (const auto& t : kTimeouts)
        if (name == t.name) timeout = &t;
    if (!timeout) return Fail(kInvalidParameters);
    const std::string sub = timeout->subgroup, setting = timeout->setting;
    auto minutes = ParseValue(args[2]);
    // Keeps the multiplication by 60 within 32 bits. The largest accepted value is 71582788
    // minutes, or 4294967280 seconds; one minute more would wrap round to a tiny timeout.
    if (!minutes || *minutes > 0xFFFFFFFFu / 60) return Fail(kInvalidParameters);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        auto scheme = FindScheme(doc, "SCHEME_CURRENT");
        // Checks that the setting is there because WriteIndex would otherwise create it in a
        // scheme that never had it.
        if (!scheme || !SettingNode(doc, Target{*scheme, sub, setting})) return Fail(kDoesNotExist);
        // For example, 10 minutes is stored as 600, which a query then prints as 0x00000258.
        if (!WriteIndex(doc, Target{*scheme, sub, setting}, ac, *minutes * 60)) return Fail(kNoPermission);
        return Ok();
    });
}

// "-attributes SUB [SETTING] +ATTRIB_HIDE|-ATTRIB_HIDE": the "Attributes"
// flags of the setting's key (1 hidden, 2 shown).
CommandOutput Attributes(const std::vector<std::string>& args) {
    if (args.size() != 3 && args.size() != 4) return Fail(kInvalidParameters);
    const std::string& flag = args.back();
    bool hide;
    if (text::IEquals(flag, "+ATTRIB_HIDE"))
        hide = true;
    else if (text::IEquals(flag, "-ATTRIB_HIDE"))
        hide = false;
    else
        return Fail(kInvalidParameters);
    return Machine::Write([&](JsonValue& doc) -> CommandOutput {
        // Looks names up in "setting_names" rather than in a scheme, because these flags belong to
        // the setting itself and are shared by all schemes.
        const JsonValue* names = Names(doc);
        std::optional<std::string> sub;
        if (names && names->is_object())
            for (const auto& [guid, body] : names->items())
                if (text::IEquals(guid, args[1]) || text::IEquals(TextOf(&body, "alias"), args[1])) sub = guid;
        if (!sub) return Fail(kDoesNotExist);
        std::string key = std::string(kSettingsKey) + "\\" + *sub;
        if (args.size() == 4) {
            std::optional<std::string> setting;
            if (const JsonValue* settings = Member(Member(names, *sub), "settings"); settings && settings->is_object())
                for (const auto& [guid, body] : settings->items())
                    if (text::IEquals(guid, args[2]) || text::IEquals(TextOf(&body, "alias"), args[2])) setting = guid;
            if (!setting) return Fail(kDoesNotExist);
            key += "\\" + *setting;
        }
        // A missing value, or one that isn't a Dword, counts as no flags set.
        std::uint32_t flags = 0;
        if (auto old = registry::GetValue(doc, key, "Attributes"); old && old->type == RegType::Dword)
            flags = static_cast<std::uint32_t>(old->number);
        // Sets one of the two bits, clears the other and keeps the rest: 5 stays 5 when hiding and
        // becomes 6 when showing.
        flags = hide ? ((flags & ~2u) | 1u) : ((flags & ~1u) | 2u);
        if (registry::SetValue(doc, key, "Attributes", RegData::Dword(flags)) != RegStatus::Ok)
            return Fail(kNoPermission);
        return Ok();
    });
}

// Takes "/" or "-" before the command and ignores its case. The two commands without parameters
// have their argument count checked here; the others get the whole list, command word included,
// and check it themselves, which is why their counts and positions are one higher than the user's
// parameters.
CommandOutput RunPowerCfg(const std::vector<std::string>& args, ToolContext&) {
    if (args.empty()) return Fail(kInvalidParameters);
    std::string command = text::Lower(args[0]);
    if (command.empty() || (command[0] != '/' && command[0] != '-')) return Fail(kInvalidParameters);
    command.erase(0, 1);
    if (command == "getactivescheme") return args.size() == 1 ? GetActiveScheme() : Fail(kInvalidParameters);
    if (command == "list" || command == "l") return args.size() == 1 ? List() : Fail(kInvalidParameters);
    if (command == "query" || command == "q") return Query(args);
    if (command == "setacvalueindex") return SetValueIndex(args, true);
    if (command == "setdcvalueindex") return SetValueIndex(args, false);
    if (command == "setactive" || command == "s") return SetActive(args);
    if (command == "duplicatescheme") return Duplicate(args);
    if (command == "hibernate" || command == "h") return Hibernate(args);
    if (command == "change" || command == "x") return Change(args);
    if (command == "attributes") return Attributes(args);
    return Fail(kInvalidParameters);
}

// Nothing refers to this object by name: constructing it during static initialisation is what ties
// "powercfg" to RunPowerCfg.
const ToolRegistrar kPowerCfg("powercfg", &RunPowerCfg);

}  // namespace
}  // namespace kz::sim
