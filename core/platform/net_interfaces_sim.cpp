// The Linux build: the simulated machine's adapters (the PC being tuned is
// the simulated one), plus the loopback interface every machine has.
#include "core/base/json.h"
#include "core/platform/net_interfaces.h"
#include "sim/machine.h"

namespace kz::NetInterfaces {

std::optional<std::vector<Interface>> List() {
    return sim::Machine::Read([](const JsonValue& doc) -> std::optional<std::vector<Interface>> {
        auto adapters = doc.find("adapters");
        if (adapters == doc.end() || !adapters->is_array()) return std::nullopt;
        std::vector<Interface> list{
            {"Loopback Pseudo-Interface 1", "Software Loopback Interface 1", Kind::Loopback, true}};
        for (const JsonValue& a : *adapters) {
            if (!a.is_object()) continue;
            const std::string kind = Json::Str(a, "kind");
            Interface i;
            i.Name = Json::Str(a, "name");
            i.Description = Json::Str(a, "description");
            i.Type = kind == "wifi" ? Kind::Wifi : kind == "ethernet" ? Kind::Ethernet : Kind::Other;
            i.Up = Json::Str(a, "status") == "Up";
            list.push_back(std::move(i));
        }
        return list;
    });
}

}  // namespace kz::NetInterfaces
