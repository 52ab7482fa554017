#pragma once
// Where the network layer may go. The Windows build reaches every address
// and resolves every name through the system. The Linux build runs against a
// simulated machine that has no internet: ICMP, UDP, TCP and HTTP reach only
// loopback and the addresses a test allowed (anything else is unreachable and
// nothing is sent), and only "localhost" and the names a test registered
// resolve (no DNS query ever leaves the machine). Every socket of the
// program asks here before it sends or connects.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

struct sockaddr;

namespace kz::Reach {

// Whether an IPv4 address (most significant byte first) may be sent to.
bool MaySend(std::uint32_t address);

// The same for a socket address of any family (IPv6 reaches only ::1 and
// the IPv4-mapped form of an address MaySend allows).
bool MaySendTo(const sockaddr* address, std::size_t length);

struct Lookup {
    bool resolved = false;            // the name has addresses (of any family)
    std::vector<std::uint32_t> ipv4;  // its IPv4 addresses, in the system's order
};

// The addresses of a host name (an IPv4 literal is its own address).
Lookup ResolveAll(std::string_view host);

// The first IPv4 address of a name; nothing when it has none or does not resolve.
std::optional<std::uint32_t> Resolve(std::string_view host);

// Test seams of the Linux build's rule: an address that may be sent to, and
// a name that resolves to these IPv4 addresses (an empty list: the name
// resolves, to IPv6 only). No effect on Windows.
void AllowForTests(std::uint32_t address);
void RegisterNameForTests(std::string_view name, std::vector<std::uint32_t> ipv4);
inline void RegisterNameForTests(std::string_view name, std::uint32_t address) {
    RegisterNameForTests(name, std::vector<std::uint32_t>{address});
}

}  // namespace kz::Reach
