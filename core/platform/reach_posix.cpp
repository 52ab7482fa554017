// The Linux build's reach rule: one table of the addresses and names a test
// allowed, besides loopback and "localhost".
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/base/ascii.h"
#include "core/platform/reach.h"

namespace kz::Reach {
namespace {

// The lock guards both containers. Addresses are kept in host byte order, and names in lower case
// so that lookups ignore letter case.
struct Table {
    std::mutex lock;
    std::set<std::uint32_t> allowed;
    std::map<std::string, std::vector<std::uint32_t>, std::less<>> names;
};

Table& Shared() {
    static Table table;
    return table;
}

constexpr std::uint32_t kLoopback = 0x7F000001;

std::optional<std::uint32_t> Ipv4Literal(std::string_view host) {
    const std::string text(host);
    in_addr a{};
    if (::inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
    return ntohl(a.s_addr);
}

}  // namespace

bool MaySend(std::uint32_t address) {
    if ((address >> 24) == 127) return true;
    Table& t = Shared();
    std::lock_guard guard(t.lock);
    return t.allowed.count(address) > 0;
}

bool MaySendTo(const sockaddr* address, std::size_t length) {
    if (!address) return false;
    // The length is checked before the cast, so a truncated address is refused rather than read
    // past its end.
    if (address->sa_family == AF_INET && length >= sizeof(sockaddr_in)) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return MaySend(ntohl(v4->sin_addr.s_addr));
    }
    if (address->sa_family == AF_INET6 && length >= sizeof(sockaddr_in6)) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr;
        if (IN6_IS_ADDR_LOOPBACK(&a)) return true;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            std::uint32_t v4 = 0;
            std::memcpy(&v4, a.s6_addr + 12, 4);
            return MaySend(ntohl(v4));
        }
    }
    return false;
}

Lookup ResolveAll(std::string_view host) {
    // A literal resolves even when MaySend would refuse it; resolving grants no permission to
    // send.
    if (const auto literal = Ipv4Literal(host)) return Lookup{true, {*literal}};
    if (Ascii::EqualsIgnoreCase(host, "localhost")) return Lookup{true, {kLoopback}};
    Table& t = Shared();
    std::lock_guard guard(t.lock);
    auto it = t.names.find(Ascii::Lower(host));
    if (it == t.names.end()) return {};
    // The list is copied while the lock is still held, so a later registration cannot change what
    // the caller got.
    return Lookup{true, it->second};
}

std::optional<std::uint32_t> Resolve(std::string_view host) {
    const Lookup found = ResolveAll(host);
    // Empty both for an unknown name and for one registered without IPv4 addresses; ResolveAll
    // tells the two apart.
    if (found.ipv4.empty()) return std::nullopt;
    return found.ipv4.front();
}

void AllowForTests(std::uint32_t address) {
    Table& t = Shared();
    std::lock_guard guard(t.lock);
    t.allowed.insert(address);
}

void RegisterNameForTests(std::string_view name, std::vector<std::uint32_t> ipv4) {
    Table& t = Shared();
    std::lock_guard guard(t.lock);
    // Registering a name again replaces its earlier addresses.
    t.names[Ascii::Lower(name)] = std::move(ipv4);
}

}  // namespace kz::Reach
