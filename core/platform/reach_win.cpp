// Windows: every address is reachable and names resolve through the system.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "core/platform/reach.h"

namespace kz::Reach {
namespace {

// Name lookups need Winsock started once for the process.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

}  // namespace

bool MaySend(std::uint32_t) {
    return true;
}

bool MaySendTo(const sockaddr* address, std::size_t) {
    return address != nullptr;
}

Lookup ResolveAll(std::string_view host) {
    StartWinsock();
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    addrinfo* found = nullptr;
    if (getaddrinfo(std::string(host).c_str(), nullptr, &hints, &found) != 0 || !found) return {};
    Lookup lookup;
    lookup.resolved = true;
    for (addrinfo* a = found; a; a = a->ai_next)
        if (a->ai_family == AF_INET && a->ai_addr) {
            // One entry per socket type: each address once.
            const std::uint32_t v4 = ntohl(reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr.s_addr);
            if (std::find(lookup.ipv4.begin(), lookup.ipv4.end(), v4) == lookup.ipv4.end()) lookup.ipv4.push_back(v4);
        }
    freeaddrinfo(found);
    return lookup;
}

std::optional<std::uint32_t> Resolve(std::string_view host) {
    const Lookup found = ResolveAll(host);
    if (found.ipv4.empty()) return std::nullopt;
    return found.ipv4.front();
}

void AllowForTests(std::uint32_t) {}
void RegisterNameForTests(std::string_view, std::vector<std::uint32_t>) {}

}  // namespace kz::Reach
