#pragma once
// Interrupt settings of the PCI devices that matter for latency: message-
// signalled interrupts on or off, the interrupt priority and the processors
// that serve the device. Everything lives in the device's registry key and
// takes effect after a restart. Before the first change of a device its
// values as found are kept in the state document, so that one device or all
// of them can be put back.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/storage/state_keys.h"

namespace kz {

struct MsiDevice {
    std::string InstanceKey;  // "SYSTEM\CurrentControlSet\Enum\PCI\<device>\<instance>" under HKLM
    std::string Name;
    std::string Class;  // Spanish class name
    bool MsiSupported = false;
    bool MsiEnabled = false;
    std::optional<std::int32_t> Priority;
    std::optional<std::uint64_t> AffinityMask;
    bool Changed = false;  // has saved originals
    bool operator==(const MsiDevice&) const = default;
};

std::string ToString(const MsiDevice& device);

namespace MsiIrq {

// Instance key -> {"msi", "policy", "priority", "mask"}, each null when the
// value was absent before the first change.
inline constexpr std::string_view kStateKey = StateKeys::kMsiOriginals;
inline constexpr std::string_view kPciRoot = "SYSTEM\\CurrentControlSet\\Enum\\PCI";

// The Spanish class name of a device setup class GUID (ignoring case), or
// nothing for a class that is not listed.
std::optional<std::string> ClassName(std::string_view classGuid);

// The devices of the listed classes, sorted by class, then name (current
// culture's order).
std::vector<MsiDevice> List();

// The readable name of a registry display text ("@inf,%id%;Name" or a
// template with its parameters "...;Controladora %1 (%2);(USB 3.2,PCI)").
std::string DeviceName(std::string_view raw);

// Saves the device's values as found, once: the first save wins. False when
// the state document could not be written (the setters then change nothing,
// so an original is never lost).
bool Backup(std::string_view instanceKey);

bool SetMsi(const MsiDevice& device, bool on);
// priority 0 or less removes the priority; mask 0 removes the processor set.
// A mask with no bit on a processor of this machine is refused (false, a
// Spanish log line) and nothing is written.
bool SetAffinity(const MsiDevice& device, std::int32_t priority, std::uint64_t mask);

// Puts the saved values back and forgets them; false when there were none,
// the saved key is not a device instance key, or a write failed (the entry
// then stays for another attempt). When the values are back but the entry
// cannot be forgotten, the restore stands, the log names the stale entry
// and `error` gets State::kNotSavedMessage (false as well).
bool Restore(std::string_view instanceKey, std::string* error = nullptr);
// The number of devices restored.
int RestoreAll();

// Whether a key read back from the state document names a device instance:
// "SYSTEM\CurrentControlSet\Enum\PCI\<one part>\<one part>", ignoring case.
bool IsInstanceKey(std::string_view key);

}  // namespace MsiIrq
}  // namespace kz
