/*
 * Reads the physical adapters and their driver properties by running PowerShell scripts and
 * parsing the JSON they print, and writes properties back the same way. SetProperty records the
 * current value in the state document before it runs the script, and RestoreDefaults later replays
 * those records and then drops them. The state document is thus the link between the two, keyed
 * first by adapter name and then by display name. ProfileChanges only works out which changes a
 * profile implies, and applying them is up to the caller. Names and values are checked for control
 * characters and quoted before they go into a script.
 */
#include "core/network/adapters.h"

#include <algorithm>

#include "core/base/ascii.h"
#include "core/base/quoting.h"
#include "core/platform/shell.h"
#include "core/storage/log.h"
#include "core/storage/state.h"
#include "core/storage/state_keys.h"

namespace kz::Network {

// ProfileChanges compares these names and values exactly, including case and punctuation, which is
// why both spellings of Energy-Efficient Ethernet are listed. An entry that a driver does not
// have, or a value it does not offer, has no effect there.
const NamedValues LowLatencyProfile = {
    {"Interrupt Moderation", "Disabled"},
    {"Energy-Efficient Ethernet", "Disabled"},
    {"Energy Efficient Ethernet", "Disabled"},
    {"Green Ethernet", "Disabled"},
    {"Power Saving Mode", "Disabled"},
    {"Advanced EEE", "Disabled"},
    {"Gigabit Lite", "Disabled"},
    {"Flow Control", "Disabled"},
    {"Packet Coalescing", "Disabled"},
    {"Roaming Aggressiveness", "1. Lowest"},
    {"MIMO Power Save Mode", "No SMPS"},
    {"Transmit Power", "5. Highest"},
    {"Throughput Booster", "Enabled"},
    {"Global BG Scan blocking", "Always"},
    {"Ultra Low Power Mode", "Disabled"},
    {"Selective Suspend", "Disabled"},
};

namespace {

// Copies the low-latency profile minus the four names in kLatencyOnly, keeping its order: 16
// entries become 12. The pairs hold views of string literals, so the copies remain valid for the
// whole run.
NamedValues WithoutLatencyOnly() {
    static constexpr std::string_view kLatencyOnly[] = {"Interrupt Moderation", "Flow Control", "Throughput Booster",
                                                        "Global BG Scan blocking"};
    NamedValues out;
    for (const auto& pair : LowLatencyProfile) {
        if (std::find(std::begin(kLatencyOnly), std::end(kLatencyOnly), pair.first) == std::end(kLatencyOnly))
            out.push_back(pair);
    }
    return out;
}

}  // namespace

// Must stay below LowLatencyProfile in this same source: dynamic initialisation follows the order
// of definition within it, and the call would otherwise read a list that is not yet built.
const NamedValues OptimalProfile = WithoutLatencyOnly();

const NamedValues Tips = {
    {"Interrupt Moderation", "Desactivarla baja la latencia pero sube el uso de CPU con mucho tráfico."},
    {"Energy-Efficient Ethernet", "El ahorro de energía del cable puede causar picos de ping."},
    {"Roaming Aggressiveness", "Más bajo = el Wi-Fi no salta de antena en mitad de una partida."},
    {"Transmit Power", "Más potencia = señal más estable; gasta un poco más de batería."},
    {"Packet Coalescing", "Agrupa paquetes para ahorrar energía; desactivado responde antes."},
    {"Wake on Magic Packet", "Permite encender el PC por red. Desactívalo si no lo usas."},
    {"Receive Side Scaling", "Reparte el tráfico entre núcleos. Déjalo activado."},
    {"Large Send Offload V2 (IPv4)", "La tarjeta trocea los paquetes grandes. Normalmente mejor activado."},
};

namespace {

constexpr std::string_view kNotOffered = "Valor no admitido por el adaptador.";

// A control character would end or bend the script's line: such names and
// values never reach PowerShell.
bool HasControl(std::string_view text) {
    // The cast matters where char is signed: the bytes of an accented UTF-8 letter would be
    // negative, compare below 0x20 and get a valid adapter name rejected.
    return std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; });
}

// A member's text: a string as is, a number or flag as printed, else "".
std::string NodeText(const JsonValue& node) {
    // Null, arrays and objects end as "", so callers can treat an empty text as "no usable value".
    // Integers are tested first because is_number() is also true for them.
    if (node.is_string()) return node.get<std::string>();
    if (node.is_number_integer()) return std::to_string(node.get<long long>());
    if (node.is_number() || node.is_boolean()) return node.dump();
    return {};
}

// Lets a cmdlet field arrive as either a string or a number: both come out as text, and a missing
// member or a non-object gives "".
std::string MemberText(const JsonValue& object, const char* key) {
    if (!object.is_object()) return {};
    auto it = object.find(key);
    return it == object.end() ? std::string() : NodeText(*it);
}

