#pragma once
// The machine's network interfaces, as the Wi-Fi check reads them.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kz::NetInterfaces {

enum class Kind { Other, Ethernet, Wifi, Loopback };

struct Interface {
    std::string Name;         // the friendly name ("Ethernet", "Wi-Fi", "vEthernet (Default Switch)")
    std::string Description;  // the adapter's description
    Kind Type = Kind::Other;
    bool Up = false;                      // operationally up
    std::vector<std::uint32_t> Ipv4;      // unicast IPv4 addresses, most significant byte first
    std::vector<std::uint32_t> Gateways;  // IPv4 gateways, likewise
    bool operator==(const Interface&) const = default;
};

// Every interface; nothing when the list cannot be read.
std::optional<std::vector<Interface>> List();

}  // namespace kz::NetInterfaces
