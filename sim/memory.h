#pragma once
// The simulated machine's physical memory ("hardware"."memory"): what it has,
// what is available, and what the memory calls free. Emptying a process's
// working set gives back all but a quarter of it (what the process touches
// again at once); purging the standby list empties that list, whose pages
// were available already, so the available figure stays.
#include <cstdint>

#include "core/base/json.h"

namespace kz::sim::memory {

struct Figures {
    std::uint64_t TotalBytes = 0;
    std::uint64_t AvailableBytes = 0;
};

// Zeros when the document has no memory figures.
Figures Read(const JsonValue& doc);

// Trims the working set of a simulated process (in "system"."processes"):
// available memory grows by what the trim gave back, added up in
// "system"."memory_freed_bytes". Returns the bytes freed (0 for a process
// without a working set, or on a machine without memory figures).
std::uint64_t TrimWorkingSet(JsonValue& doc, JsonValue& process);

// Empties "standby_bytes"; returns the bytes it held.
std::uint64_t PurgeStandby(JsonValue& doc);

}  // namespace kz::sim::memory
