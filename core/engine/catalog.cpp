/*
 * Turns the JSON tweak catalog into typed Tweak objects and derives from them what the user is
 * shown: risk labels, titles, previews and the need for administrator rights. All asks a static
 * CatalogStore for the list; its source reads the documents from the assets, LoadFrom parses them
 * and drops repeated ids, and Build moves the texts and operation lists out of the parsed tree.
 * Once published the list is not changed, so references and pointers into it can be shared between
 * threads. Walk and the operation-level NeedsAdmin go through the operation lists recursively,
 * because a group holds operations of its own.
 */
#include "core/engine/catalog.h"

#include <unordered_set>
#include <utility>

#include "core/base/ascii.h"
#include "core/storage/assets.h"

namespace kz {
namespace {

// The order matters: the first occurrence of an id wins, so an entry in catalog.json hides one
// with the same id in catalog_v18.json.
const char* const kDocuments[] = {"catalog.json", "catalog_v18.json"};

// Compact JSON text; a text that is not valid UTF-8 (only possible in a tweak
// built by hand) gets replacement characters rather than an exception.
std::string Compact(const JsonValue& v) {
    return v.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

// The non-empty text forms of a list's elements, strings moved out.
std::vector<std::string> TakeTextList(JsonValue& list) {
    // For example, ["Wi-Fi", 5, null, ""] gives "Wi-Fi" and "5": a number is kept in its JSON
    // form, while null and empty texts are dropped. Anything but an array gives an empty list.
    std::vector<std::string> out;
    if (!list.is_array()) return out;
    for (JsonValue& item : list) {
        std::string text = item.is_string() ? std::move(item.get_ref<std::string&>())
                           : item.is_null() ? std::string()
                                            : Compact(item);
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

// One pass over the entry's members, moving texts and operation lists out
// of the parsed document (dropped after the load) instead of copying them.
Tweak Build(JsonValue& node, std::string id) {
    Tweak t;
    t.Id = std::move(id);
    // Set before the loop, so an entry whose profile is missing or not a string keeps "high", and
    // RiskLevel then reports "Avanzado" unless the entry names its own risk.
    t.Profile = "high";
    // A member of the wrong type leaves the field at its default instead of failing the load; the
    // flag helper below follows the same rule.
    auto text = [](JsonValue& member, std::string& field) {
        if (member.is_string()) field = std::move(member.get_ref<std::string&>());
    };
    auto flag = [](const JsonValue& member, bool& field) {
        if (member.is_boolean()) field = member.get<bool>();
    };
    // Keys without a branch are ignored, among them "id", which the caller has already read and
    // passed in.
    for (auto it = node.begin(); it != node.end(); ++it) {
        const std::string& key = it.key();
        JsonValue& member = it.value();
        if (key == "sec") {
            text(member, t.Sec);
        } else if (key == "profile") {
            text(member, t.Profile);
        } else if (key == "title") {
            text(member, t.Title);
        } else if (key == "desc") {
            text(member, t.Desc);
        } else if (key == "tip") {
            text(member, t.Tip);
        } else if (key == "breaks") {
            t.Breaks = TakeTextList(member);
        } else if (key == "restart") {
            text(member, t.Restart);
        } else if (key == "apply") {
            t.Apply = ToOperations(std::move(member));
        } else if (key == "revert") {
            t.Revert = ToOperations(std::move(member));
        } else if (key == "check") {
            t.Check = ToOperations(std::move(member));
        } else if (key == "risk") {
            text(member, t.Risk);
        } else if (key == "manual") {
            flag(member, t.Manual);
        } else if (key == "restore_point") {
            flag(member, t.RestorePoint);
        }
    }
    return t;
}

// The text form of "value": a string as it is, any other JSON value in its JSON
// form, "" when the member is absent.
std::string ValueText(const Operation& op) {
    if (!op.Value) return "";
    if (op.Value->is_string()) return op.Value->get<std::string>();
    return Compact(*op.Value);
}

void Walk(const OperationList& ops, std::vector<std::string>& lines) {
    for (const Operation& op : ops) {
        // With hive "hklm" and path "Software\X" this reads "HKLM\Software\X". It is built for
        // every operation, but only the registry kinds with a fixed path use it.
        const std::string location = Catalog::HiveName(op.HiveText) + "\\" + op.Path;
        const std::string& name = op.Name;
        switch (op.Kind) {
            // A group adds no line of its own; its inner operations append to the same vector,
            // which keeps the order of the document.
            case OpKind::Group:
                Walk(op.Ops, lines);
                break;
            case OpKind::Run:
                lines.push_back("Comando: " + op.Cmd);
                break;
            case OpKind::Svc:
                lines.push_back("Servicio " + name + ": inicio " + Catalog::ModeName(op.Mode));
                break;
            case OpKind::SvcSavedApply:
                lines.push_back("Servicio " + name + ": inicio " + Catalog::ModeName(op.Mode) +
                                " (se guarda el original)");
                break;
            case OpKind::SvcSavedRevert:
                lines.push_back("Servicio " + name + ": volver a su inicio original");
                break;
            case OpKind::RegSet:
            case OpKind::SavedDwordApply:
            case OpKind::SavedSzApply:
                lines.push_back("Registro: " + location + " → «" + name + "» = " + ValueText(op));
                break;
            case OpKind::RegDel:
                lines.push_back("Registro: quitar «" + name + "» de " + location);
                break;
            case OpKind::SavedDwordRevert:
            case OpKind::SavedSzRevert:
                lines.push_back("Registro: devolver «" + name + "» a su valor original (" + location + ")");
                break;
            case OpKind::RegSetIface:
                lines.push_back("Registro de cada adaptador de red: «" + name + "» = " + ValueText(op));
                break;
            case OpKind::RegDelIface:
                lines.push_back("Registro de cada adaptador de red: quitar «" + name + "»");
                break;
            case OpKind::Netbios:
                // The comparison is on text, yet both the string "2" and the number 2 match, since
                // ValueText gives "2" for either.
                lines.push_back(std::string("Adaptadores de red: NetBIOS = ") +
                                (ValueText(op) == "2" ? "desactivado" : "predeterminado"));
                break;
            case OpKind::BcdApply:
                lines.push_back("Arranque de Windows (bcdedit): " + op.Key + " = " + op.ValueString());
                break;
            case OpKind::BcdRevert:
                lines.push_back("Arranque de Windows (bcdedit): devolver " + op.Key + " a su valor original");
                break;
            case OpKind::TaskEnable:
                lines.push_back("Tarea programada: activar " + op.Task);
                break;
            case OpKind::TaskDisable:
                lines.push_back("Tarea programada: desactivar " + op.Task);
                break;
            case OpKind::DxTokenApply:
                lines.push_back("Configuración de DirectX: añadir " + op.Token);
                break;
            case OpKind::DxTokenRevert:
                lines.push_back("Configuración de DirectX: quitar la opción añadida");
                break;
            case OpKind::AcSettingApply:
                lines.push_back("Plan de energía (enchufado): opción " + op.Setting + " = " + ValueText(op));
                break;
            case OpKind::AcSettingRevert:
                lines.push_back("Plan de energía: devolver la opción " + op.Setting + " a su valor original");
                break;
            // Check kinds, unknown kinds and malformed elements end up here and show their "k" as
            // written, which is an empty line when there is none.
            default:
                lines.push_back(op.KindText);
                break;
        }
    }
}

// A case-sensitive substring search, so "reg_set_iface" is caught through "_iface". The word may
// stand in any part of the text, a path or a name included.
bool HoldsAdminWord(std::string_view text) {
    for (std::string_view word : {"bcd_", "task_", "_iface", "netbios", "ac_setting"}) {
        if (text.find(word) != std::string_view::npos) return true;
    }
    return false;
}

// The operation's texts as the document's compact JSON text held them: a
// "HKLM" text, a kind "svc..." or "run", an administrator word anywhere.
bool NeedsAdmin(const Operation& op) {
    // The prefix covers "svc", "svc_saved_apply" and "svc_saved_revert" alike.
    if (op.KindText.starts_with("svc") || op.KindText == "run") return true;
    for (const std::string* text : {&op.KindText, &op.HiveText, &op.Path, &op.Name, &op.Type, &op.Mode, &op.Cmd,
                                    &op.Tid, &op.Task, &op.Token, &op.Key, &op.Subgroup, &op.Setting}) {
        // "HKLM" has to be the whole text here, so a command that merely mentions it does not
        // count, whereas the administrator words count anywhere.
        if (*text == "HKLM" || HoldsAdminWord(*text)) return true;
    }
    if (op.Value) {
        const std::string value = Compact(*op.Value);
        // The value may be a nested array or object, so its JSON text is searched. The quotes
        // around HKLM keep the whole-text rule: ["HKLM"] matches and "HKLM\\X" does not.
        if (value.find("\"HKLM\"") != std::string::npos || HoldsAdminWord(value)) return true;
    }
    // One inner operation that needs the rights is enough for the whole group.
    for (const Operation& inner : op.Ops) {
        if (NeedsAdmin(inner)) return true;
    }
    return false;
}

}  // namespace

// The first rule that applies decides. With no risk of its own, a "basic" entry in "servicios"
// gives "Avanzado" because that section is "Alto", while one in "latencia", which is "Medio",
// gives "Seguro".
std::string Tweak::RiskLevel() const {
    if (!Risk.empty()) return Risk;
    if (Profile == "high") return "Avanzado";
    if (Catalog::SectionRisk(Sec).Level == "Alto") return "Avanzado";
    return "Seguro";
}

CatalogStore::CatalogStore(Source source) : source_(std::move(source)) {}
CatalogStore::~CatalogStore() = default;

const std::vector<Tweak>& CatalogStore::Get() {
    // The fast path takes no lock. The acquire pairs with the release store below, so a thread
    // that sees the pointer also sees the finished list behind it.
    if (const auto* list = list_.load(std::memory_order_acquire)) return *list;
    std::lock_guard<std::mutex> hold(lock_);
    // Another thread may have finished the load while this one waited for the lock. Relaxed is
    // enough here because the mutex already orders the two.
    if (const auto* list = list_.load(std::memory_order_relaxed)) return *list;
    // A throw from the source or the loader leaves nothing behind, so the
    // next call loads again.
    auto loaded = std::make_unique<const std::vector<Tweak>>(Catalog::LoadFrom(source_()));
    // Ownership is settled before the pointer is published, since readers on the fast path may use
    // the list as soon as the store is visible.
    owned_ = std::move(loaded);
    list_.store(owned_.get(), std::memory_order_release);
    return *owned_;
}

namespace Catalog {

std::vector<Tweak> LoadFrom(const std::vector<CatalogDocument>& documents) {
    std::vector<Tweak> list;
    // Shared by all the documents, so a repeated id is dropped whether it comes from the same
    // document or an earlier one.
    std::unordered_set<std::string> seen;
    for (const CatalogDocument& doc : documents) {
        if (!doc.Text) continue;
        JsonValue root;
        try {
            // No callback, exceptions on, comments not accepted: a // comment in a document is a
            // syntax error and ends the load.
            root = JsonValue::parse(*doc.Text, nullptr, true, false);
        } catch (const JsonValue::exception& e) {
            // The parser's exception is replaced, so callers have one type to catch and the
            // message names the document.
            throw CatalogError("El catálogo «" + doc.Name + "» no es un JSON válido: " + e.what());
        }
        if (!root.is_array()) continue;
        std::size_t position = 0;
        for (JsonValue& element : root) {
            // Counts from 1 and includes skipped elements, so the position in the message is the
            // place in the array: for [{}, null, 5] it is 3.
            ++position;
            if (element.is_null()) continue;
            if (!element.is_object()) {
                throw CatalogError("El catálogo «" + doc.Name + "» tiene un elemento que no es un objeto (posición " +
                                   std::to_string(position) + ").");
            }
            std::string id = Json::Str(element, "id");
            // The set keeps its own copy of the id, which leaves this one free to be moved into
            // Build. The id is taken as soon as it is seen, so later entries with it are skipped.
            if (id.empty() || !seen.insert(id).second) continue;
            list.push_back(Build(element, std::move(id)));
        }
    }
    return list;
}

const std::vector<Tweak>& All() {
    // Constructing the store loads nothing; the source runs inside Get. A load that throws
    // therefore leaves the store in place, ready for the next call.
    static CatalogStore store([] {
        std::vector<CatalogDocument> docs;
        for (const char* name : kDocuments) docs.push_back({name, Assets::ReadText(name)});
        return docs;
    });
    return store.Get();
}

const Tweak* ById(std::string_view id) {
    for (const Tweak& t : All()) {
        // LoadFrom lets each id in once, so the first match is the only one.
        if (t.Id == id) return &t;
    }
    return nullptr;
}

const std::vector<CatalogSection>& Sections() {
    // The ids are what links a tweak's Sec to its section here and to its row in SectionRisk. An
    // id added only here gets the fallback level "Medio", as "applied" does now.
    static const std::vector<CatalogSection> table = {
        {"applied", "Mis ajustes", "list-checks"},
        {"sistema", "Básico", "sliders-horizontal"},
        {"rendimiento", "Rendimiento", "zap"},
        {"cpu", "CPU y energía", "cpu"},
        {"latencia", "Latencia y red", "wifi"},
        {"input", "Input lag", "mouse-pointer"},
        {"kernel", "Kernel y timer", "timer"},
        {"almacenamiento", "Almacenamiento", "hard-drive"},
        {"servicios", "Servicios", "server-cog"},
        {"tareas", "Tareas programadas", "calendar-clock"},
        {"privacidad", "Privacidad y telemetría", "shield-check"},
        {"seguridad", "Seguridad", "lock"},
        {"personalizacion", "Personalización", "app-window"},
        {"registro", "Registro", "wrench"},
        {"riesgo", "Experimental (riesgo)", "triangle-alert"},
    };
    return table;
}

SectionRiskInfo SectionRisk(std::string_view section) {
    struct Row {
        const char* id;
        const char* level;
        const char* description;
    };
    // RiskLevel tests for "Alto" alone, so moving a section to or from that level can change the
    // label of its tweaks, while a switch between "Bajo" and "Medio" only alters what is shown for
    // the section.
    static const Row rows[] = {
        {"sistema", "Bajo", "Cambia opciones de Windows del registro."},
        {"rendimiento", "Medio", "Cambia opciones de rendimiento y energía del equipo."},
        {"latencia", "Medio", "Cambia la configuración de red y temporizadores del sistema."},
        {"cpu", "Medio", "Cambia cómo Windows reparte el procesador."},
        {"registro", "Medio", "Modifica valores del registro del equipo."},
        {"servicios", "Alto", "Desactiva servicios de Windows; algunas funciones podrían dejar de estar disponibles."},
        {"privacidad", "Bajo", "Reduce el envío de datos de diagnóstico a Microsoft."},
        {"personalizacion", "Bajo", "Cambia la apariencia de Windows y del Explorador."},
        {"seguridad", "Bajo", "Refuerza opciones de seguridad de Windows."},
        {"input", "Medio", "Cambia cómo Windows procesa el ratón y el teclado."},
        {"kernel", "Alto", "Cambia temporizadores e interrupciones del kernel; requiere reiniciar Windows."},
        {"almacenamiento", "Medio", "Cambia el controlador o el mantenimiento de los discos."},
        {"tareas", "Bajo", "Desactiva tareas programadas de Windows; se reactivan con el mismo interruptor."},
        {"riesgo", "Alto", "Reduce protecciones de seguridad de Windows. Solo manual, con punto de restauración."},
    };
    for (const Row& r : rows) {
        if (section == r.id) return {r.level, r.description};
    }
    return {"Medio", "Cambia la configuración de Windows."};
}

std::string DisplayTitle(const Tweak& tweak) {
    // A title that contains a space is taken as already readable and is left alone, as are the
    // titles of other sections.
    if (tweak.Sec != "servicios" || tweak.Title.find(' ') != std::string::npos) return tweak.Title;
    // With no description at all the bare title is returned; the "Servicio" form below is for a
    // first sentence that is blank or too long.
    if (tweak.Desc.empty()) return tweak.Title;
    std::string_view desc = tweak.Desc;
    // Without a '.', find returns npos and substr takes the whole description. Title "SysMain"
    // with "Precarga programas. Usa memoria." gives "Precarga programas (SysMain)".
    std::string_view first = Ascii::Trim(desc.substr(0, desc.find('.')));
    // Counted in UTF-16 code units, as the stored files expect.
    const std::size_t length = Utf16Length(first);
    // Both bounds are inclusive, and a character outside the basic plane, such as an emoji, counts
    // as two units.
    if (length >= 1 && length <= 48) return std::string(first) + " (" + tweak.Title + ")";
    return "Servicio " + tweak.Title;
}

bool NeedsAdmin(const Tweak& tweak) {
    // The check list is left out: its operations do not influence the answer.
    for (const OperationList* list : {&tweak.Apply, &tweak.Revert}) {
        for (const Operation& op : *list) {
            // The kz:: is needed because this function's own name hides the overload that takes a
            // single operation.
            if (kz::NeedsAdmin(op)) return true;
        }
    }
    return false;
}

std::vector<std::string> Describe(const Tweak& tweak, bool apply) {
    std::vector<std::string> lines;
    Walk(apply ? tweak.Apply : tweak.Revert, lines);
    return lines;
}

std::string HiveName(std::string_view hive) {
    std::string out(hive);
    for (char& c : out) {
        // Only ASCII letters change, so the bytes of a UTF-8 letter pass through intact and the
        // result does not depend on the locale.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ModeName(std::string_view mode) {
    if (mode == "disabled") return "deshabilitado";
    // Both words are accepted for the same start mode, so either spelling in the catalog reads the
    // same to the user.
    if (mode == "demand" || mode == "manual") return "manual";
    if (mode == "auto") return "automático";
    return std::string(mode);
}

}  // namespace Catalog
}  // namespace kz
