#include <unistd.h>

#include "core/platform/processors.h"
#include "core/platform/simulated/facts.h"

namespace kz::Processors {

// The host's processors, unless the simulated machine names its own count.
int LogicalCount() {
    const double simulated = sim::Machine::Read([](const JsonValue& doc) {
        const JsonValue* n = simfacts::Find(doc, "logical_processors");
        return n && n->is_number() ? n->get<double>() : 0.0;
    });
    if (simulated >= 1 && simulated <= 4096) return static_cast<int>(simulated);
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<int>(online) : 1;
}

}  // namespace kz::Processors
