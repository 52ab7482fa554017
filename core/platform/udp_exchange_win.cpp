// Windows: a Winsock datagram socket watched with select for the time left.
#include <winsock2.h>

#include <ws2tcpip.h>

#include <mutex>

#include "core/platform/udp_exchange.h"

namespace kz::Udp {
namespace {

// Must run before the first socket call. The flag belongs to this file, so the TCP probe's own
// start-up is counted separately; Winsock allows repeated starts in one process. A failed start
// shows as socket() failing in the caller.
void StartWinsock() {
    static std::once_flag once;
    std::call_once(once, [] {
        WSADATA data{};
        WSAStartup(MAKEWORD(2, 2), &data);
    });
}

// Closes the socket on each return path, including when `accept` throws.
struct SocketHolder {
    SOCKET s = INVALID_SOCKET;
    ~SocketHolder() {
        if (s != INVALID_SOCKET) closesocket(s);
    }
};

}  // namespace

std::optional<double> TimeExchange(std::uint32_t address, int port, std::span<const std::uint8_t> request,
                                   const std::function<bool(const Datagram&)>& accept,
                                   std::chrono::milliseconds timeout) {
    if (port <= 0 || port > 65535) return std::nullopt;
    StartWinsock();
    SocketHolder holder;
    holder.s = ::socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    if (holder.s == INVALID_SOCKET) return std::nullopt;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<u_short>(port));
    to.sin_addr.s_addr = htonl(address);
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const auto deadline = start + timeout;
    if (::sendto(holder.s, reinterpret_cast<const char*>(request.data()), static_cast<int>(request.size()), 0,
                 reinterpret_cast<const sockaddr*>(&to), sizeof to) == SOCKET_ERROR)
        return std::nullopt;
    char buffer[4096];
    while (true) {
        // Kept in microseconds, the unit of timeval, so a wait below one millisecond is not cut to
        // zero.
        const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now()).count();
        if (left <= 0) return std::nullopt;
        // select changes the set it is given, so it is filled again on each turn.
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(holder.s, &readable);
        // Split into whole seconds and the rest: 2500000 microseconds left become 2 s and 500000.
        timeval wait{static_cast<long>(left / 1000000), static_cast<long>(left % 1000000)};
        const int ready = ::select(0, &readable, nullptr, nullptr, &wait);
        if (ready == SOCKET_ERROR) return std::nullopt;
        // The wait covered all the time left, so no readable socket means the time-out has passed.
        if (ready == 0) return std::nullopt;
        sockaddr_in from{};
        int fromLength = sizeof from;
        const int n = ::recvfrom(holder.s, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromLength);
        // Taken before `accept` runs, so its own work does not lengthen the result.
        const auto now = Clock::now();
        if (n == SOCKET_ERROR) {
            // An ICMP port-unreachable shows as WSAECONNRESET on the next read.
            const int error = WSAGetLastError();
            // None of these ends the exchange. WSAEMSGSIZE means the datagram was larger than the
            // buffer: it is dropped without being shown to `accept`, and the wait goes on for the
            // time left.
            if (error == WSAECONNRESET || error == WSAEMSGSIZE || error == WSAEINTR) continue;
            return std::nullopt;
        }
        const Datagram d{
            ntohl(from.sin_addr.s_addr), ntohs(from.sin_port),
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(buffer), static_cast<std::size_t>(n))};
        if (accept(d)) return std::chrono::duration<double, std::milli>(now - start).count();
    }
}

}  // namespace kz::Udp
