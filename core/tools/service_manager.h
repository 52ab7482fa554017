#pragma once
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/storage/state_keys.h"

namespace kz {

// One Windows service as the services page lists it.
struct ServiceInfo {
    std::string Name;
    std::string Display;
    std::string Status;     // "running", "stopped" or the reported word in lower case
    std::string StartType;  // "automatic", "manual" or "disabled"
    std::string Description;
    bool Protected = false;

    friend bool operator==(const ServiceInfo&, const ServiceInfo&) = default;
    std::string ToString() const;
};

// Lists the services, changes the start type of those not protected, and
// remembers the start type each had before the program first changed it so
// that it can be put back. Blocking calls for a worker; none throws.
namespace ServiceManager {

inline constexpr const char* kStateKey = StateKeys::kServicesOriginal;

// The start modes ChangeStart accepts ("auto", "manual", "disabled") with
// their Spanish labels.
const std::vector<std::pair<std::string, std::string>>& StartModes();
// The services never changed here (lower case; compared ignoring case).
const std::vector<std::string>& Protected();
// Service name -> the program's own description (names compared ignoring case).
const std::vector<std::pair<std::string, std::string>>& Descriptions();

bool IsProtected(std::string_view name);

// Every service, sorted by display name in the user's culture, case ignored;
// empty when the query fails.
std::vector<ServiceInfo> List();
// Parses the query's JSON output (tests).
std::vector<ServiceInfo> ParseList(std::string_view json);

// Sets the start mode ("auto", "manual" or "disabled"); false without running
// anything for a protected service or another word. The original start type
// is recorded first (the first one stays); a change that fails takes its new
// record back, and a record that cannot be written stops the change.
bool ChangeStart(const ServiceInfo& info, std::string_view mode);

// Service name -> remembered original start type.
std::map<std::string, std::string> Changed();

// Puts the remembered start type back and forgets it.
bool Restore(std::string_view name);

}  // namespace ServiceManager
}  // namespace kz