std::string FirstLine(std::string_view text) {
    text = Ascii::Trim(text);
    const std::size_t end = text.find_first_of("\r\n");
    return std::string(Ascii::Trim(text.substr(0, end)));
}

}  // namespace

std::string Quote(std::string_view text) {
    return Quoting::PsLiteral(text);
}

// ConvertTo-Json prints a bare object, not an array, when only one item is piped in, so a single
// adapter has to be wrapped here. Parsing runs with exceptions off, and broken text comes back as
// a discarded value instead of throwing.
std::vector<JsonValue> AsList(std::string_view json) {
    if (Ascii::Trim(json).empty()) return {};
    const JsonValue parsed = JsonValue::parse(json, nullptr, false);
    if (parsed.is_discarded()) return {};
    if (parsed.is_array()) return std::vector<JsonValue>(parsed.begin(), parsed.end());
    return {parsed};
}

std::vector<AdapterInfo> ParseAdapters(std::string_view json) {
    std::vector<AdapterInfo> out;
    for (const JsonValue& node : AsList(json)) {
        // AsList passes on any JSON value, even a lone null, so anything that is not an object is
        // skipped here.
        if (!node.is_object()) continue;
        AdapterInfo a;
        a.Name = Json::Str(node, "Name");
        a.Description = Json::Str(node, "InterfaceDescription");
        a.LinkSpeed = Json::Str(node, "LinkSpeed");
        a.Status = MemberText(node, "Status");
        const std::string medium = MemberText(node, "NdisPhysicalMedium");
        // The medium may come as a number or as a name, and MemberText has made text of both. The
        // description is the fallback for drivers whose medium says neither.
        a.Wireless = medium == "9" || medium == "Native802_11" || Ascii::ContainsIgnoreCase(a.Description, "wi-fi") ||
                     Ascii::ContainsIgnoreCase(a.Description, "wireless");
        // The name is what later scripts address the adapter by, so an entry without one is
        // dropped.
        if (!a.Name.empty()) out.push_back(std::move(a));
    }
    return out;
}

// A failed or timed-out script gives the same empty list as a PC with no physical adapters;
// callers cannot tell the two apart.
std::vector<AdapterInfo> Adapters() {
    const CommandResult r = Shell::PowerShell(
        "Get-NetAdapter -Physical | Select-Object Name, InterfaceDescription, Status, LinkSpeed, NdisPhysicalMedium | "
        "ConvertTo-Json -Compress",
        30);
    if (!r.Ok()) return {};
    return ParseAdapters(r.Output);
}

std::vector<AdapterProperty> ParseProperties(std::string_view json) {
    std::vector<AdapterProperty> out;
    for (const JsonValue& node : AsList(json)) {
        if (!node.is_object()) continue;
        AdapterProperty p;
        p.DisplayName = Json::Str(node, "DisplayName");
        p.Keyword = Json::Str(node, "RegistryKeyword");
        p.Value = Json::Str(node, "DisplayValue");
        // The list of offered values may be an array, a single bare value or null. The first two
        // fill ValidValues, skipping empty texts; null leaves it empty, and then SetProperty
        // refuses every value for this property.
        if (auto v = node.find("ValidDisplayValues"); v != node.end()) {
            if (v->is_array()) {
                for (const JsonValue& e : *v) {
                    std::string text = NodeText(e);
                    if (!text.empty()) p.ValidValues.push_back(std::move(text));
                }
            } else if (!v->is_null()) {
                if (std::string text = NodeText(*v); !text.empty()) p.ValidValues.push_back(std::move(text));
            }
        }
        if (!p.DisplayName.empty()) out.push_back(std::move(p));
    }
    // Sorting on the lowered name ignores ASCII case, and the stable sort keeps properties with
    // equal names in the order the cmdlet gave them.
    std::stable_sort(out.begin(), out.end(), [](const AdapterProperty& a, const AdapterProperty& b) {
        return Ascii::Lower(a.DisplayName) < Ascii::Lower(b.DisplayName);
    });
    return out;
}

std::vector<AdapterProperty> Properties(std::string_view adapter) {
    if (HasControl(adapter)) return {};
    const CommandResult r = Shell::PowerShell("Get-NetAdapterAdvancedProperty -Name " + Quote(adapter) +
                                                  " | Select-Object DisplayName, RegistryKeyword, DisplayValue, "
                                                  "ValidDisplayValues | ConvertTo-Json -Compress -Depth 3",
                                              30);
    if (!r.Ok()) return {};
    return ParseProperties(r.Output);
}

