// Windows: GetAdaptersAddresses over every address family.
#include <winsock2.h>

// clang-format off
#include <windows.h>
#include <iphlpapi.h>
// clang-format on

#include <optional>
#include <vector>

#include "core/platform/net_interfaces.h"
#include "core/platform/win/native.h"

namespace kz::NetInterfaces {
namespace {

constexpr ULONG kEthernet = 6;    // IF_TYPE_ETHERNET_CSMACD
constexpr ULONG kLoopback = 24;   // IF_TYPE_SOFTWARE_LOOPBACK
constexpr ULONG kIeee80211 = 71;  // IF_TYPE_IEEE80211

std::string Utf8(const wchar_t* text) {
    return text ? win::Narrow(text) : std::string();
}

std::optional<std::uint32_t> Ipv4Of(const SOCKET_ADDRESS& address) {
    // The query covers all address families, so IPv6 entries reach this point too and are passed
    // over.
    if (!address.lpSockaddr || address.lpSockaddr->sa_family != AF_INET) return std::nullopt;
    return ntohl(reinterpret_cast<const sockaddr_in*>(address.lpSockaddr)->sin_addr.s_addr);
}

}  // namespace

std::optional<std::vector<Interface>> List() {
    ULONG size = 16 * 1024;
    std::vector<unsigned char> buffer;
    // Starting from the overflow status lets the loop make its first call.
    ULONG status = ERROR_BUFFER_OVERFLOW;
    // A call that finds the buffer too small writes the needed size into size for the next round.
    // The list can grow between two calls, hence several attempts; an overflow on the fourth is
    // returned as a failure.
    for (int attempt = 0; attempt < 4 && status == ERROR_BUFFER_OVERFLOW; ++attempt) {
        buffer.resize(size);
        status = GetAdaptersAddresses(
            AF_UNSPEC,
            GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_GATEWAYS,
            nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    }
    // Having nothing to report is a valid, empty answer, unlike the failures below.
    if (status == ERROR_NO_DATA) return std::vector<Interface>{};
    if (status != NO_ERROR) return std::nullopt;
    std::vector<Interface> list;
    // The entries are linked inside buffer, so names and addresses are copied out before it is
    // released on return.
    for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); a; a = a->Next) {
        Interface i;
        i.Name = Utf8(a->FriendlyName);
        i.Description = Utf8(a->Description);
        i.Type = a->IfType == kIeee80211  ? Kind::Wifi
                 : a->IfType == kEthernet ? Kind::Ethernet
                 : a->IfType == kLoopback ? Kind::Loopback
                                          : Kind::Other;
        i.Up = a->OperStatus == IfOperStatusUp;
        for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
            if (const auto v4 = Ipv4Of(u->Address)) i.Ipv4.push_back(*v4);
        }
        for (auto* g = a->FirstGatewayAddress; g; g = g->Next) {
            if (const auto v4 = Ipv4Of(g->Address)) i.Gateways.push_back(*v4);
        }
        list.push_back(std::move(i));
    }
    return list;
}

}  // namespace kz::NetInterfaces
