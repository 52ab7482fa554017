/*
 * Lists Windows services and changes their start type while remembering the original so that it
 * can be put back. The list comes from PowerShell as JSON and is turned into sorted rows, each
 * marked when the service is on the protected list. A change first records the original start type
 * in the state document, then calls the service control layer, and takes the record back if that
 * call fails. Restoring reads the record, applies it and removes it only once the service has been
 * set. Both directions refuse protected services and unusable names.
 */
#include "core/tools/service_manager.h"

#include <algorithm>
#include <exception>
#include <optional>

#include "core/base/ascii.h"
#include "core/base/json.h"
#include "core/platform/culture.h"
#include "core/platform/services.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"
#include "core/storage/state.h"

namespace kz {

std::string ServiceInfo::ToString() const {
    return "ServiceInfo { Name = " + Name + ", Display = " + Display + ", Status = " + Status +
           ", StartType = " + StartType + ", Description = " + Description +
           ", Protected = " + (Protected ? "True" : "False") + " }";
}

namespace ServiceManager {
namespace {

constexpr const char* kListScript =
    "Get-CimInstance Win32_Service | Select-Object Name,DisplayName,State,StartMode,Description | "
    "ConvertTo-Json -Compress";

// The service control tool's start value for one of the StartModes words.
std::optional<std::string> ScWord(std::string_view mode) {
    // The tool's word for a manual start is "demand"; the other two words pass unchanged. Anything
    // else gives nothing, which ChangeStart treats as a refusal and Restore as a reason to fall
    // back to manual.
    if (mode == "auto") return "auto";
    if (mode == "manual") return "demand";
    if (mode == "disabled") return "disabled";
    return std::nullopt;
}

// The result uses "automatic", not the "auto" of StartModes. ChangeStart stores this word as the
// original, and Restore translates it back.
std::string StartTypeOf(const JsonValue& element) {
    std::string mode = Ascii::Lower(Json::Str(element, "StartMode"));
    if (mode == "auto") return "automatic";
    if (mode == "disabled") return "disabled";
    return "manual";  // "manual", "boot", "system" and anything missing
}

// A member as text; nothing when it is present with another type.
bool TextMember(const JsonValue& element, const char* key, std::string& out) {
    // Null counts as missing and gives an empty text, so a service without a description does not
    // end the list.
    auto it = element.find(key);
    if (it == element.end() || it->is_null()) {
        out.clear();
        return true;
    }
    // A false here makes ParseList stop at this element.
    if (!it->is_string()) return false;
    out = it->get<std::string>();
    return true;
}

// A name this part hands to the service control tool: a plain service name
// (Services::IsPlainServiceName) without the command interpreter's special
// characters either. sc.exe gets it as one quoted argument all the same; a
// name that carries them is no Windows service's and is refused before
// anything runs.
bool IsUsableName(std::string_view name) {
    return Services::IsPlainServiceName(name) && name.find_first_of("&|<>^%!`;") == std::string_view::npos;
}

// Gives an empty map when the document or the member is not an object. A value that is not a
// string is kept as its JSON text, so a stored 3 appears as "3" and the service still shows up as
// changed.
std::map<std::string, std::string> ReadChanged(const JsonValue& doc) {
    std::map<std::string, std::string> out;
    if (!doc.is_object()) return out;
    auto it = doc.find(kStateKey);
    if (it == doc.end() || !it->is_object()) return out;
    for (auto e = it->begin(); e != it->end(); ++e) out[e.key()] = e->is_string() ? e->get<std::string>() : e->dump();
    return out;
}

}  // namespace

const std::vector<std::pair<std::string, std::string>>& StartModes() {
    static const std::vector<std::pair<std::string, std::string>> modes = {
        {"auto", "Automático"}, {"manual", "Manual"}, {"disabled", "Deshabilitado"}};
    return modes;
}

const std::vector<std::string>& Protected() {
    static const std::vector<std::string> names = {"rpcss",
                                                   "dcomlaunch",
                                                   "rpceptmapper",
                                                   "lsm",
                                                   "samss",
                                                   "eventlog",
                                                   "plugplay",
                                                   "power",
                                                   "profsvc",
                                                   "winmgmt",
                                                   "cryptsvc",
                                                   "bfe",
                                                   "mpssvc",
                                                   "windefend",
                                                   "wscsvc",
                                                   "securityhealthservice",
                                                   "sense",
                                                   "wuauserv",
                                                   "trustedinstaller",
                                                   "audiosrv",
                                                   "audioendpointbuilder",
                                                   "dhcp",
                                                   "dnscache",
                                                   "nsi",
                                                   "lanmanworkstation",
                                                   "schedule",
                                                   "systemeventsbroker",
                                                   "brokerinfrastructure",
                                                   "coremessagingregistrar",
                                                   "gpsvc",
                                                   "usermanager",
                                                   "staterepository",
                                                   "wlansvc",
                                                   "netprofm",
                                                   "themes",
                                                   "fontcache"};
    return names;
}

const std::vector<std::pair<std::string, std::string>>& Descriptions() {
    static const std::vector<std::pair<std::string, std::string>> descriptions = {
        {"SysMain", "Precarga programas en memoria. En SSD con 16 GB o más su efecto es pequeño; en HDD ayuda."},
        {"DiagTrack", "Telemetría de Windows (Experiencias del usuario conectado). No afecta al funcionamiento."},
        {"WSearch", "Indexa archivos para la búsqueda. Desactivarlo hace la búsqueda de Windows más lenta."},
        {"Spooler", "Cola de impresión. Necesario solo si imprimes."},
        {"Fax", "Envío de fax."},
        {"XblGameSave", "Guardado en la nube de juegos de Xbox / Game Pass."},
        {"XboxNetApiSvc", "Red de Xbox Live. Algunos juegos de Game Pass lo necesitan."},
        {"MapsBroker", "Descarga de mapas sin conexión."},
        {"RemoteRegistry", "Permite modificar el registro por red. Suele convenir dejarlo deshabilitado."},
        {"WerSvc", "Informe de errores de Windows."},
        {"PcaSvc", "Asistente de compatibilidad de programas."},
        {"TabletInputService", "Teclado táctil y panel de escritura. Necesario en pantallas táctiles."},
        {"bthserv", "Bluetooth. Necesario para auriculares, mandos y teclados Bluetooth."},
    };
    return descriptions;
}

// Windows service names ignore case, so "RpcSs" matches the table's "rpcss".
bool IsProtected(std::string_view name) {
    return std::any_of(Protected().begin(), Protected().end(),
                       [&](const std::string& p) { return Ascii::EqualsIgnoreCase(p, name); });
}

std::vector<ServiceInfo> ParseList(std::string_view json) {
    std::vector<ServiceInfo> out;
    JsonValue parsed;
    try {
        // Text that is not JSON, empty output included, throws and ends as an empty list.
        parsed = JsonValue::parse(json);
    } catch (const std::exception&) {
        return out;
    }
    // ConvertTo-Json writes a single result as a bare object instead of an array, so it is wrapped
    // to go through the same loop.
    if (parsed.is_object()) parsed = JsonValue::array({parsed});
    if (!parsed.is_array()) return out;
    for (const JsonValue& element : parsed) {
        // The walk stops at the first element it cannot read; what came
        // before stays.
        if (!element.is_object()) break;
        ServiceInfo info;
        std::string state, startMode, display, description;
        if (!TextMember(element, "Name", info.Name) || !TextMember(element, "State", state) ||
            !TextMember(element, "StartMode", startMode) || !TextMember(element, "DisplayName", display) ||
            !TextMember(element, "Description", description))
            break;
        // A row without a name is only skipped, unlike an unreadable one, which ends the walk.
        if (info.Name.empty()) continue;
        info.StartType = StartTypeOf(element);
        info.Status = Ascii::Lower(state);
        // The service name stands in for a missing display name, so the sort below has a text to
        // compare.
        info.Display = display.empty() ? info.Name : display;
        info.Description = description;
        // The table's Spanish text replaces the description Windows gave; services not in the
        // table keep theirs.
        for (const auto& [name, text] : Descriptions())
            if (Ascii::EqualsIgnoreCase(name, info.Name)) info.Description = text;
        info.Protected = IsProtected(info.Name);
        out.push_back(std::move(info));
    }
    // Rows are sorted by display name under the user's culture, taken once for the whole sort. The
    // stable sort leaves rows with equal names in the order PowerShell gave them.
    const Culture culture = Culture::Current();
    std::stable_sort(out.begin(), out.end(), [&](const ServiceInfo& a, const ServiceInfo& b) {
        return culture.LessIgnoreCase(a.Display, b.Display);
    });
    return out;
}

std::vector<ServiceInfo> List() {
    CommandResult r = Shell::PowerShell(kListScript, 60);
    // A failed or timed-out command gives an empty list, the same result as output that cannot be
    // parsed.
    if (!r.Ok()) return {};
    return ParseList(r.Output);
}

bool ChangeStart(const ServiceInfo& info, std::string_view mode) {
    // The name is checked again besides the flag, because the row comes from the caller and its
    // flag may not have been set by ParseList.
    if (info.Protected || IsProtected(info.Name)) return false;
    const std::optional<std::string> word = ScWord(mode);
    // Both tests come before the state document is touched, so a refused request leaves no record
    // behind.
    if (!word || !IsUsableName(info.Name)) return false;

    // The original is on disk before the service changes, so that a crash in
    // between cannot lose it; the first one recorded stays.
    bool created = false;
    const bool recorded = State::Update([&](JsonValue& doc) {
        // Indexing creates the member as null when it is missing; the next line turns that, or
        // another type, into an object.
        JsonValue& originals = doc[kStateKey];
        if (!originals.is_object()) originals = JsonValue::object();
        // Only the first change records. Going from automatic to disabled and later to manual
        // keeps "automatic", so Restore returns to the start type from before the first change.
        if (!originals.contains(info.Name)) {
            originals[info.Name] = info.StartType;
            created = true;
        }
    });
    // Without a saved original the service is left as it is, since there would be nothing to
    // restore it from.
    if (!recorded) {
        Log::Write("Servicio " + info.Name + ": " + std::string(State::kNotSavedMessage));
        return false;
    }
    if (!Services::SetStart(info.Name, *word)) {
        // Only a record made by this call is taken back. An older one belongs to an earlier change
        // that still stands, and erasing it would lose the way back.
        if (created) {
            State::Update([&](JsonValue& doc) {
                auto it = doc.find(kStateKey);
                if (it != doc.end() && it->is_object()) it->erase(info.Name);
            });
        }
        return false;
    }
    Log::Write("Servicio " + info.Name + ": " + info.StartType + " -> " + std::string(mode));
    return true;
}

std::map<std::string, std::string> Changed() {
    return ReadChanged(State::Load());
}

bool Restore(std::string_view nameIn) {
    const std::string name(nameIn);
    const std::map<std::string, std::string> changed = Changed();
    // The lookup is by exact spelling, so the name must be given as ChangeStart recorded it.
    // Without a record, or with an empty one, nothing is changed.
    auto it = changed.find(name);
    if (it == changed.end() || it->second.empty()) return false;
    // The state document is the user's to edit: only a plain name of a
    // service this part may change reaches the service control tool.
    if (!IsUsableName(name) || IsProtected(name)) return false;
    // Turns the recorded word into one of the StartModes words: "automatic" becomes "auto",
    // "disabled" stays, and a text that ScWord does not know, such as "3", ends as "manual".
    std::string mode = "manual";
    if (it->second == "automatic")
        mode = "auto";
    else if (ScWord(it->second))
        mode = it->second;
    // ScWord always has a value here, because mode can only be "auto", "manual" or "disabled". On
    // failure the record stays, so the restore can be tried again.
    if (!Services::SetStart(name, *ScWord(mode))) return false;
    // Dropping the record marks the service as unchanged; the next ChangeStart will then record a
    // fresh original.
    State::Update([&](JsonValue& doc) {
        auto key = doc.find(kStateKey);
        if (key != doc.end() && key->is_object()) key->erase(name);
    });
    Log::Write("Servicio " + name + " restaurado a " + mode);
    return true;
}

}  // namespace ServiceManager
}  // namespace kz
