#pragma once
#include <string>
#include <vector>

#include "core/base/json.h"
#include "core/storage/state_keys.h"

namespace kz {

// The unattended clean that the scheduled task (and the automation page)
// runs: the user's temporary files and the DirectX shader cache, recorded
// in the state document and the log. It never applies tweaks.
namespace Maintenance {

// The state document's key: an array of at most 30 runs, oldest first.
inline constexpr const char* kStateKey = StateKeys::kMaintenance;
inline constexpr int kMaxRuns = 30;

// The cleaner's targets a run clears.
const std::vector<std::string>& Ids();

// Cleans, records {"when", "freed_bytes", "skipped"} and logs
// "Mantenimiento programado: <size> liberados, <n> en uso". Returns the entry.
JsonValue Run();

// The recorded runs, oldest first, without nulls.
std::vector<JsonValue> History();

// What "--mantenimiento" does: Run, with any error logged; 0 on success, 1
// when something escaped.
int RunFromCommandLine();

}  // namespace Maintenance
}  // namespace kz
