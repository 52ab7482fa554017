#include "core/engine/catalog.h"

#include <unordered_set>
#include <utility>

#include "core/storage/assets.h"

namespace kz {
namespace {

const char* const kDocuments[] = {"catalog.json", "catalog_v18.json"};

// Compact JSON text; a text that is not valid UTF-8 (only possible in a tweak
// built by hand) gets replacement characters rather than an exception.
std::string Compact(const JsonValue& v) {
    return v.dump(-1, ' ', false, JsonValue::error_handler_t::replace);
}

JsonValue ArrayMember(const JsonValue& node, const char* key) {
    auto it = node.find(key);
    if (it != node.end() && it->is_array()) return *it;
    return JsonValue::array();
}

std::vector<std::string> TextList(const JsonValue& node, const char* key) {
    std::vector<std::string> out;
    auto it = node.find(key);
    if (it == node.end() || !it->is_array()) return out;
    for (const JsonValue& item : *it) {
        std::string text = item.is_string() ? item.get<std::string>() : item.is_null() ? std::string() : Compact(item);
        if (!text.empty()) out.push_back(std::move(text));
    }
    return out;
}

Tweak Build(const JsonValue& node, std::string id) {
    Tweak t;
    t.Id = std::move(id);
    t.Sec = Json::Str(node, "sec");
    t.Profile = Json::Str(node, "profile", "high");
    t.Title = Json::Str(node, "title");
    t.Desc = Json::Str(node, "desc");
    t.Tip = Json::Str(node, "tip");
    t.Breaks = TextList(node, "breaks");
    t.Restart = Json::Str(node, "restart");
    t.Apply = ArrayMember(node, "apply");
    t.Revert = ArrayMember(node, "revert");
    t.Check = ArrayMember(node, "check");
    t.Risk = Json::Str(node, "risk");
    t.Manual = Json::Bool(node, "manual", false);
    t.RestorePoint = Json::Bool(node, "restore_point", false);
    return t;
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

std::string_view Trim(std::string_view s) {
    while (!s.empty() && IsBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back())) s.remove_suffix(1);
    return s;
}

// The text form of "value": a string as it is, any other JSON value in its JSON
// form, "" when the member is absent.
std::string ValueText(const JsonValue& op) {
    if (!op.is_object()) return "";
    auto it = op.find("value");
    if (it == op.end()) return "";
    if (it->is_string()) return it->get<std::string>();
    return Compact(*it);
}

void Walk(const JsonValue& ops, std::vector<std::string>& lines) {
    if (!ops.is_array()) return;
    for (const JsonValue& op : ops) {
        const std::string k = Json::Str(op, "k");
        const std::string hive = Catalog::HiveName(Json::Str(op, "hive"));
        const std::string location = hive + "\\" + Json::Str(op, "path");
        const std::string name = Json::Str(op, "name");
        const std::string value = ValueText(op);
        if (k == "group") {
            if (op.is_object()) {
                if (auto it = op.find("ops"); it != op.end()) Walk(*it, lines);
            }
        } else if (k == "run") {
            lines.push_back("Comando: " + Json::Str(op, "cmd"));
        } else if (k == "svc") {
            lines.push_back("Servicio " + name + ": inicio " + Catalog::ModeName(Json::Str(op, "mode")));
        } else if (k == "svc_saved_apply") {
            lines.push_back("Servicio " + name + ": inicio " + Catalog::ModeName(Json::Str(op, "mode")) +
                            " (se guarda el original)");
        } else if (k == "svc_saved_revert") {
            lines.push_back("Servicio " + name + ": volver a su inicio original");
        } else if (k == "reg_set" || k == "saved_dword_apply" || k == "saved_sz_apply") {
            lines.push_back("Registro: " + location + " → «" + name + "» = " + value);
        } else if (k == "reg_del") {
            lines.push_back("Registro: quitar «" + name + "» de " + location);
        } else if (k == "saved_dword_revert" || k == "saved_sz_revert") {
            lines.push_back("Registro: devolver «" + name + "» a su valor original (" + location + ")");
        } else if (k == "reg_set_iface") {
            lines.push_back("Registro de cada adaptador de red: «" + name + "» = " + value);
        } else if (k == "reg_del_iface") {
            lines.push_back("Registro de cada adaptador de red: quitar «" + name + "»");
        } else if (k == "netbios") {
            lines.push_back(std::string("Adaptadores de red: NetBIOS = ") +
                            (value == "2" ? "desactivado" : "predeterminado"));
        } else if (k == "bcd_apply") {
            lines.push_back("Arranque de Windows (bcdedit): " + Json::Str(op, "key") + " = " + Json::Str(op, "value"));
        } else if (k == "bcd_revert") {
            lines.push_back("Arranque de Windows (bcdedit): devolver " + Json::Str(op, "key") + " a su valor original");
        } else if (k == "task_enable") {
            lines.push_back("Tarea programada: activar " + Json::Str(op, "task"));
        } else if (k == "task_disable") {
            lines.push_back("Tarea programada: desactivar " + Json::Str(op, "task"));
        } else if (k == "dx_token_apply") {
            lines.push_back("Configuración de DirectX: añadir " + Json::Str(op, "token"));
        } else if (k == "dx_token_revert") {
            lines.push_back("Configuración de DirectX: quitar la opción añadida");
        } else if (k == "ac_setting_apply") {
            lines.push_back("Plan de energía (enchufado): opción " + Json::Str(op, "setting") + " = " + value);
        } else if (k == "ac_setting_revert") {
            lines.push_back("Plan de energía: devolver la opción " + Json::Str(op, "setting") + " a su valor original");
        } else {
            lines.push_back(k);
        }
    }
}

}  // namespace

std::string Tweak::RiskLevel() const {
    if (!Risk.empty()) return Risk;
    if (Profile == "high") return "Avanzado";
    if (Catalog::SectionRisk(Sec).Level == "Alto") return "Avanzado";
    return "Seguro";
}

CatalogStore::CatalogStore(Source source) : source_(std::move(source)) {}
CatalogStore::~CatalogStore() = default;

const std::vector<Tweak>& CatalogStore::Get() {
    if (const auto* list = list_.load(std::memory_order_acquire)) return *list;
    std::lock_guard<std::mutex> hold(lock_);
    if (const auto* list = list_.load(std::memory_order_relaxed)) return *list;
    // A throw from the source or the loader leaves nothing behind, so the
    // next call loads again.
    auto loaded = std::make_unique<const std::vector<Tweak>>(Catalog::LoadFrom(source_()));
    owned_ = std::move(loaded);
    list_.store(owned_.get(), std::memory_order_release);
    return *owned_;
}

namespace Catalog {

std::vector<Tweak> LoadFrom(const std::vector<CatalogDocument>& documents) {
    std::vector<Tweak> list;
    std::unordered_set<std::string> seen;
    for (const CatalogDocument& doc : documents) {
        if (!doc.Text) continue;
        JsonValue root;
        try {
            root = JsonValue::parse(*doc.Text, nullptr, true, false);
        } catch (const JsonValue::exception& e) {
            throw CatalogError("El catálogo «" + doc.Name + "» no es un JSON válido: " + e.what());
        }
        if (!root.is_array()) continue;
        std::size_t position = 0;
        for (const JsonValue& element : root) {
            ++position;
            if (element.is_null()) continue;
            if (!element.is_object()) {
                throw CatalogError("El catálogo «" + doc.Name + "» tiene un elemento que no es un objeto (posición " +
                                   std::to_string(position) + ").");
            }
            std::string id = Json::Str(element, "id");
            if (id.empty() || !seen.insert(id).second) continue;
            list.push_back(Build(element, std::move(id)));
        }
    }
    return list;
}

const std::vector<Tweak>& All() {
    static CatalogStore store([] {
        std::vector<CatalogDocument> docs;
        for (const char* name : kDocuments) docs.push_back({name, Assets::ReadText(name)});
        return docs;
    });
    return store.Get();
}

const Tweak* ById(std::string_view id) {
    for (const Tweak& t : All()) {
        if (t.Id == id) return &t;
    }
    return nullptr;
}

const std::vector<CatalogSection>& Sections() {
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
    if (tweak.Sec != "servicios" || tweak.Title.find(' ') != std::string::npos) return tweak.Title;
    if (tweak.Desc.empty()) return tweak.Title;
    std::string_view desc = tweak.Desc;
    std::string_view first = Trim(desc.substr(0, desc.find('.')));
    // Counted in UTF-16 code units, as the stored files expect.
    const std::size_t length = Utf16Length(first);
    if (length >= 1 && length <= 48) return std::string(first) + " (" + tweak.Title + ")";
    return "Servicio " + tweak.Title;
}

bool NeedsAdmin(const Tweak& tweak) {
    const std::string text = Compact(tweak.Apply) + Compact(tweak.Revert);
    for (const char* needle :
         {"\"HKLM\"", "\"k\":\"svc", "\"k\":\"run\"", "bcd_", "task_", "_iface", "netbios", "ac_setting"}) {
        if (text.find(needle) != std::string::npos) return true;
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
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return out;
}

std::string ModeName(std::string_view mode) {
    if (mode == "disabled") return "deshabilitado";
    if (mode == "demand" || mode == "manual") return "manual";
    if (mode == "auto") return "automático";
    return std::string(mode);
}

}  // namespace Catalog
}  // namespace kz
