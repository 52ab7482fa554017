/*
 * Reads and changes the interrupt settings that Windows keeps in the registry for PCI devices:
 * message-signaled interrupts, priority and processor affinity. List walks the PCI branch and
 * turns raw values into MsiDevice records, and SetMsi and SetAffinity write back to the same keys.
 * Both setters go through Backup first, which stores the earlier values in the state file under
 * kStateKey, and they write nothing when that fails. Restore replays a stored entry and drops it
 * only once every value is back, so the entry's presence is also what marks a device as changed.
 */
#include "core/engine/msi_irq.h"

#include <algorithm>
#include <array>

#include "core/base/ascii.h"
#include "core/base/base64.h"
#include "core/base/json.h"
#include "core/platform/culture.h"
#include "core/platform/processors.h"
#include "core/platform/registry.h"
#include "core/storage/log.h"
#include "core/storage/state.h"

namespace kz {

// Priority and AffinityMask are optional; when unset they print as nothing after the equals sign,
// which keeps them distinct from a real 0.
std::string ToString(const MsiDevice& d) {
    auto opt = [](const auto& v) { return v ? std::to_string(*v) : std::string(); };
    return "MsiDevice { InstanceKey = " + d.InstanceKey + ", Name = " + d.Name + ", Class = " + d.Class +
           ", MsiSupported = " + (d.MsiSupported ? "True" : "False") +
           ", MsiEnabled = " + (d.MsiEnabled ? "True" : "False") + ", Priority = " + opt(d.Priority) +
           ", AffinityMask = " + opt(d.AffinityMask) + ", Changed = " + (d.Changed ? "True" : "False") + " }";
}

namespace MsiIrq {
namespace {

constexpr std::string_view kMsiKey = "\\Device Parameters\\Interrupt Management\\MessageSignaledInterruptProperties";
constexpr std::string_view kAffinityKey = "\\Device Parameters\\Interrupt Management\\Affinity Policy";
constexpr std::string_view kMsiSupported = "MSISupported";
constexpr std::string_view kDevicePriority = "DevicePriority";
constexpr std::string_view kDevicePolicy = "DevicePolicy";
constexpr std::string_view kAssignmentSetOverride = "AssignmentSetOverride";
// The DevicePolicy value that tells Windows to use the processor set in AssignmentSetOverride.
// SetAffinity therefore writes the two values together and removes them together.
constexpr std::uint32_t kSpecifiedProcessors = 4;

struct ClassRow {
    std::string_view guid;
    std::string_view name;
};
// Doubles as the filter for List: a device whose class GUID is not here is not shown. Two GUIDs
// share one storage name, so those devices sort as a single group.
constexpr std::array<ClassRow, 6> kClasses{{
    {"{4d36e968-e325-11ce-bfc1-08002be10318}", "Gráficos"},
    {"{4d36e972-e325-11ce-bfc1-08002be10318}", "Red"},
    {"{36fc9e60-c465-11cf-8056-444553540000}", "USB"},
    {"{4d36e96c-e325-11ce-bfc1-08002be10318}", "Audio"},
    {"{4d36e97b-e325-11ce-bfc1-08002be10318}", "Almacenamiento"},
    {"{4d36e96a-e325-11ce-bfc1-08002be10318}", "Almacenamiento"},
}};

std::string Path(std::string_view instanceKey, std::string_view sub) {
    return std::string(instanceKey) + std::string(sub);
}

std::optional<RegValue> Read(std::string_view key, std::string_view name) {
    return Reg::Get(Hive::LocalMachine, key, name);
}

// Gives nullopt both for a missing value and for one of another type, so callers need only one
// test.
std::optional<std::int64_t> Number(const std::optional<RegValue>& v) {
    if (v && std::holds_alternative<std::int64_t>(*v)) return std::get<std::int64_t>(*v);
    return std::nullopt;
}

std::optional<std::string> Text(const std::optional<RegValue>& v) {
    if (v && std::holds_alternative<std::string>(*v)) return std::get<std::string>(*v);
    return std::nullopt;
}

// The pointer reaches into the optional passed in, so that optional must outlive it. List and
// Backup keep the value they read in a named local for this reason.
const RegBytes* Bytes(const std::optional<RegValue>& v) {
    return v && std::holds_alternative<RegBytes>(*v) ? &std::get<RegBytes>(*v) : nullptr;
}

JsonValue NumberOrNull(const std::optional<RegValue>& v) {
    const auto n = Number(v);
    return n ? JsonValue(*n) : JsonValue();
}

bool WriteDword(std::string_view key, std::string_view name, std::uint32_t value) {
    return Reg::Set(Hive::LocalMachine, key, name, RegKind::Dword, JsonValue(value));
}

// Reg::Set takes its data as JSON, so the bytes travel as an array of numbers, one per byte.
bool WriteBytes(std::string_view key, std::string_view name, const std::vector<std::uint8_t>& bytes) {
    JsonValue list = JsonValue::array();
    for (std::uint8_t b : bytes) list.push_back(b);
    return Reg::Set(Hive::LocalMachine, key, name, RegKind::Binary, list);
}

bool Remove(std::string_view key, std::string_view name) {
    return Reg::Delete(Hive::LocalMachine, key, name);
}

// A saved DWORD: deleted when the member is missing or null, otherwise
// written (a member that is not a number writes 0).
bool PutBackDword(const JsonValue& entry, std::string_view member, std::string_view key, std::string_view name) {
    auto it = entry.find(std::string(member));
    if (it == entry.end() || it->is_null()) return Remove(key, name);
    const double n = it->is_number() ? it->get<double>() : 0.0;
    return Reg::Set(Hive::LocalMachine, key, name, RegKind::Dword, JsonValue(n));
}

// Counterpart of PutBackDword for the Base64 mask. Text that does not decode, or a member that is
// not a string, fails without touching the registry, and Restore then keeps the entry.
bool PutBackMask(const JsonValue& entry, std::string_view key) {
    auto it = entry.find("mask");
    if (it == entry.end() || it->is_null()) return Remove(key, kAssignmentSetOverride);
    if (!it->is_string()) return false;
    const auto bytes = Base64::Decode(it->get<std::string>());
    if (!bytes) return false;
    return WriteBytes(key, kAssignmentSetOverride, *bytes);
}

// Falls back to an empty object when the member is missing or has another type, so callers can
// search and iterate without checking first. The result is a copy: editing it does not change the
// state.
JsonValue Originals(const JsonValue& state) {
    auto it = state.find(std::string(kStateKey));
    return it != state.end() && it->is_object() ? *it : JsonValue::object();
}

}  // namespace

std::optional<std::string> ClassName(std::string_view classGuid) {
    for (const ClassRow& row : kClasses)
        if (Ascii::EqualsIgnoreCase(row.guid, classGuid)) return std::string(row.name);
    return std::nullopt;
}

// Accepts exactly the PCI root followed by a device and an instance, both non-empty. With the root
// in front, "\DEV\1" passes, while "\DEV", "\DEV\" and "\DEV\1\Sub" fail. Restore relies on this
// because its keys can come from the state file and lead to registry writes.
bool IsInstanceKey(std::string_view key) {
    const std::string prefix = std::string(kPciRoot) + "\\";
    if (key.size() <= prefix.size() || !Ascii::StartsWithIgnoreCase(key, prefix)) return false;
    const std::string_view rest = key.substr(prefix.size());
    const std::size_t slash = rest.find('\\');
    if (slash == std::string_view::npos || slash == 0 || slash + 1 == rest.size()) return false;
    return rest.find('\\', slash + 1) == std::string_view::npos;
}

// Extracts the readable part of a registry device string. "@x.inf,%d%;Network card" gives "Network
// card", and text without a semicolon is only trimmed. With a trailing parameter list,
// "@x.inf,%d%;Port %1 of %2;(3,8)" splits into three parts, and the middle one becomes "Port 3 of
// 8".
std::string DeviceName(std::string_view raw) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t semi = raw.find(';', start);
        parts.push_back(raw.substr(start, semi == std::string_view::npos ? std::string_view::npos : semi - start));
        if (semi == std::string_view::npos) break;
        start = semi + 1;
    }
    // The loop pushes a part before it can stop, so there is at least one even for empty input and
    // back() is valid.
    const std::string_view last = parts.back();
    // A parameter list counts only from the third part on. In "@x.inf,%d%;(Generic)" the
    // parenthesised text is the name itself and is kept.
    if (parts.size() > 2 && last.size() >= 2 && last.front() == '(' && last.back() == ')') {
        std::vector<std::string> parameters;
        const std::string_view inside = last.substr(1, last.size() - 2);
        std::size_t from = 0;
        while (true) {
            const std::size_t comma = inside.find(',', from);
            parameters.emplace_back(
                inside.substr(from, comma == std::string_view::npos ? std::string_view::npos : comma - from));
            if (comma == std::string_view::npos) break;
            from = comma + 1;
        }
        std::string name(parts[parts.size() - 2]);
        // From the highest number down, so that %10 is replaced before %1.
        for (std::size_t n = parameters.size(); n >= 1; --n) {
            const std::string placeholder = "%" + std::to_string(n);
            // The search resumes after the inserted text; a parameter that contains its own
            // placeholder, such as "%1", would otherwise be replaced forever.
            for (std::size_t at = name.find(placeholder); at != std::string::npos;
                 at = name.find(placeholder, at + parameters[n - 1].size()))
                name.replace(at, placeholder.size(), parameters[n - 1]);
        }
        return std::string(Ascii::Trim(name));
    }
    return std::string(Ascii::Trim(last));
}

