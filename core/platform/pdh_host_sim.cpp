// The counters Linux has no equivalent for (GPU engines, DPC and interrupt
// figures) and the machine's thermal zones come from the simulated machine's
// "counters" member.

#include "core/base/ascii.h"
#include "core/platform/pdh_host.h"
#include "sim/machine.h"

namespace kz::detail {
namespace {}  // namespace

// "counters": { "<object>": { "<counter>": { "<instance>": <value>, ... } } },
// the instance "" for an object without instances. Members whose name starts
// with "_" at the object level are notes, not objects; values that are not
// numbers are left out.
HostValues SimulatedCounterValues(const JsonValue& machine) {
    HostValues out;
    if (!machine.is_object()) return out;
    auto counters = machine.find("counters");
    if (counters == machine.end() || !counters->is_object()) return out;
    for (const auto& [object, byCounter] : counters->items()) {
        if (object.empty() || object[0] == '_' || !byCounter.is_object()) continue;
        for (const auto& [counter, byInstance] : byCounter.items()) {
            if (counter.empty() || !byInstance.is_object()) continue;
            HostInstances& instances = out[Ascii::Lower(object) + "\\" + Ascii::Lower(counter)];
            for (const auto& [instance, value] : byInstance.items()) {
                if (value.is_number()) instances.emplace_back(instance, HostRaw{value.get<double>(), 0});
            }
        }
    }
    return out;
}

HostValues PdhHostReader::ReadSimulated() const {
    if (!options_.simulated) return {};
    return sim::Machine::Read([](const JsonValue& doc) { return SimulatedCounterValues(doc); });
}

}  // namespace kz::detail
