// The Linux build: the simulated machine's adapters (the PC being tuned is
// the simulated one), plus the loopback interface every machine has.
#include "core/base/json.h"
#include "core/platform/net_interfaces.h"
#include "sim/machine.h"

namespace kz::NetInterfaces {
namespace {

// "a.b.c.d" (each 0-255); nothing for any other text.
std::optional<std::uint32_t> Ipv4Literal(const std::string& text) {
    std::uint32_t value = 0;
    int parts = 0;
    std::size_t i = 0;
    while (parts < 4) {
        std::size_t start = i;
        unsigned part = 0;
        // At most three digits are taken, so a part cannot overflow; a fourth digit then fails the
        // check for a dot or for the end of the text.
        while (i < text.size() && text[i] >= '0' && text[i] <= '9' && i - start < 3)
            part = part * 10 + (text[i++] - '0');
        if (i == start || part > 255) return std::nullopt;
        value = value << 8 | part;
        if (++parts < 4) {
            if (i >= text.size() || text[i] != '.') return std::nullopt;
            ++i;
        }
    }
    if (i != text.size()) return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::vector<Interface>> List() {
    return sim::Machine::Read([](const JsonValue& doc) -> std::optional<std::vector<Interface>> {
        auto adapters = doc.find("adapters");
        // A missing list means the interfaces cannot be read, whereas an empty array still gives a
        // list holding the loopback entry.
        if (adapters == doc.end() || !adapters->is_array()) return std::nullopt;
        std::vector<Interface> list{
            {"Loopback Pseudo-Interface 1", "Software Loopback Interface 1", Kind::Loopback, true, {0x7F000001}, {}}};
        for (const JsonValue& a : *adapters) {
            if (!a.is_object()) continue;
            const std::string kind = Json::Str(a, "kind");
            Interface i;
            i.Name = Json::Str(a, "name");
            i.Description = Json::Str(a, "description");
            i.Type = kind == "wifi" ? Kind::Wifi : kind == "ethernet" ? Kind::Ethernet : Kind::Other;
            // The comparison is exact, so any other text, "up" in lower case included, counts as
            // down.
            i.Up = Json::Str(a, "status") == "Up";
            // Text that is not a full dotted address leaves the address list empty, and the
            // adapter is still reported.
            if (const auto v4 = Ipv4Literal(Json::Str(a, "ipv4"))) i.Ipv4.push_back(*v4);
            if (const auto v4 = Ipv4Literal(Json::Str(a, "gateway"))) i.Gateways.push_back(*v4);
            list.push_back(std::move(i));
        }
        return list;
    });
}

}  // namespace kz::NetInterfaces