namespace {

// Each text goes through Quote, so an apostrophe in a name cannot end the literal. "-ErrorAction
// Stop" turns a cmdlet error that would merely be printed into one that ends the script.
std::string SetScript(std::string_view adapter, std::string_view displayName, std::string_view value) {
    return "Set-NetAdapterAdvancedProperty -Name " + Quote(adapter) + " -DisplayName " + Quote(displayName) +
           " -DisplayValue " + Quote(value) + " -ErrorAction Stop";
}

// Returns the member as an object, creating it when absent and replacing it when it holds
// something else. The parent must itself be an object, and the returned reference points into it.
JsonValue& ObjectMember(JsonValue& parent, const std::string& key) {
    JsonValue& member = parent[key];
    if (!member.is_object()) member = JsonValue::object();
    return member;
}

}  // namespace

// Takes the raw PowerShell error; when it is not about access, only its first line is shown to the
// user.
std::string SetPropertyRefusal(std::string_view error) {
    // "acce" catches access denied in English and in Spanish.
    if (Ascii::ContainsIgnoreCase(error, "acce")) return "Windows no permitió el cambio (se necesita administrador).";
    return "Windows no permitió el cambio. " + FirstLine(error);
}

std::optional<std::string> SetProperty(std::string_view adapter, const AdapterProperty& property,
                                       std::string_view value) {
    // All refusals come before the state document or the driver is touched. The value must match
    // an offered one exactly, case included.
    if (std::find(property.ValidValues.begin(), property.ValidValues.end(), value) == property.ValidValues.end() ||
        HasControl(adapter) || HasControl(property.DisplayName) || HasControl(value))
        return std::string(kNotOffered);

    // The original is on disk before the driver is touched, so that a crash
    // in between cannot lose it; a failed change takes back only what this
    // call added.
    const std::string name(adapter);
    bool added = false, alreadySaved = false;
    const bool stored = State::Update([&](JsonValue& doc) {
        if (!doc.is_object()) doc = JsonValue::object();
        JsonValue& saved = ObjectMember(ObjectMember(doc, StateKeys::kNetAdapterOriginals), name);
        // Only the first original counts. If a property goes from "Enabled" to "Disabled" and then
        // to "Auto", the second call finds "Enabled" already saved and leaves it, so a restore
        // returns to the start and not to "Disabled".
        if (saved.contains(property.DisplayName)) {
            alreadySaved = true;
            return;
        }
        // The saved value is the one in the caller's property, not a fresh reading, so the
        // property should come from a recent Properties call.
        saved[property.DisplayName] = property.Value;
        added = true;
    });
    // An unsuccessful update is tolerable only when the original was already saved by an earlier
    // call; otherwise changing the driver would lose it.
    if (!stored && !alreadySaved) return std::string("No se pudo guardar el valor original; no se cambió nada.");

    const CommandResult r = Shell::PowerShell(SetScript(adapter, property.DisplayName, value), 60);
    if (!r.Ok()) {
        // When an earlier call saved the original, added is false and the record survives this
        // failure, because the driver still differs from that original.
        if (added && stored) {
            State::Update([&](JsonValue& doc) {
                if (!doc.is_object()) return;
                auto all = doc.find(StateKeys::kNetAdapterOriginals);
                if (all == doc.end() || !all->is_object()) return;
                auto saved = all->find(name);
                if (saved == all->end() || !saved->is_object()) return;
                saved->erase(property.DisplayName);
                // Emptied levels are removed from the inside out, so a failed first change leaves
                // no empty adapter object or originals object behind.
                if (saved->empty()) all->erase(name);
                if (all->empty()) doc.erase(StateKeys::kNetAdapterOriginals);
            });
        }
        return SetPropertyRefusal(r.Error.empty() ? r.Output : r.Error);
    }
    Log::Write("Adaptador " + name + ": " + property.DisplayName + " " + property.Value + " -> " + std::string(value));
    return std::nullopt;
}

// A property is listed when the profile names it, the driver offers the profile's value and the
// current value differs. "Flow Control" at "Enabled" with "Disabled" offered is paired with
// "Disabled"; once it is at "Disabled" it no longer appears.
std::vector<std::pair<AdapterProperty, std::string>> ProfileChanges(const std::vector<AdapterProperty>& properties,
                                                                    const NamedValues& profile) {
    std::vector<std::pair<AdapterProperty, std::string>> out;
    for (const AdapterProperty& p : properties) {
        auto it = std::find_if(profile.begin(), profile.end(), [&](const auto& e) { return e.first == p.DisplayName; });
        if (it == profile.end()) continue;
        const std::string value(it->second);
        if (std::find(p.ValidValues.begin(), p.ValidValues.end(), value) == p.ValidValues.end()) continue;
        if (p.Value == value) continue;
        out.emplace_back(p, value);
    }
    return out;
}