// Walks two levels below the PCI root, device and then instance, since one device model can be
// present several times with separate settings.
std::vector<MsiDevice> List() {
    const JsonValue originals = Originals(State::Load());
    std::vector<MsiDevice> devices;
    for (const std::string& device : Reg::SubKeys(Hive::LocalMachine, kPciRoot)) {
        const std::string deviceKey = std::string(kPciRoot) + "\\" + device;
        for (const std::string& instance : Reg::SubKeys(Hive::LocalMachine, deviceKey)) {
            const std::string key = deviceKey + "\\" + instance;
            const std::optional<std::string> guid = Text(Read(key, "ClassGUID"));
            const std::optional<std::string> className = guid ? ClassName(*guid) : std::nullopt;
            if (!className) continue;
            MsiDevice d;
            d.InstanceKey = key;
            d.Class = *className;
            // FriendlyName is preferred, then DeviceDesc; with neither, the name of the device's
            // registry key stands in so that the row still has a label.
            std::optional<std::string> raw = Text(Read(key, "FriendlyName"));
            if (!raw) raw = Text(Read(key, "DeviceDesc"));
            d.Name = DeviceName(raw ? *raw : device);
            const std::optional<RegValue> msi = Read(Path(key, kMsiKey), kMsiSupported);
            // Support is judged by the value being present, whatever it holds. Being enabled needs
            // the number 1, and a missing value compares unequal to it.
            d.MsiSupported = msi.has_value();
            d.MsiEnabled = Number(msi) == 1;
            if (const auto priority = Number(Read(Path(key, kAffinityKey), kDevicePriority)))
                d.Priority = static_cast<std::int32_t>(static_cast<std::uint32_t>(*priority));
            const std::optional<RegValue> mask = Read(Path(key, kAffinityKey), kAssignmentSetOverride);
            if (const RegBytes* bytes = Bytes(mask); bytes && !bytes->empty()) {
                // The bytes are little-endian: 05 01 gives 0x0105, or processors 0, 2 and 8. Bytes
                // past the eighth do not fit the 64-bit mask and are ignored, and an empty value
                // leaves AffinityMask unset.
                std::uint64_t value = 0;
                for (std::size_t i = 0; i < 8 && i < bytes->size(); ++i)
                    value |= static_cast<std::uint64_t>((*bytes)[i]) << (8 * i);
                d.AffinityMask = value;
            }
            // Means that a backup entry exists, not that the current values differ from it.
            d.Changed = originals.contains(key);
            devices.push_back(std::move(d));
        }
    }
    const Culture culture = Culture::Current();
    // Orders by class and then by name under the current culture's rules. Being stable, it leaves
    // identical devices in the order in which the registry listed them.
    std::stable_sort(devices.begin(), devices.end(), [&](const MsiDevice& a, const MsiDevice& b) {
        if (const int c = culture.Compare(a.Class, b.Class); c != 0) return c < 0;
        return culture.Compare(a.Name, b.Name) < 0;
    });
    return devices;
}

