#pragma once
// The physical network adapters and their drivers' advanced properties:
// reading them, changing one at a time with the first original kept in the
// state document, the profiles and restoring the saved originals.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/json.h"

namespace kz {

struct AdapterInfo {
    std::string Name;
    std::string Description;
    std::string Status;
    std::string LinkSpeed;  // as the cmdlet prints it ("100 Mbps")
    bool Wireless = false;
    bool operator==(const AdapterInfo&) const = default;
};

struct AdapterProperty {
    std::string DisplayName;
    std::string Keyword;
    std::string Value;
    std::vector<std::string> ValidValues;
    bool Editable() const { return ValidValues.size() > 1; }
    bool operator==(const AdapterProperty&) const = default;
};

namespace Network {

// Display name -> value (or tip), in order.
using NamedValues = std::vector<std::pair<std::string_view, std::string_view>>;
extern const NamedValues LowLatencyProfile;
extern const NamedValues OptimalProfile;
extern const NamedValues Tips;

// The PowerShell single-quoted literal of a text.
std::string Quote(std::string_view text);

// The nodes of PowerShell's ConvertTo-Json output: an array's elements, a
// single value as one node, nothing for blank or broken text.
std::vector<JsonValue> AsList(std::string_view json);

// The physical adapters (PowerShell, 30 s), in the cmdlet's order.
std::vector<AdapterInfo> Adapters();
std::vector<AdapterInfo> ParseAdapters(std::string_view json);

// The adapter's advanced properties (PowerShell, 30 s), by display name.
std::vector<AdapterProperty> Properties(std::string_view adapter);
std::vector<AdapterProperty> ParseProperties(std::string_view json);

// Sets one property to one of its offered values, keeping the value from
// before the program's first change; nothing on success, else the reason.
std::optional<std::string> SetProperty(std::string_view adapter, const AdapterProperty& property,
                                       std::string_view value);

// What the user is told when PowerShell refused a change with `error`.
std::string SetPropertyRefusal(std::string_view error);

// What applying the profile would change, in the order of the properties.
std::vector<std::pair<AdapterProperty, std::string>> ProfileChanges(const std::vector<AdapterProperty>& properties,
                                                                    const NamedValues& profile);

// The saved originals of the adapter (display name -> value), in stored order.
std::vector<std::pair<std::string, std::string>> ChangedProperties(std::string_view adapter);
std::optional<int> OriginalMtu(std::string_view adapter);

// Puts every saved original back; nothing on full success, else the reason
// (the originals then stay, for another try).
std::optional<std::string> RestoreDefaults(std::string_view adapter);

}  // namespace Network
}  // namespace kz
