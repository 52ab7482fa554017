// The counters Linux has no equivalent for (GPU engines, DPC and interrupt
// figures) come from the simulated machine's "counters" member.
#include <cctype>

#include "core/services/pdh_host.h"
#include "sim/machine.h"

namespace kz::detail {
namespace {

std::string Lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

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
            HostInstances& instances = out[Lower(object) + "\\" + Lower(counter)];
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