// Must succeed before a setter writes. An existing entry is left alone because by then the
// registry may already hold values written here, and saving those would lose the originals.
bool Backup(std::string_view instanceKey) {
    return State::Update([&](JsonValue& state) {
        // Indexing creates the member as null when it is missing; the next line turns that, or any
        // other non-object, into an empty object.
        JsonValue& originals = state[std::string(kStateKey)];
        if (!originals.is_object()) originals = JsonValue::object();
        const std::string key(instanceKey);
        if (originals.contains(key)) return;  // the first save wins
        const std::string affinity = Path(instanceKey, kAffinityKey);
        JsonValue entry = JsonValue::object();
        // A missing value is saved as null, which PutBackDword later reads as an order to delete,
        // so Restore can also bring back absence.
        entry["msi"] = NumberOrNull(Read(Path(instanceKey, kMsiKey), kMsiSupported));
        entry["policy"] = NumberOrNull(Read(affinity, kDevicePolicy));
        entry["priority"] = NumberOrNull(Read(affinity, kDevicePriority));
        const std::optional<RegValue> mask = Read(affinity, kAssignmentSetOverride);
        // JSON has no binary type, hence Base64, which PutBackMask decodes again.
        entry["mask"] = Bytes(mask) ? JsonValue(Base64::Encode(*Bytes(mask))) : JsonValue();
        originals[key] = std::move(entry);
    });
}