namespace {

// The result points into doc, so doc must outlive it; both callers keep the loaded document in a
// local for that reason. Null means that a level is missing or that the outer one is not an
// object.
const JsonValue* AdapterEntry(const JsonValue& doc, const char* key, const std::string& adapter) {
    if (!doc.is_object()) return nullptr;
    auto all = doc.find(key);
    if (all == doc.end() || !all->is_object()) return nullptr;
    auto entry = all->find(adapter);
    return entry == all->end() ? nullptr : &*entry;
}

// Removes one adapter's record under the given key, and the key itself once no adapter is left. If
// nothing was saved, the document is left as it is.
void EraseAdapterEntry(const char* key, const std::string& adapter) {
    State::Update([&](JsonValue& doc) {
        if (!doc.is_object()) return;
        auto all = doc.find(key);
        if (all == doc.end() || !all->is_object()) return;
        all->erase(adapter);
        if (all->empty()) doc.erase(key);
    });
}

}  // namespace

std::vector<std::pair<std::string, std::string>> ChangedProperties(std::string_view adapter) {
    const JsonValue doc = State::Load();
    const JsonValue* saved = AdapterEntry(doc, StateKeys::kNetAdapterOriginals, std::string(adapter));
    std::vector<std::pair<std::string, std::string>> out;
    if (!saved || !saved->is_object()) return out;
    for (auto it = saved->begin(); it != saved->end(); ++it) out.emplace_back(it.key(), NodeText(it.value()));
    return out;
}

std::optional<int> OriginalMtu(std::string_view adapter) {
    const JsonValue doc = State::Load();
    const JsonValue* mtu = AdapterEntry(doc, StateKeys::kNetAdapterMtuOriginals, std::string(adapter));
    if (!mtu || !mtu->is_number_integer()) return std::nullopt;
    // The unsigned case is read apart because a huge stored number would wrap when read as signed:
    // 18446744073709551615 would turn into -1 and pass the range check. Here anything above the
    // largest int, such as 2147483648, gives nothing.
    if (mtu->is_number_unsigned()) {
        const auto v = mtu->get<unsigned long long>();
        if (v > 2147483647ULL) return std::nullopt;
        return static_cast<int>(v);
    }
    const auto v = mtu->get<long long>();
    if (v < -2147483648LL || v > 2147483647LL) return std::nullopt;
    return static_cast<int>(v);
}

// Property originals and the MTU original are kept under separate keys and cleared separately. The
// property record goes only when nothing at all failed, so after a partial failure the next try
// sets even the properties that succeeded again.
std::optional<std::string> RestoreDefaults(std::string_view adapter) {
    const std::string name(adapter);
    std::vector<std::string> failed;
    const auto saved = ChangedProperties(adapter);
    if (HasControl(adapter)) {
        // No script can name this adapter safely: every original stays.
        for (const auto& [displayName, original] : saved) failed.push_back(displayName);
        // The MTU counts as a failure only when one is saved; with nothing saved at all there is
        // nothing to restore, and the call succeeds.
        if (OriginalMtu(adapter)) failed.emplace_back("MTU IPv4");
        if (failed.empty()) return std::nullopt;
    } else {
        const std::vector<AdapterProperty> current = Properties(adapter);
        for (const auto& [displayName, original] : saved) {
            const bool present = std::any_of(current.begin(), current.end(),
                                             [&](const AdapterProperty& p) { return p.DisplayName == displayName; });
            if (!present) continue;
            // A stored name or value with a control character never reaches a script; it is
            // reported as failed, which also keeps the record.
            if (HasControl(displayName) || HasControl(original)) {
                failed.push_back(displayName);
                continue;
            }
            if (!Shell::PowerShell(SetScript(adapter, displayName, original), 60).Ok()) failed.push_back(displayName);
        }
        if (const std::optional<int> mtu = OriginalMtu(adapter)) {
            const CommandResult r =
                Shell::PowerShell("Set-NetIPInterface -InterfaceAlias " + Quote(adapter) +
                                      " -AddressFamily IPv4 -NlMtuBytes " + std::to_string(*mtu) + " -ErrorAction Stop",
                                  45);
            if (r.Ok()) {
                // Cleared at once, whatever happened to the properties, so a later retry does not
                // set the MTU again.
                EraseAdapterEntry(StateKeys::kNetAdapterMtuOriginals, name);
            } else {
                failed.emplace_back("MTU IPv4");
            }
        }
    }
    if (!failed.empty()) {
        std::string message = "No se pudieron restaurar: ";
        for (std::size_t i = 0; i < failed.size(); ++i) message += (i ? ", " : "") + failed[i];
        return message;
    }
    EraseAdapterEntry(StateKeys::kNetAdapterOriginals, name);
    Log::Write("Adaptador " + name + ": valores originales restaurados");
    return std::nullopt;
}

}  // namespace kz::Network