// Switching off writes 0 instead of deleting the value, so List still reports the device as
// supporting MSI.
bool SetMsi(const MsiDevice& device, bool on) {
    if (!Backup(device.InstanceKey)) return false;
    return WriteDword(Path(device.InstanceKey, kMsiKey), kMsiSupported, on ? 1 : 0);
}

// A priority of 0 or less removes the priority value, and a mask of 0 removes both the processor
// set and its policy, which hands the choice back to Windows.
bool SetAffinity(const MsiDevice& device, std::int32_t priority, std::uint64_t mask) {
    // A set naming no processor of this machine would pin the device to
    // none: refused before anything is saved or written.
    const int count = std::max(1, Processors::LogicalCount());
    // Shifting a 64-bit value by 64 is undefined, so 64 or more processors take the all-ones
    // branch. With 8 processors the result is 0xFF: a mask of 0x100 is refused, while 0x101 passes
    // because processor 0 exists.
    const std::uint64_t existing = count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
    if (mask != 0 && (mask & existing) == 0) {
        Log::Write("MSI: la afinidad pedida para " + device.Name +
                   " no incluye ningún procesador de este equipo; no se cambió nada.");
        return false;
    }
    if (!Backup(device.InstanceKey)) return false;
    const std::string key = Path(device.InstanceKey, kAffinityKey);
    bool ok = priority > 0 ? WriteDword(key, kDevicePriority, static_cast<std::uint32_t>(priority))
                           : (Remove(key, kDevicePriority), true);
    if (mask != 0) {
        // Four bytes cover up to 32 processors and eight cover more. The lowest byte goes first,
        // matching how List reads it: 0x0C in four bytes becomes 0C 00 00 00.
        const std::size_t width = Processors::LogicalCount() <= 32 ? 4 : 8;
        std::vector<std::uint8_t> bytes(width);
        for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::uint8_t>(mask >> (8 * i));
        // The call stands to the left of "&& ok" so that it runs even after an earlier failure;
        // the other way round, short-circuiting would skip it.
        ok = WriteBytes(key, kAssignmentSetOverride, bytes) && ok;
        ok = WriteDword(key, kDevicePolicy, kSpecifiedProcessors) && ok;
    } else {
        ok = Remove(key, kAssignmentSetOverride) && ok;
        ok = Remove(key, kDevicePolicy) && ok;
    }
    return ok;
}

// Returns true only when all four values are back and the entry has been erased. The error text is
// filled in just for the case where the registry was restored but the state could not be saved; it
// may be null.
bool Restore(std::string_view instanceKey, std::string* error) {
    if (!IsInstanceKey(instanceKey)) return false;
    const JsonValue originals = Originals(State::Load());
    auto it = originals.find(std::string(instanceKey));
    if (it == originals.end() || !it->is_object()) return false;
    const JsonValue& entry = *it;
    const std::string affinity = Path(instanceKey, kAffinityKey);
    bool ok = PutBackDword(entry, "msi", Path(instanceKey, kMsiKey), kMsiSupported);
    ok = PutBackDword(entry, "policy", affinity, kDevicePolicy) && ok;
    ok = PutBackDword(entry, "priority", affinity, kDevicePriority) && ok;
    ok = PutBackMask(entry, affinity) && ok;
    // The entry survives a partial failure, so the same restore can be tried again with the
    // original values.
    if (!ok) return false;
    // Looks the entry up afresh in the state handed to the callback, since originals is only a
    // copy, and erases this one device while leaving the others.
    const bool forgotten = State::Update([&](JsonValue& state) {
        auto o = state.find(std::string(kStateKey));
        if (o != state.end() && o->is_object()) o->erase(std::string(instanceKey));
    });
    if (!forgotten) {
        // The values are back; the entry left behind only puts the same
        // values back again.
        Log::Write("MSI: se restauraron los valores de " + std::string(instanceKey) + ", pero su registro en " +
                   std::string(kStateKey) + " no se pudo borrar del archivo de estado y queda desactualizado.");
        if (error) *error = std::string(State::kNotSavedMessage);
        return false;
    }
    return true;
}

// Iterates over a copy because each successful Restore erases its entry from the stored state. One
// device failing does not stop the rest; it is just left out of the count.
int RestoreAll() {
    int restored = 0;
    const JsonValue originals = Originals(State::Load());
    for (const auto& [key, entry] : originals.items()) {
        if (!IsInstanceKey(key)) continue;  // not ours to touch: skipped, not counted, kept
        if (Restore(key)) ++restored;
    }
    return restored;
}

}  // namespace MsiIrq
}  // namespace kz
